#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>

// Keeps every D-Bus signal message it is connected to (QDBusConnection::connect with the
// record(QDBusMessage) slot), for tests that check what went over the bus.
class DBusSignalRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QDBusMessage> messages;

public slots:
    void record(const QDBusMessage& message) { messages << message; }
};
