#pragma once

#include "dictation/RecordingState.h"
#include "ui/SettingsView.h"
#include "ui/WelcomeWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class WindowPresence;
class AppServices;
class HistoryWindow;
class RecordingOverlay;
class TrayItem;

// The application description: owns the one RecordingState of the process, attaches it to the
// recording service of `services` at launch, and makes the scenes — the welcome window (first run only), the
// tray item with its panel, the on-screen recording indicator, and the settings window — and
// routes the panel's actions (history, settings, quit). Preloads the model at launch and whenever
// the panel appears.
// Main thread; lives as long as the process.
class QuilloApp : public QObject
{
    Q_OBJECT

public:
    // Installs the translations for the system locale. `services` outlives the application
    // description; its windows go with it.
    QuilloApp(WindowPresence& presence, AppServices& services, QObject* parent = nullptr);
    ~QuilloApp() override;

    RecordingState& recordingState() { return m_recordingState; }

    // The stored SettingsKeys::onboardingCompleted (missing or unreadable: false).
    bool onboardingCompleted() const;

    // Shows the scenes. Call once, after the launch sequence has started.
    void showScenes();

    TrayItem* trayItem() const { return m_tray.get(); }
    RecordingOverlay* overlay() const { return m_overlay.get(); }
    SettingsView* settingsView() const { return m_settings; }

    void openSettings();
    void openHistory();
    // Brings the application forward: the tray's panel, or the settings window without a tray.
    void activate();

private:
    // Where no paste keystroke could be sent, the text is on the clipboard only: said once.
    void showPasteNotice();
    void showPasteNoticeWithoutNotifications();
    void showWelcomeWindow();
    SettingsView::Environment settingsEnvironment();
    void preloadModel();

    WindowPresence& m_windowPresence;
    AppServices& m_services;
    RecordingState m_recordingState;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<RecordingOverlay> m_overlay;
    QPointer<WelcomeWindow> m_welcome;
    QPointer<SettingsView> m_settings;
    QPointer<HistoryWindow> m_history;
};
