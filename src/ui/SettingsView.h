#pragma once

#include <QPointer>
#include <QWidget>

class QTabWidget;
#include "dictation/RecordingState.h"

// The settings window: one tab per area (general, model, advanced, about). Main thread.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(RecordingState* state, QWidget* parent = nullptr);

    RecordingState* recordingState() const { return m_state; }
    QTabWidget* tabs() const { return m_tabs; }

    // Shows the window, or brings it to the front when it is open.
    void present();

private:
    QPointer<RecordingState> m_state;
    QTabWidget* m_tabs;
};
