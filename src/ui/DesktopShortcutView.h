#pragma once

#include <QString>
#include <QWidget>

class Settings;
class DesktopShortcut;
class QComboBox;
class QLabel;
class QPushButton;

// Push-to-talk where the desktop owns the key (a Wayland session), in the settings and the
// onboarding. Through the GlobalShortcuts portal: the trigger the desktop bound ("Not bound yet"
// before that) and, where the desktop has one, a button for its own shortcut dialog. Without a
// portal shortcut: the lines to copy into Sway's or Hyprland's configuration, or the command for
// a desktop's custom-shortcut settings, for the stored combination, with a copy button. Hidden
// while Quillo watches the hotkey itself (X11). Follows the shortcut and the settings live.
// Main thread.
class DesktopShortcutView : public QWidget
{
    Q_OBJECT

public:
    enum class Target
    {
        Sway,
        Hyprland,
        CustomShortcut,
    };

    // `desktop` names the session's desktop (see sessionDesktop()); it picks the configuration
    // shown first.
    DesktopShortcutView(DesktopShortcut& shortcut, Settings& settings, const QString& desktop,
                        QWidget* parent = nullptr);

    // XDG_CURRENT_DESKTOP, or where a session leaves it unset (Sway started from a console), the
    // compositor that the variables it gives its clients name.
    static QString sessionDesktop();

    // The trigger's row starts with the hotkey's title (the settings); the onboarding's card has
    // its own.
    void setTitleVisible(bool visible);

    Target target() const { return m_target; }
    void setTarget(Target target);
    // Whether the lines to copy are offered (no portal, or one that has bound nothing, or
    // Hyprland, whose portal needs a binding of its own).
    bool showsLines() const;
    // The text the copy button puts on the clipboard.
    QString linesText() const;

    QLabel* triggerLabel() const { return m_trigger; }
    QPushButton* configureButton() const { return m_configure; }
    QComboBox* targetPicker() const { return m_targetPicker; }
    QLabel* linesLabel() const { return m_lines; }
    QPushButton* copyButton() const { return m_copy; }

private:
    void sync();
    void copy();

    DesktopShortcut& m_shortcut;
    Settings& m_settings;
    bool m_hyprland;
    Target m_target;
    QWidget* m_triggerRow;
    QLabel* m_title;
    QLabel* m_trigger;
    QPushButton* m_configure;
    QWidget* m_linesBox;
    QLabel* m_intro;
    QComboBox* m_targetPicker;
    QLabel* m_targetHint;
    QLabel* m_lines;
    QPushButton* m_copy;
};
