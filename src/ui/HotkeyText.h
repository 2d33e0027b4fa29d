#pragma once

#include "settings/HotkeyConfig.h"

#include <QString>

// How the windows show a hotkey: with the key names of Linux desktops, joined by "+"
// ("Alt+Space", "Ctrl+Shift+K", "Super+R"), in the order Ctrl, Alt, Shift, Super. The stored
// format and the log keep their own symbols (HotkeyConfig::displayString()).
namespace HotkeyText {

QString forDisplay(const HotkeyConfig& config);

} // namespace HotkeyText
