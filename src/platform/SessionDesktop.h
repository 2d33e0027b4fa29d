#pragma once

#include <QString>
#include <QStringList>

// The desktop this session runs, as its programs are told.
namespace SessionDesktop {

// XDG_CURRENT_DESKTOP ("ubuntu:GNOME"), or where a session leaves it unset (Sway started from a
// console), the compositor that the variables it gives its clients name ("sway", "Hyprland").
QString name();

// The names in `desktop` (separated by colons), without empty ones.
QStringList components(const QString& desktop);

// Whether the desktop's own key bindings can run a command on the release of a key too (Sway's
// `bindsym --release`, Hyprland's `bindr`), so that push-to-talk binds `quillo --press` and
// `--release`. The custom shortcuts of the other desktops fire on the press only: they bind
// `quillo --toggle`.
bool bindsRelease(const QString& desktop);

} // namespace SessionDesktop
