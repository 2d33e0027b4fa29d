#pragma once

#include "platform/MicrophoneAccess.h"

#include <optional>

#include "transcription/WhisperModel.h"
#include "ui/HotkeyControls.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class QScrollArea;
class QProgressBar;
class QPushButton;
class QTimer;
class Settings;
class DesktopShortcut;
class HotkeyRecording;
class HotkeyStatus;
class MicrophoneAccess;
class StatusDot;
class TranscriptionService;

// The first-run screen: four steps (a microphone, the paste keystroke, the default Whisper model,
// the push-to-talk hotkey) and a final button that becomes available once the first three are
// done and the hotkey is not taken by another program (then the step asks for another
// combination; the stored default stays until the user records one). It records
// SettingsKeys::onboardingCompleted, asks the application to live in the tray from now on
// (onboardingCompleted signal) and closes the welcome window. Main thread.
//
// On Linux there is no permission dialog: the microphone counts as granted when the sound server
// offers a capture source, and "accessibility" means this process can synthesise the paste
// keystroke. Both are re-checked every second while the view is shown, so a microphone plugged in
// (or a sound server started) turns the step green without a restart.
class OnboardingView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(PermissionStatus microphoneStatus READ microphoneStatus NOTIFY stateChanged)
    Q_PROPERTY(PermissionStatus accessibilityStatus READ accessibilityStatus NOTIFY stateChanged)
    Q_PROPERTY(bool isRequestingPermission READ isRequestingPermission NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingModel READ isLoadingModel NOTIFY stateChanged)

public:
    enum class PermissionStatus
    {
        Unknown,
        Granted,
        Denied
    };
    Q_ENUM(PermissionStatus)

    static constexpr int pollIntervalMs = 1000;
    // The steps' width, and the height the view asks for where the screen has room.
    static constexpr int contentWidth = 520;
    static constexpr int preferredHeight = 780;

    // The whole content without scrolling, at least preferredHeight tall.
    QSize sizeHint() const override;
    // The header and the steps, which scroll on a small screen; the final button stays below.
    QScrollArea* scrollArea() const { return m_scroll; }

    struct Environment
    {
        TranscriptionService* transcriptionService = nullptr;
        MicrophoneAccess* microphoneAccess = nullptr;
        std::function<bool()> canSynthesizePaste;
        // Opens the desktop's sound settings; returns false when there is none.
        std::function<bool()> openMicrophoneSettings;
        // Opens where the paste keystroke can be enabled; empty when the desktop has no such place.
        std::function<bool()> openAccessibilitySettings;
        // Required; each outlives the view.
        Settings* settings = nullptr;
        HotkeyStatus* hotkeyStatus = nullptr;
        DesktopShortcut* desktopShortcut = nullptr;
        // Where the global grab hands presses while the hotkey recorder waits; null: nowhere.
        HotkeyRecording* hotkeyRecording = nullptr;
        // The session's desktop; null: DesktopShortcutView::sessionDesktop().
        QString desktop;
    };

    explicit OnboardingView(Environment environment, QWidget* parent = nullptr);
    ~OnboardingView() override;

    PermissionStatus microphoneStatus() const { return m_microphoneStatus; }
    PermissionStatus accessibilityStatus() const { return m_accessibilityStatus; }
    bool isRequestingPermission() const { return m_isRequestingPermission; }
    bool isLoadingModel() const { return m_isLoadingModel; }
    WhisperModel defaultModel() const { return m_defaultModel; }

    bool allReady() const;
    // The first missing step's hint, or an empty text when all are done.
    QString hintText() const;

    // The actions of the buttons.
    QCoro::Task<> requestMicrophone();
    QCoro::Task<> downloadModel();
    // Imports a model file as the import button does after its file dialog, and loads it.
    QCoro::Task<> importModelFile(QString path);
    void finish();

    // The visible parts, for tests.
    QPushButton* allowButton() const { return m_allow; }
    QPushButton* accessibilityButton() const { return m_openAccessibility; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* letsGoButton() const { return m_letsGo; }
    QPushButton* microphoneSettingsLink() const { return m_microphoneLink; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* modelStatusLabel() const { return m_modelStatus; }
    // Why the model step failed (a download or an import); hidden while there is nothing to say.
    QLabel* modelFailureLabel() const { return m_modelFailure; }
    QPushButton* importButton() const { return m_import; }
    HotkeyRecorderButton* hotkeyRecorder() const { return m_hotkeyControls->recorder(); }
    HotkeyConflictWarning* hotkeyConflictWarning() const { return m_hotkeyControls->conflictWarning(); }
    DesktopShortcutView* desktopShortcutView() const { return m_hotkeyControls->desktopShortcutView(); }
    QString stepSubtitle(int step) const;
    QColor stepColor(int step) const;
    QString stepSymbol(int step) const;

    // Closes the welcome window (the top-level widget named "WelcomeWindow"); nothing when there is none.
    static void closeWelcomeWindow();

signals:
    void stateChanged();
    // The user finished onboarding; the flag is stored already.
    void onboardingCompleted();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The parts of the view, top to bottom.
    void addHeader(QVBoxLayout* outer);
    void addMicrophoneStep(QVBoxLayout* outer);
    void addPasteStep(QVBoxLayout* outer);
    void addModelStep(QVBoxLayout* outer);
    void addHotkeyStep(QVBoxLayout* outer);
    void addBottom(QVBoxLayout* root);
    struct StepRow;

    QCoro::Task<> checkMicrophone(bool fromButton);
    void checkAccessibility();
    void poll();
    void refresh();
    QWidget* makeCard(int number, const QString& title, StepRow& row, QWidget* trailing, QWidget* extra);

    Environment m_env;
    WhisperModel m_defaultModel = WhisperModel::Tiny;
    PermissionStatus m_microphoneStatus = PermissionStatus::Unknown;
    // What the last microphone check found; empty before the first answer.
    std::optional<MicrophoneStatus> m_microphoneFound;
    PermissionStatus m_accessibilityStatus = PermissionStatus::Unknown;
    bool m_isRequestingPermission = false;
    bool m_isLoadingModel = false;
    bool m_microphoneCheckRunning = false;
    QTimer* m_accessibilityCheckTimer;

    struct StepRow
    {
        StatusDot* badge = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        QColor color;
        QString symbol;
    };
    StepRow m_steps[4];
    QPushButton* m_allow;
    QProgressBar* m_micSpinner;
    QPushButton* m_openAccessibility;
    QPushButton* m_download;
    QWidget* m_loadingRow;
    QLabel* m_modelStatus;
    QLabel* m_modelFailure;
    QPushButton* m_import;
    QString m_importError;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_letsGo;
    QPushButton* m_microphoneLink;
    QLabel* m_hint;
    HotkeyControls* m_hotkeyControls;
};
