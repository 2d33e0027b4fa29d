/*
 * Asks the Quillo that owns the application id on the session bus to run one method, and puts a
 * translated sentence in `error` at the first step that fails: bus connected, name owned, call
 * answered, and for Quit the name released.
 */
#include "app/RemoteClient.h"

#include "app/AppIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

bool RemoteClient::call(QDBusConnection bus, const QString& method, QString* error)
{
    if (!bus.isConnected()) {
        *error = qtTrId("cli.error.noBus").arg(bus.lastError().message());
        return false;
    }
    if (!bus.interface()->isServiceRegistered(AppIdentity::id)) {
        *error = qtTrId("cli.error.notRunning");
        return false;
    }
    QDBusMessage request = QDBusMessage::createMethodCall(AppIdentity::id, AppIdentity::objectPath,
                                                          AppIdentity::interfaceName, method);
    // Keeps the bus from starting a copy by activation when the name has just lost its owner.
    request.setAutoStartService(false);
    // Blocks up to 5000 ms; an error reply and a timeout both end here.
    const QDBusMessage reply = bus.call(request, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = qtTrId("cli.error.noAnswer").arg(reply.errorMessage());
        return false;
    }
    if (method == QLatin1String("Quit")) {
        // Scripts that quit and start again must find the name free.
        QDeadlineTimer deadline(30000);
        while (bus.interface()->isServiceRegistered(AppIdentity::id)) {
            if (deadline.hasExpired()) {
                *error = qtTrId("cli.error.stillRunning");
                return false;
            }
            // Polls every 50 ms, for up to 30 s in all.
            QThread::msleep(50);
        }
    }
    return true;
}
