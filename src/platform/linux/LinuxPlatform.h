#pragma once

#include "platform/PlatformServices.h"

#include <memory>

// Chooses the platform backends for this session:
//  - an X11 session (XDG_SESSION_TYPE "x11", or unset with a reachable DISPLAY): the global
//    hotkey by key grab / XInput2 and the paste by XTest;
//  - anything else (Wayland, a text console, no display): no global hotkey and no paste, with a
//    log line saying why;
// and in every case PulseAudio for recording (its connection is started here, without waiting
// for it) and the XDG autostart entry.
// Call once on the main thread after the QApplication exists, then PlatformServices::install().
std::unique_ptr<PlatformServices> createPlatform();
