/*
 * Builds the text a user pastes into a compositor's configuration so the stored hotkey runs
 * Quillo's command line. Each builder turns the key code into an X keysym name through the key
 * table, returns empty when there is none, then puts the held modifiers in front with that
 * compositor's spellings.
 */
#include "ui/CompositorBindings.h"

#include "platform/KeyCodeTable.h"

#include <QStringList>

#include <X11/Xlib.h>

namespace CompositorBindings {

namespace {

// The portal's application id and Quillo's shortcut id in it.
const QString kPortalShortcut = QStringLiteral("org.quillo.Quillo:push-to-talk");

// Empty when the key table has no entry for the code or Xlib has no name for its keysym; callers
// treat empty as a key that cannot be bound.
QString keyName(const HotkeyConfig& config)
{
    const std::optional<KeyCodeTable::Entry> entry = KeyCodeTable::forKeyCode(config.keyCode);
    if (!entry)
        return QString();
    const char* name = XKeysymToString(entry->keysym);
    return name ? QString::fromLatin1(name) : QString();
}

// The held modifiers in the order Ctrl, Alt, Shift, Super, with the given names.
QStringList modifierNames(const HotkeyConfig& config, const char* ctrl, const char* alt, const char* shift,
                          const char* super)
{
    // The order is fixed no matter which keys were pressed first, so one config always gives the
    // same text.
    QStringList names;
    if (config.modifiers & HotkeyConfig::controlModifier)
        names << QString::fromLatin1(ctrl);
    if (config.modifiers & HotkeyConfig::altModifier)
        names << QString::fromLatin1(alt);
    if (config.modifiers & HotkeyConfig::shiftModifier)
        names << QString::fromLatin1(shift);
    if (config.modifiers & HotkeyConfig::superModifier)
        names << QString::fromLatin1(super);
    return names;
}

} // namespace

QString sway(const HotkeyConfig& config)
{
    const QString key = keyName(config);
    if (key.isEmpty())
        return QString();
    // Sway joins every part with '+', e.g. Ctrl and Alt held over space give "Ctrl+Alt+space",
    // used in both the press and the release line.
    QStringList parts = modifierNames(config, "Ctrl", "Alt", "Shift", "Mod4");
    parts << key;
    const QString combo = parts.join(QLatin1Char('+'));
    return QStringLiteral("bindsym --no-repeat %1 exec quillo --press\n"
                          "bindsym --release %1 exec quillo --release")
        .arg(combo);
}

QString hyprland(const HotkeyConfig& config)
{
    const QString key = keyName(config);
    if (key.isEmpty())
        return QString();
    // Hyprland separates modifiers with spaces and the key with a comma; with no modifiers the
    // first field is empty, as in "bind = , F9, exec, quillo --press".
    const QString mods = modifierNames(config, "CTRL", "ALT", "SHIFT", "SUPER").join(QLatin1Char(' '));
    return QStringLiteral("bind = %1, %2, exec, quillo --press\n"
                          "bindr = %1, %2, exec, quillo --release")
        .arg(mods, key);
}

QString hyprlandPortal(const HotkeyConfig& config)
{
    const QString key = keyName(config);
    if (key.isEmpty())
        return QString();
    const QString mods = modifierNames(config, "CTRL", "ALT", "SHIFT", "SUPER").join(QLatin1Char(' '));
    // A single line: the key goes to the portal shortcut named by kPortalShortcut instead of
    // running two commands.
    return QStringLiteral("bind = %1, %2, global, %3").arg(mods, key, kPortalShortcut);
}

QString customShortcutCommand()
{
    // Independent of the hotkey, so it is never empty.
    return QStringLiteral("quillo --toggle");
}

} // namespace CompositorBindings
