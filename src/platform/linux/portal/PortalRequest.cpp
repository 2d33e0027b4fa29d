/*
 * Runs portal methods that answer through a Request object. call() picks a handle_token, derives
 * the Request path the portal will use, subscribes to its Response signal and only then sends the
 * method call asynchronously. The reply to the call either becomes response 2 (a D-Bus error) or,
 * if it names a different path, adds that path to the subscriptions. finish() runs `done` once,
 * unsubscribes every path and deletes the request. interfaceVersion() and closeSession() are
 * standalone helpers on the same service and object path.
 */
#include "platform/linux/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

const QString PortalRequest::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequest::objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, Done done) : m_bus(std::move(bus)), m_done(std::move(done))
{
}

uint PortalRequest::interfaceVersion(QDBusConnection bus, const QString& interface, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, QStringLiteral("version")});
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    // An error, a timeout or an empty reply all read as version 0, so callers treat a missing
    // portal and a missing interface alike.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // Properties.Get returns the value wrapped in a variant, so it is unwrapped from the
    // QDBusVariant before conversion.
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

void PortalRequest::closeSession(QDBusConnection bus, const QString& sessionHandle)
{
    if (sessionHandle.isEmpty())
        return;
    // Fire and forget: the reply is never looked at.
    bus.asyncCall(QDBusMessage::createMethodCall(
        service, sessionHandle, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

void PortalRequest::call(QDBusConnection bus, const QString& interface, const QString& method,
                         QVariantList arguments, QVariantMap options, Done done)
{
    // Tokens only have to differ within this process; the counter starts again at 1 on each
    // launch.
    static int counter = 0;
    const QString token = QStringLiteral("quillo%1").arg(++counter);
    options.insert(QStringLiteral("handle_token"), token);
    // The portal names the request after our unique bus name and the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    auto* request = new PortalRequest(bus, std::move(done));
    request->listen(objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    arguments.append(options);
    message.setArguments(arguments);
    // The watcher is a child of the request, so it is deleted together with the request once
    // finish() has run.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *call;
                         if (reply.isError()) {
                             // A D-Bus error is reported as response 2, with the message under
                             // "error" and the error name under "errorName" for callers that check
                             // either.
                             request->finish(2, {{QStringLiteral("error"), reply.error().message()},
                                                 {QStringLiteral("errorName"), reply.error().name()}});
                             return;
                         }
                         // Portals older than the handle_token convention name the request themselves.
                         if (!request->m_paths.contains(reply.value().path()))
                             request->listen(reply.value().path());
                     });
}

void PortalRequest::listen(const QString& path)
{
    m_paths.append(path);
    m_bus.connect(service, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(handleResponse(uint, QVariantMap)));
}

void PortalRequest::handleResponse(uint response, const QVariantMap& results)
{
    finish(response, results);
}

void PortalRequest::finish(uint response, const QVariantMap& results)
{
    // Guards against a second Response, for example one arriving on both the predicted and the
    // returned path.
    if (m_finished)
        return;
    m_finished = true;
    // Every path listened on is disconnected, so no later signal reaches an object that is about
    // to be deleted.
    for (const QString& path : m_paths)
        m_bus.disconnect(service, path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(handleResponse(uint, QVariantMap)));
    m_done(response, results);
    // Deferred deletion, because finish() is called from within this object's own slot or from the
    // watcher's handler.
    deleteLater();
}
