#pragma once

// A private D-Bus session bus with the real xdg-desktop-portal behind it, whose desktop is our
// test backend (portal/quillo_test_portal.py) in a chosen mode. The portal itself is started by
// the bus on the first call, as on a desktop. Or, for interfaces newer than the portal Debian 12
// ships, our stand-in for the portal itself (portal/quillo_stand_in_frontend.py) owning
// org.freedesktop.portal.Desktop. Everything is stopped by its own PID.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class PortalTestBus
{
public:
    struct StandInFrontend
    {
    };

    // `interfaces` are the backend interfaces the portal file announces.
    PortalTestBus(const QString& mode, const QStringList& interfaces = {QStringLiteral(
                                           "org.freedesktop.impl.portal.GlobalShortcuts")})
        : m_root(QDir::tempPath() + QStringLiteral("/quillo-portal-XXXXXX"))
    {
        QFile portal(m_root.filePath(QStringLiteral("quillotest.portal")));
        if (!portal.open(QIODevice::WriteOnly))
            return;
        portal.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.quillotest\nInterfaces=");
        portal.write(interfaces.join(QLatin1Char(';')).toUtf8() + ";\nUseIn=quillotest\n");
        portal.close();
        start(mode, QStringLiteral("quillo_test_portal.py"));
    }

    // The stand-in frontend; `mode` as its description says ("noregistry,noclipboard").
    PortalTestBus(StandInFrontend, const QString& mode)
        : m_root(QDir::tempPath() + QStringLiteral("/quillo-portal-XXXXXX"))
    {
        start(mode, QStringLiteral("quillo_stand_in_frontend.py"));
    }

private:
    void start(const QString& mode, const QString& script)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_root.path());
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("quillotest"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setStandardErrorFile(m_root.filePath(QStringLiteral("dbus.log")));
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!QTest::qWaitFor(
                [&] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }, 10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return;

        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("QUILLO_TEST_PORTAL_MODE"), mode);
        env.insert(QStringLiteral("QUILLO_TEST_PORTAL_LOG"), logPath());
        m_backend.setProcessEnvironment(env);
        m_backend.setStandardErrorFile(m_root.filePath(QStringLiteral("backend.log")));
        m_backend.start(
            QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("QUILLO_SOURCE_DIR") + QStringLiteral("/tests/desktop/portal/") + script});
        if (!QTest::qWaitFor(
                [&] { return m_backend.canReadLine() || m_backend.state() == QProcess::NotRunning; }, 20000))
            return;
        m_ready = m_backend.readLine().startsWith("READY");
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("quillo-portal-test")));
        m_ready = m_ready && m_bus->isConnected();
    }

public:
    ~PortalTestBus()
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("quillo-portal-test"));
        for (QProcess* process : {&m_backend, &m_daemon}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    bool isReady() const { return m_ready; }
    QDBusConnection bus() const { return *m_bus; }
    // For other processes on this bus (DBUS_SESSION_BUS_ADDRESS).
    QString address() const { return m_address; }
    // `env` for a program of the test desktop: on this bus, with the portal's backend directory
    // and the desktop name the backend serves, as a desktop session sets them.
    QProcessEnvironment clientEnvironment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_root.path());
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("quillotest"));
        return env;
    }
    QString diagnostics() const
    {
        QString text;
        for (const char* name : {"dbus.log", "backend.log"}) {
            QFile file(m_root.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(name) + QStringLiteral(":\n") + QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // The backend's calls so far, in order.
    QList<QJsonObject> calls() const
    {
        QList<QJsonObject> result;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    // The backend's calls of `name` ("RemoteDesktop.Start"), in order.
    QList<QJsonObject> calls(const QString& name) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& call : calls())
            if (call.value(QStringLiteral("call")).toString() == name)
                result.append(call);
        return result;
    }

    QStringList callNames() const
    {
        QStringList names;
        for (const QJsonObject& call : calls())
            names << call.value(QStringLiteral("call")).toString();
        return names;
    }

    // Makes the desktop emit Activated or Deactivated for every bound shortcut.
    // The desktop's settings give every bound shortcut another trigger.
    void changeTrigger(const QString& description) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.impl.portal.desktop.quillotest"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.quillo.TestPortal"),
            QStringLiteral("ChangeTrigger"));
        message.setArguments({description});
        m_bus->call(message);
    }

    void emitSignal(const QString& which) const
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.quillotest"),
                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.quillo.TestPortal"), QStringLiteral("Emit"));
        message.setArguments({which});
        m_bus->call(message);
    }

private:
    QString logPath() const { return m_root.filePath(QStringLiteral("calls.jsonl")); }

    QTemporaryDir m_root;
    QProcess m_daemon;
    QProcess m_backend;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
    bool m_ready = false;
};
