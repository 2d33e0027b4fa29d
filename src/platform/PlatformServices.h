#pragma once

#include "platform/AudioInput.h"
#include "platform/ClipboardWriter.h"
#include "platform/DesktopNotifications.h"
#include "platform/DesktopProbe.h"
#include "platform/DesktopShortcut.h"
#include "platform/InputDeviceAccess.h"
#include "platform/KeyboardHook.h"
#include "platform/LaunchAtLogin.h"
#include "platform/MicrophoneAccess.h"
#include "platform/OverlaySurface.h"
#include "platform/PasteKeystroke.h"

#include <QString>

#include <functional>
#include <memory>

// The set of platform backends the process uses, chosen once at start (see
// platform/linux/LinuxPlatform.h). A backend that is missing is replaced by one that does
// nothing and says so: the hotkey watches nothing, the paste is unavailable, the recorder fails
// with a clear message. Main thread.
class PlatformServices
{
public:
    struct Parts
    {
        std::shared_ptr<KeyboardHook> keyboardHook;
        std::shared_ptr<PasteKeystroke> pasteKeystroke;
        // Null: Qt's clipboard.
        std::shared_ptr<ClipboardWriter> clipboardWriter;
        std::shared_ptr<AudioInput> audioInput;
        std::shared_ptr<MicrophoneAccess> microphoneAccess;
        std::shared_ptr<LaunchAtLogin> launchAtLogin;
        std::shared_ptr<DesktopNotifications> notifications;
        // Push-to-talk reads the keyboards under /dev/input (opt-in; see InputDeviceAccess).
        bool readsInputDevices = false;
        // Null: Unsupported.
        std::function<InputDeviceAccess()> inputDeviceAccess;
        // How push-to-talk reaches Quillo. Null: Quillo's own hotkey.
        std::shared_ptr<DesktopShortcut> desktopShortcut;
        // Why there is no keyboard hook or paste keystroke (e.g. a Wayland session).
        QString desktopUnavailableReason;
        // Where the recording overlay goes instead of a window of its own. Null: a window.
        std::shared_ptr<OverlaySurface> overlaySurface;
        // Null: a probe that answers nothing.
        std::shared_ptr<DesktopProbe> desktopProbe;
    };

    explicit PlatformServices(Parts parts);
    ~PlatformServices();

    // Never null. Users keep the shared pointer for as long as they need the backend.
    const std::shared_ptr<KeyboardHook>& keyboardHook() const { return m_parts.keyboardHook; }
    const std::shared_ptr<PasteKeystroke>& pasteKeystroke() const { return m_parts.pasteKeystroke; }
    const std::shared_ptr<ClipboardWriter>& clipboardWriter() const { return m_parts.clipboardWriter; }
    const std::shared_ptr<AudioInput>& audioInput() const { return m_parts.audioInput; }
    const std::shared_ptr<MicrophoneAccess>& microphoneAccess() const { return m_parts.microphoneAccess; }
    const std::shared_ptr<LaunchAtLogin>& launchAtLogin() const { return m_parts.launchAtLogin; }
    const std::shared_ptr<DesktopNotifications>& notifications() const { return m_parts.notifications; }
    DesktopShortcut& desktopShortcut() const { return *m_parts.desktopShortcut; }
    bool readsInputDevices() const { return m_parts.readsInputDevices; }
    // Looked at anew on each call (the user may have joined the group meanwhile).
    InputDeviceAccess inputDeviceAccess() const
    {
        return m_parts.inputDeviceAccess ? m_parts.inputDeviceAccess() : InputDeviceAccess{};
    }
    const QString& desktopUnavailableReason() const { return m_parts.desktopUnavailableReason; }
    // May be null.
    const std::shared_ptr<OverlaySurface>& overlaySurface() const { return m_parts.overlaySurface; }
    // Never null.
    const std::shared_ptr<DesktopProbe>& desktopProbe() const { return m_parts.desktopProbe; }

    // "This process can synthesise the paste keystroke" (the accessibility check of onboarding
    // and the settings window).
    bool canSynthesizePaste() const { return m_parts.pasteKeystroke->isAvailable(); }

private:
    Parts m_parts;
};
