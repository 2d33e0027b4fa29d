#pragma once

#include "dictation/RecordingState.h"
#include "ui/SettingsView.h"
#include "ui/WelcomeWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ActivationPolicy;
class MicrophoneAccess;
class TrayItem;

// The application description: owns the one RecordingState of the process and makes the three
// scenes — the welcome window (first run only), the tray item with its panel, and the settings
// window — and routes the panel's actions (history, settings, quit, the model preload).
// Main thread; lives as long as the process.
class QuilloApp : public QObject
{
    Q_OBJECT

public:
    // Installs the translations for the system locale.
    explicit QuilloApp(ActivationPolicy& activationPolicy, QObject* parent = nullptr);
    ~QuilloApp() override;

    RecordingState& recordingState() { return m_recordingState; }

    // The stored "onboardingCompleted" flag (missing or unreadable: false).
    static bool onboardingCompleted();

    // Shows the scenes. Call once, after the application delegate has finished launching.
    void showScenes();

    TrayItem* trayItem() const { return m_tray.get(); }
    WelcomeWindow* welcomeWindow() const { return m_welcome; }
    SettingsView* settingsView() const { return m_settings; }

    void openSettings();
    void openHistory();
    // Brings the application forward: the tray's panel, or the settings window without a tray.
    void activate();

private:
    void showWelcomeWindow();
    void preloadModel();

    ActivationPolicy& m_activationPolicy;
    RecordingState m_recordingState;
    std::unique_ptr<TrayItem> m_tray;
    QPointer<WelcomeWindow> m_welcome;
    QPointer<SettingsView> m_settings;
    std::shared_ptr<MicrophoneAccess> m_microphoneAccess;  // kept for the onboarding view
};
