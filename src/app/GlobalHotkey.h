#pragma once

#include "dictation/PushToTalkHotkey.h"
#include "platform/KeyboardHook.h"
#include "settings/HotkeyConfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class Settings;
class DesktopNotifications;
class HotkeyRecording;
class HotkeyStatus;

// The push-to-talk hotkey: watches the keyboard for the combination in the settings and turns
// press and release into start and stop of the recording. A press is accepted only while the
// hotkey is not already pressed and a release only while it is, so starts and stops alternate.
//
// With a grab (the preferred way) the hotkey's key events never reach the focused window; a
// modifier let go of while the key is held stops as well. When another program owns the
// combination, the keyboard is only observed: dictation works, the keystrokes also reach the
// focused window (or that program); the user is told at once with a desktop notification, and
// HotkeyStatus says so to the settings and the onboarding. A change of the combination in the
// settings takes effect at once.
//
// Every press goes through here (keys, the desktop's shortcut portal, `quillo --press`, D-Bus), so
// here is the one limit for a release that never comes: `releaseLimit` after a press the hotkey
// lets go by itself and stops, with a log line. Auto-repeats of a key still held after that start
// nothing; the next real press records again.
//
// While the cancel key is active (during a recording), Escape is taken from every window and
// cancels.
// Main thread.
class GlobalHotkey final : public QObject, public PushToTalkHotkey
{
    Q_OBJECT

public:
    // What a press and a release request. Each runs in its own turn of the event loop after the
    // key event, never inside it.
    struct Actions
    {
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void()> cancel;
    };

    static constexpr std::chrono::milliseconds defaultReleaseLimit = std::chrono::minutes(5);

    // `status` learns whether the combination is taken; presses meant for a waiting hotkey
    // recorder go to `recording`. Both, and `settings`, outlive the hotkey. `notifications` (the
    // platform's) tells the user when the combination is taken.
    GlobalHotkey(std::shared_ptr<KeyboardHook> keyboardHook, Settings& settings, HotkeyStatus& status,
                 HotkeyRecording& recording, Actions actions,
                 std::shared_ptr<DesktopNotifications> notifications,
                 std::chrono::milliseconds releaseLimit = defaultReleaseLimit);
    ~GlobalHotkey() override;

    bool install() override;
    void uninstall() override;
    void press() override;
    void release() override;
    bool isPressed() const override { return m_isHotkeyPressed; }
    QString desktopRoute() const override { return m_desktopRoute; }
    bool desktopRouteToggles() const override { return m_desktopRouteToggles; }

    bool isHotkeyPressed() const { return m_isHotkeyPressed; }

    // The recording ended without a release (cancelled, or it broke off): forget the press, so
    // that the next press starts and the release of the key still held stops nothing.
    void letGo();
    KeyboardHook::Mode mode() const { return m_mode; }

    // The decisions for one event; true when the event acted (started or stopped) or, on the grab
    // path, was swallowed as a repeat.
    bool handleTapEvent(const KeyboardEvent& event);
    bool handleMonitorEvent(const KeyboardEvent& event);

    // Grabs Escape (true) or lets it go (false); no effect before install(). The application
    // turns it on while a recording starts or runs.
    void setCancelKeyActive(bool active);

private:
    void watchConfiguredHotkey();
    void handle(const KeyboardEvent& event);
    void requestStart();
    void requestStop();
    void releaseAtLimit();
    void reportTaken(const HotkeyConfig& config);

    std::shared_ptr<KeyboardHook> m_keyboardHook;
    Settings& m_settings;
    HotkeyStatus& m_status;
    HotkeyRecording& m_recording;
    Actions m_actions;
    std::shared_ptr<DesktopNotifications> m_notifications;
    bool m_cancelKeyActive = false;
    bool m_cancelKeyReported = false; // the desktop's lack of a cancel key was said
    QElapsedTimer m_releaseLostEarly; // a lost release came before its press
    KeyboardHook::Mode m_mode = KeyboardHook::Mode::Inactive;
    bool m_installed = false;
    bool m_modeReported = false;
    bool m_isHotkeyPressed = false;
    QString m_desktopRoute;
    bool m_desktopRouteToggles = false;
    QMetaObject::Connection m_settingsConnection;
    std::chrono::milliseconds m_releaseLimit;
    QTimer m_releaseTimer;
};
