/*
 * Sends one blocking Register call to the portal's host Registry with `appId` and empty options,
 * and counts any reply that is not an error as registered. An unknown method or interface means a
 * portal without a Registry, so those two errors return false without a warning; every other error
 * is logged first.
 */
#include "platform/linux/portal/PortalRegistry.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QDBusMessage>

bool PortalRegistry::registerApplication(QDBusConnection bus, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        PortalRequest::service, PortalRequest::objectPath,
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    message.setArguments({appId, QVariantMap()});
    // The call waits at most timeoutMs; a timeout comes back as an error message and takes the
    // false path like any refusal.
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage) {
        Log::info(LogCategory::portal(), QStringLiteral("🔑 Beim Portal registriert als ") + appId);
        return true;
    }
    const QString name = reply.errorName();
    if (name != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") &&
        name != QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"))
        Log::warning(LogCategory::portal(),
                     QStringLiteral("⚠️ Portal-Registrierung fehlgeschlagen: ") + reply.errorMessage());
    return false;
}
