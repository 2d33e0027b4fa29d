/*
 * Sends desktop notifications through the freedesktop Notify call without waiting for the reply.
 * For each non-empty tag it remembers the id the server returns, so a later notification with that
 * tag replaces the earlier one instead of adding another. The fallback runs when there is no
 * session bus or the call fails.
 */
#include "platform/linux/DBusNotifications.h"

#include "core/Log.h"
#include "core/LogCategories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

DBusNotifications::DBusNotifications(QObject* parent) : QObject(parent) {}

void DBusNotifications::notify(const QString& tag, const QString& summary, const QString& body)
{
    notifyWithFallback(tag, summary, body, {});
}

void DBusNotifications::notifyWithFallback(const QString& tag, const QString& summary, const QString& body,
                                           std::function<void()> unshown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Log::info(LogCategory::desktop(),
                  QStringLiteral("ℹ️ Keine Desktop-Benachrichtigung möglich (kein Session-Bus): ") +
                      summary);
        if (unshown)
            unshown();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/org/freedesktop/Notifications"), serviceName, QStringLiteral("Notify"));
    // In the notification spec's urgency scale, 1 is normal.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.quillo.Quillo")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // Notify's arguments in order: application name, id to replace (0 asks for a new one, as for
    // an empty or not yet answered tag), icon, summary, body, no actions, hints, and -1 for the
    // server's default expiry.
    call << QStringLiteral("Quillo") << m_idByTag.value(tag, 0u) << QStringLiteral("org.quillo.Quillo")
         << summary << body << QStringList() << hints << -1;
    // The watcher is a child of this object, so if this object is destroyed first, the watcher
    // goes with it and the lambda never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag, summary, unshown = std::move(unshown)](QDBusPendingCallWatcher* done) {
                // Deleted later, not at once, because the watcher is still emitting its own
                // signal.
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                // A failed call, for example when no notification server answers, is only logged
                // and hands over to the fallback.
                if (reply.isError()) {
                    Log::info(LogCategory::desktop(),
                              QStringLiteral("ℹ️ Desktop-Benachrichtigung nicht angezeigt (") +
                                  reply.error().message() + QStringLiteral("): ") + summary);
                    if (unshown)
                        unshown();
                    return;
                }
                if (!tag.isEmpty())
                    m_idByTag.insert(tag, reply.value());
            });
}
