#pragma once

#include <QObject>
#include <QString>

class ActivationPolicy;
class HotkeyTap;
class AdvancedSettings;

// The application's launch sequence and its clean-up at termination. One per process, main
// thread. It knows the desktop only through the interfaces it is given.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // `settings` (for the hotkey of the start-up line) outlives the delegate.
    AppDelegate(ActivationPolicy& activationPolicy, HotkeyTap& hotkeyTap, const AdvancedSettings& settings,
                QObject* parent = nullptr);

    // The stored SettingsKeys::onboardingCompleted; missing or unreadable values read as false.
    static bool onboardingCompleted();

    ActivationPolicy& activationPolicy() const { return m_activationPolicy; }
    bool isHotkeyInstalled() const { return m_hotkeyInstalled; }

public slots:
    // Activation policy from the onboarding flag, the hotkey, the start-up line. Runs once the
    // event loop is up.
    void applicationDidFinishLaunching();
    // Releases the hotkey. Safe to call more than once.
    void applicationWillTerminate();

private:
    ActivationPolicy& m_activationPolicy;
    HotkeyTap& m_hotkeyTap;
    const AdvancedSettings& m_settings;
    bool m_hotkeyInstalled = false;
};
