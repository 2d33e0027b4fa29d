#pragma once

#include <QWidget>

class Settings;
class HotkeyRecorderButton;
class HotkeyStatus;
class QLabel;
class QPushButton;

// The warning beside the hotkey while another program owns the stored combination (a press then
// also reaches that program, often the window manager's window menu, and the paste may go there),
// with a button that starts `recorder` for another combination. Visible only while the stored
// combination is the one the global hotkey found taken; follows the status and the settings live.
// Main thread.
class HotkeyConflictWarning : public QWidget
{
    Q_OBJECT

public:
    HotkeyConflictWarning(HotkeyStatus& status, Settings& settings, HotkeyRecorderButton* recorder,
                          QWidget* parent = nullptr);

    bool isConflict() const { return m_conflict; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* recordButton() const { return m_record; }

signals:
    void conflictChanged(bool conflict);

private:
    void sync();

    HotkeyStatus& m_status;
    Settings& m_settings;
    HotkeyRecorderButton* m_recorder;
    QLabel* m_message;
    QPushButton* m_record;
    bool m_conflict = false;
};
