#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// One call of a desktop portal method that answers through an org.freedesktop.portal.Request
// object: the call gets a fresh handle_token in its options, and the answer is the Request's
// Response signal (subscribed to before the call, so it cannot be missed). `done` runs once on the
// main thread with the response code (0 success, 1 cancelled by the user, 2 other) and the
// results; a D-Bus error becomes response 2 with the message under "error".
class PortalRequest final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(uint response, const QVariantMap& results)>;

    static void call(QDBusConnection bus, const QString& interface, const QString& method,
                     QVariantList arguments, QVariantMap options, Done done);

    // The "version" property of a portal interface; 0 when the portal or the interface is missing.
    // Blocks for at most `timeoutMs`.
    static uint interfaceVersion(QDBusConnection bus, const QString& interface, int timeoutMs);
    // Closes a portal session without waiting; nothing happens for an empty handle.
    static void closeSession(QDBusConnection bus, const QString& sessionHandle);

    static const QString service;
    static const QString objectPath;

private slots:
    void handleResponse(uint response, const QVariantMap& results);

private:
    PortalRequest(QDBusConnection bus, Done done);
    void listen(const QString& path);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    Done m_done;
    QStringList m_paths;
    bool m_finished = false;
};
