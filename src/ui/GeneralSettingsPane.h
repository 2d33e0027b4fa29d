#pragma once

#include "platform/MicrophoneAccess.h"

#include "ui/DictionaryEditor.h"
#include "ui/HotkeyControls.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Settings;
class DesktopShortcut;
class HotkeyRecording;
class HotkeyStatus;
class LaunchAtLogin;
class QComboBox;
class QLabel;
class ToggleSwitch;
class TranscriptionService;

// One row of the list of what dictation needs: its name, then a green check and "granted" or a red
// cross, "not granted" and a chevron, or the words given with setStatus(). Clicking it runs its
// request action, if it has one.
class PermissionRow : public QAbstractButton
{
    Q_OBJECT
public:
    PermissionRow(const QString& title, QWidget* parent = nullptr);

    bool isGranted() const { return m_granted; }
    void setGranted(bool granted) { setStatus(granted, QString()); }
    // As setGranted(), with `text` in place of "granted" / "not granted" (empty: those).
    void setStatus(bool granted, const QString& text);
    QString stateText() const;
    // Without an action the row shows no pointer hand and clicks do nothing.
    void setOnRequest(std::function<void()> onRequest);
    bool hasRequest() const { return bool(m_onRequest); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void updateAccessibility();

    bool m_granted = false;
    QString m_stateText;
    bool m_hovered = false;
    std::function<void()> m_onRequest;
};

// The General tab: the hotkey (with a warning while another program owns it; in a Wayland session
// the desktop's shortcut or the lines that bind one), launch at login, the spoken language and translation
// with their hints, the two permissions, and the personal dictionary with its word count. Main thread.
class GeneralSettingsPane : public QWidget
{
    Q_OBJECT
public:
    // What the pane works with and asks the desktop. The four services and the three questions to
    // the platform are required; the services outlive the pane. The other members have defaults.
    struct Environment
    {
        TranscriptionService* transcriptionService = nullptr;
        Settings* settings = nullptr;
        std::shared_ptr<LaunchAtLogin> launchAtLogin;                    // the platform's autostart entry
        std::function<QCoro::Task<MicrophoneStatus>()> microphoneStatus; // a sound server with an input
        std::function<bool()> pasteAvailable;         // the paste keystroke can be synthesised
        std::function<void()> openMicrophoneSettings; // empty: no sound settings program
        HotkeyStatus* hotkeyStatus = nullptr;
        DesktopShortcut* desktopShortcut = nullptr;
        HotkeyRecording* hotkeyRecording = nullptr; // null: no presses from the global grab
        QString desktop;                            // null: DesktopShortcutView::sessionDesktop()
    };

    explicit GeneralSettingsPane(Environment environment, QWidget* parent = nullptr);

    // Reads the two permissions again (each time the window appears).
    void refreshPermissions();

    // Presents a fresh dictionary editor as a sheet over the window.
    void showDictionary();

    HotkeyRecorderButton* hotkeyRecorder() const { return m_hotkeyControls->recorder(); }
    HotkeyConflictWarning* hotkeyConflictWarning() const { return m_hotkeyControls->conflictWarning(); }
    DesktopShortcutView* desktopShortcutView() const { return m_hotkeyControls->desktopShortcutView(); }
    ToggleSwitch* launchAtLoginSwitch() const { return m_launchAtLogin; }
    ToggleSwitch* showOverlaySwitch() const { return m_showOverlay; }
    QComboBox* languagePicker() const { return m_language; }
    ToggleSwitch* translateSwitch() const { return m_translate; }
    QWidget* autoLanguageWarning() const { return m_autoWarning; }
    QLabel* languageHint() const { return m_languageHint; }
    PermissionRow* microphoneRow() const { return m_microphone; }
    PermissionRow* accessibilityRow() const { return m_accessibility; }
    QAbstractButton* dictionaryButton() const { return m_dictionaryButton; }
    QLabel* dictionaryCount() const { return m_dictionaryCount; }
    DictionaryEditor* dictionaryEditor() const { return m_dictionary; }

private:
    void setLaunchAtLogin(bool enabled);
    void syncLanguage();
    void syncDictionaryCount();

    Environment m_env;
    HotkeyControls* m_hotkeyControls;
    ToggleSwitch* m_launchAtLogin;
    ToggleSwitch* m_showOverlay;
    QComboBox* m_language;
    ToggleSwitch* m_translate;
    QWidget* m_autoWarning;
    QLabel* m_languageHint;
    PermissionRow* m_microphone;
    PermissionRow* m_accessibility;
    QAbstractButton* m_dictionaryButton;
    QLabel* m_dictionaryCount;
    QPointer<DictionaryEditor> m_dictionary;
};
