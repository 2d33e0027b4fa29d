#pragma once

// A PulseAudio server of one test or benchmark, apart from the shared one of the test desktop,
// with the same virtual microphone ("vmic", fed by the sink "vmic_sink"). It may be stopped,
// killed and started again at the same address. Stopped by its own PID.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

class PrivatePulseServer
{
public:
    // `directory` holds the server's runtime folder, configuration and log; it must exist.
    explicit PrivatePulseServer(QString directory) : m_directory(std::move(directory)) {}
    ~PrivatePulseServer() { stop(); }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // For PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + runtime() + QStringLiteral("/pulse/native"); }

    // Starts a new server and returns once it answers, with its virtual sink rendering in 10 ms
    // blocks from the start (see scripts/desktop-env.sh).
    bool start()
    {
        stop();
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(m_directory + QStringLiteral("/server.pa"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                     "load-module module-null-sink sink_name=vmic_sink rate=16000 channels=1\n"
                     "load-module module-remap-source master=vmic_sink.monitor source_name=vmic "
                     "source_properties=device.description=VirtualMic\n"
                     "set-default-sink vmic_sink\n"
                     "set-default-source vmic\n"
                     "suspend-sink vmic_sink 1\n");
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        m_server.setProcessEnvironment(env);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("-F"),
                        config.fileName(), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"),
                        QStringLiteral("--log-target=file:") + m_directory + QStringLiteral("/server.log")});
        if (!m_server.waitForStarted(10000))
            return false;
        if (!QTest::qWaitFor([this] { return pactl({QStringLiteral("info")}); }, 20000))
            return false;
        // A reader of the sink's monitor with a short latency makes it render in 10 ms blocks; it
        // takes effect when the sink resumes.
        m_keeper.setProcessEnvironment(clientEnvironment());
        m_keeper.setStandardOutputFile(QProcess::nullDevice());
        m_keeper.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
                                                 QStringLiteral("vmic_sink.monitor")});
        const bool attached = QTest::qWaitFor(
            [this] {
                QProcess list;
                list.setProcessEnvironment(clientEnvironment());
                list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                     QStringLiteral("source-outputs")});
                return list.waitForFinished(5000) && list.readAllStandardOutput().count('\n') >= 2;
            },
            10000);
        return attached &&
               pactl({QStringLiteral("suspend-sink"), QStringLiteral("vmic_sink"), QStringLiteral("0")});
    }

    void signal(int signal) const
    {
        if (m_server.state() != QProcess::NotRunning)
            ::kill(pid_t(m_server.processId()), signal);
    }

    // Kills the server (and its reader) and waits until it is gone.
    void stop()
    {
        for (QProcess* process : {&m_keeper, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
    }

    QString log() const
    {
        QFile file(m_directory + QStringLiteral("/server.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString runtime() const { return m_directory + QStringLiteral("/runtime"); }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        return env;
    }

    bool pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(QStringLiteral("pactl"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString m_directory;
    QProcess m_server;
    QProcess m_keeper;
};
