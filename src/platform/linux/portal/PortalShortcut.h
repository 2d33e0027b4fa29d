#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One shortcut as the GlobalShortcuts portal passes it: an id and its properties
// ("description", "preferred_trigger", "trigger_description"); D-Bus signature (sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;

    // Registers the D-Bus marshalling of PortalShortcut and QList<PortalShortcut>.
    static void registerTypes();
};

using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The shortcuts in a portal result (a QDBusArgument of type a(sa{sv})); empty for anything else.
PortalShortcutList portalShortcutsFromVariant(const QVariant& value);

Q_DECLARE_METATYPE(PortalShortcut)
