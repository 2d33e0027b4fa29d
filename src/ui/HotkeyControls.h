#pragma once

#include <QString>
#include <QWidget>

class Settings;
class DesktopShortcut;
class DesktopShortcutView;
class HotkeyConflictWarning;
class HotkeyRecorderButton;
class HotkeyRecording;
class HotkeyStatus;
class QVBoxLayout;

// The push-to-talk hotkey's controls, the same in the settings and in the welcome window: the
// recorder (a child of `recorderParent`, placed by the caller) and this column below it with the
// warning while another program owns the combination and, in a Wayland session, the desktop's
// shortcut or the lines that bind one. Where the desktop binds through its portal it owns the
// combination and offersRecording() is false: the caller hides the recorder (and whatever labels
// it). Main thread.
class HotkeyControls : public QWidget
{
    Q_OBJECT

public:
    struct Environment
    {
        Settings* settings = nullptr;
        HotkeyStatus* hotkeyStatus = nullptr;
        DesktopShortcut* desktopShortcut = nullptr;
        HotkeyRecording* hotkeyRecording = nullptr; // null: no presses from the global grab
        QString desktop;                            // as the desktop shortcut view takes it
    };

    HotkeyControls(const Environment& environment, QWidget* recorderParent, QWidget* parent = nullptr);

    bool offersRecording() const { return m_offersRecording; }
    // The space between the warning and the desktop's shortcut.
    void setSpacing(int spacing);

    HotkeyRecorderButton* recorder() const { return m_recorder; }
    HotkeyConflictWarning* conflictWarning() const { return m_conflictWarning; }
    DesktopShortcutView* desktopShortcutView() const { return m_desktopShortcutView; }

private:
    bool m_offersRecording;
    QVBoxLayout* m_layout;
    HotkeyRecorderButton* m_recorder;
    HotkeyConflictWarning* m_conflictWarning;
    DesktopShortcutView* m_desktopShortcutView;
};
