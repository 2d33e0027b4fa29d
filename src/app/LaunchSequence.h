#pragma once

#include <QObject>
#include <QString>

class WindowPresence;
class PushToTalkHotkey;
class Settings;

// The application's launch sequence and its clean-up at termination. One per process, main
// thread. It knows the desktop only through the interfaces it is given.
class LaunchSequence : public QObject
{
    Q_OBJECT

public:
    // `settings` (for the hotkey of the start-up line) outlives the sequence.
    LaunchSequence(WindowPresence& presence, PushToTalkHotkey& pushToTalkHotkey, const Settings& settings,
                   QObject* parent = nullptr);

    // The stored SettingsKeys::onboardingCompleted; missing or unreadable values read as false.
    bool onboardingCompleted() const;

    WindowPresence& windowPresence() const { return m_windowPresence; }
    bool isHotkeyInstalled() const { return m_hotkeyInstalled; }

public slots:
    // Window presence from the onboarding flag, the hotkey, the start-up line. Runs once the
    // event loop is up.
    void start();
    // Releases the hotkey. Safe to call more than once.
    void shutdown();

private:
    WindowPresence& m_windowPresence;
    PushToTalkHotkey& m_pushToTalkHotkey;
    const Settings& m_settings;
    bool m_hotkeyInstalled = false;
};
