#pragma once

#include "settings/HotkeyConfig.h"

#include <QObject>

// Whether the push-to-talk combination belongs to Quillo: written by the global hotkey each time
// it starts watching a combination, read by the settings and the onboarding, which warn beside
// the hotkey while another program owns it. Main thread.
class HotkeyStatus : public QObject
{
    Q_OBJECT
    // A combination has been tried (false before the hotkey is installed, or without a desktop).
    Q_PROPERTY(bool isKnown READ isKnown NOTIFY changed)
    // Another program owns the combination: a press also reaches that program.
    Q_PROPERTY(bool isTaken READ isTaken NOTIFY changed)

public:
    explicit HotkeyStatus(QObject* parent = nullptr);

    bool isKnown() const { return m_isKnown; }
    bool isTaken() const { return m_isTaken; }
    // The combination last tried.
    HotkeyConfig combination() const { return m_combination; }

    // Whether `config` is known to be taken; false for another combination than the one tried.
    bool isTaken(const HotkeyConfig& config) const { return m_isTaken && config == m_combination; }

    void setResult(const HotkeyConfig& combination, bool taken);

signals:
    void changed();

private:
    bool m_isKnown = false;
    bool m_isTaken = false;
    HotkeyConfig m_combination;
};
