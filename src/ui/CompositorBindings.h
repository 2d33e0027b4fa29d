#pragma once

#include "settings/HotkeyConfig.h"

#include <QString>

// The configuration lines that make a compositor run `quillo --press` when the hotkey goes down
// and `quillo --release` when it comes up, for the user to copy: push-to-talk where no shortcut
// portal binds one. Key names are the X keysym names the compositors read ("space", "F9");
// empty texts for a key code the key table does not know.
namespace CompositorBindings {

// Two `bindsym` lines for Sway's configuration.
QString sway(const HotkeyConfig& config);

// Two `bind`/`bindr` lines for Hyprland's configuration.
QString hyprland(const HotkeyConfig& config);

// One `bind` line that hands the hotkey to Quillo's shortcut in Hyprland's portal.
QString hyprlandPortal(const HotkeyConfig& config);

// The command for a desktop's custom-shortcut settings: those fire on the press only, so a first
// press starts a dictation and a second one stops it.
QString customShortcutCommand();

} // namespace CompositorBindings
