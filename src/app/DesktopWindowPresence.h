#pragma once

#include "app/WindowPresence.h"

#include <QObject>

// The window presence on a Qt desktop. Windows read presence() (and follow
// presenceChanged) to decide whether they appear in the taskbar.
class DesktopWindowPresence : public QObject, public WindowPresence
{
    Q_OBJECT

public:
    explicit DesktopWindowPresence(QObject* parent = nullptr);

    Presence presence() const override { return m_presence; }
    void setPresence(Presence policy) override;
    void raiseWindows() override;

signals:
    void presenceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Presence m_presence = Presence::Taskbar;
    bool m_activationPending = false;
};
