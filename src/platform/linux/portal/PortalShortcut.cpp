/*
 * Carries portal shortcuts across D-Bus as the structure (sa{sv}), an id followed by its property
 * map, in both directions. registerTypes() makes the single and list types known to the D-Bus type
 * system. portalShortcutsFromVariant() unpacks a result value only when it holds exactly a list of
 * such structures.
 */
#include "platform/linux/portal/PortalShortcut.h"

#include <QDBusMetaType>

void PortalShortcut::registerTypes()
{
    // A function-local static runs its initializer once, so repeated calls register nothing twice.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcutList portalShortcutsFromVariant(const QVariant& value)
{
    PortalShortcutList shortcuts;
    if (!value.canConvert<QDBusArgument>())
        return shortcuts;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Any other signature, including a bare list of strings, returns the empty list instead of a
    // partial decode.
    if (argument.currentSignature() != QStringLiteral("a(sa{sv})"))
        return shortcuts;
    argument >> shortcuts;
    return shortcuts;
}
