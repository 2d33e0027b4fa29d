#pragma once

#include "platform/PlatformServices.h"

#include <QString>

#include <functional>
#include <memory>

// What the platform needs from the user's settings, read and written by its caller: the platform
// reads no settings itself.
struct PlatformOptions
{
    // Where no shortcut portal exists, push-to-talk may read the keyboards under /dev/input.
    bool readInputDevices = false;
    // The RemoteDesktop portal's restore token, kept between runs; either may be empty.
    std::function<QString()> loadRestoreToken;
    std::function<void(const QString&)> storeRestoreToken;
};

// Chooses the platform backends for this session:
//  - an X11 session (XDG_SESSION_TYPE "x11", or unset with a reachable DISPLAY and no
//    WAYLAND_DISPLAY): the global hotkey by key grab / XInput2 and the paste by XTest;
//  - a Wayland session (XDG_SESSION_TYPE "wayland", or unset with WAYLAND_DISPLAY): Quillo
//    registers with the portal first; then Quillo's own Wayland connection, the clipboard through
//    data-control where the compositor offers it, else the Clipboard portal, else the X11
//    selection through Xwayland where DISPLAY is set, else Qt's (the Wayland clipboard while a
//    Quillo window has focus); the paste through a virtual keyboard where the compositor offers
//    one, else the RemoteDesktop portal (one session serves the keystroke and the clipboard),
//    else none; the hotkey through the GlobalShortcuts portal where the desktop has one, else from
//    compositor bindings running `quillo --press`/`--release`;
//  - anything else (a text console, no display): no global hotkey and no paste;
// with one log line naming what was chosen, and in every case PulseAudio for recording (its
// connection is started here, without waiting for it) and the XDG autostart entry.
// Call once on the main thread after the QApplication exists.
std::unique_ptr<PlatformServices> createPlatform(const PlatformOptions& options = {});

// Whether this process runs in a Wayland session.
bool isWaylandSession();

// Before the QApplication exists: on a Wayland session, Qt's wayland platform plugin for Quillo's
// windows (xcb if it is missing), unless QT_QPA_PLATFORM says otherwise.
void chooseQtPlatformPlugin();
