#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A session bus of the test's own: a dbus-daemon started for the test and stopped with it, so a
// test that needs a bus neither depends on the environment having one nor disturbs it.
class PrivateSessionBus
{
public:
    // `configFile`: a bus configuration of the test's own instead of the standard session bus's.
    explicit PrivateSessionBus(const QString& configFile = QString())
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {configFile.isEmpty() ? QStringLiteral("--session")
                                             : QStringLiteral("--config-file=") + configFile,
                        QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateSessionBus()
    {
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
    }

    bool isRunning() const { return !m_address.isEmpty() && m_daemon.state() == QProcess::Running; }
    QString address() const { return m_address; }

    // A connection of this process to the bus, named `name`.
    QDBusConnection connect(const QString& name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    // `env` with this bus as the session bus.
    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return env;
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
