#pragma once

#include <QObject>
#include <QString>

class ActivationPolicy;
class HotkeyTap;
class RecordingService;

// The application's launch sequence and its clean-up at termination. One per process, main
// thread. It knows the desktop only through the interfaces it is given.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate(ActivationPolicy& activationPolicy, HotkeyTap& hotkeyTap, QObject* parent = nullptr);

    // The stored SettingsKeys::onboardingCompleted; missing or unreadable values read as false.
    static bool onboardingCompleted();

    RecordingService* recordingService() const { return m_recordingService; }
    ActivationPolicy& activationPolicy() const { return m_activationPolicy; }
    bool isHotkeyInstalled() const { return m_hotkeyInstalled; }

public slots:
    // Activation policy from the onboarding flag, the shared services, the hotkey, the start-up
    // line. Runs once the event loop is up.
    void applicationDidFinishLaunching();
    // Releases the hotkey. Safe to call more than once.
    void applicationWillTerminate();

private:
    ActivationPolicy& m_activationPolicy;
    HotkeyTap& m_hotkeyTap;
    RecordingService* m_recordingService = nullptr;
    bool m_hotkeyInstalled = false;
};
