/*
 * Turns a stored hotkey into its display string: modifier names in a fixed order, then the key's
 * name, joined by "+". Example: control and shift bits with a key named "K" give "Ctrl+Shift+K".
 * No modifiers give the key name alone.
 */
#include "ui/HotkeyText.h"

#include <QStringList>

namespace HotkeyText {

QString forDisplay(const HotkeyConfig& config)
{
    QStringList parts;
    if (config.modifiers & HotkeyConfig::controlModifier)
        parts << QStringLiteral("Ctrl");
    if (config.modifiers & HotkeyConfig::altModifier)
        parts << QStringLiteral("Alt");
    if (config.modifiers & HotkeyConfig::shiftModifier)
        parts << QStringLiteral("Shift");
    if (config.modifiers & HotkeyConfig::superModifier)
        parts << QStringLiteral("Super");
    parts << HotkeyConfig::keyName(config.keyCode);
    return parts.join(QLatin1Char('+'));
}

} // namespace HotkeyText
