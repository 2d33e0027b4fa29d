/*
 * Starts a headless sway process in its own temporary folder and hands tests the Wayland and IPC
 * socket paths, plus an environment, for clients run against it. The constructor does all the work
 * in one go: it writes the config, starts sway through env (and setpriv under root) and waits for
 * the socket. Any failed step returns early and leaves isReady() false. The destructor stops the
 * process before the temporary folder is removed.
 */
#pragma once

// A headless Sway compositor for the Wayland tests, one per test executable: software rendering,
// no input devices (a virtual keyboard is the seat's first keyboard), its own runtime folder.
// Sway refuses to run as root, so under root it runs as the unprivileged user 65534; clients of
// any user reach it through the absolute socket path in waylandDisplay().

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Owns the sway process and its folder; nothing is shared between instances.
class HeadlessSway
{
public:
    // `extraConfig` is appended to the configuration (bindings of a test).
    explicit HeadlessSway(const QString& extraConfig = QString())
        : m_root(QDir::tempPath() + QStringLiteral("/quillo-sway-XXXXXX"))
    {
        // QTemporaryDir fills in the XXXXXX. On failure no process starts and m_ready stays false.
        if (!m_root.isValid())
            return;
        // The runtime folder serves as both XDG_RUNTIME_DIR and HOME, so sway's sockets and the
        // config sit side by side.
        const QString runtime = runtimeDir();
        QDir().mkpath(runtime);
        QFile config(runtime + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // One headless output of fixed size, no Xwayland, no borders, and activation requests take
        // focus. extraConfig follows these lines verbatim.
        config.write("output HEADLESS-1 resolution 1280x800\n"
                     "xwayland disable\n"
                     "default_border none\n"
                     "focus_on_window_activation focus\n");
        config.write(extraConfig.toUtf8());
        config.close();
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);

        QStringList arguments;
        QString program;
        // env -i starts sway with only these variables, so the test's own display and bus
        // variables do not reach it. PATH is carried over so sway can be found.
        const QStringList environment = {
            QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
            QStringLiteral("HOME=") + runtime,
            QStringLiteral("WLR_BACKENDS=headless"),
            QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
            QStringLiteral("WLR_RENDERER=pixman"),
            QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
        };
        // Under root, the runtime folder and the config are handed to kUser first; any chown
        // failure returns with m_ready false.
        if (::geteuid() == 0) {
            for (const QString& path : {runtime, runtime + QStringLiteral("/config")})
                if (::chown(QFile::encodeName(path).constData(), kUser, kUser) != 0)
                    return;
            // setpriv switches uid and gid to kUser and drops supplementary groups before env
            // runs.
            program = QStringLiteral("setpriv");
            arguments << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                      << QStringLiteral("--clear-groups") << QStringLiteral("env") << QStringLiteral("-i")
                      << environment << QStringLiteral("sway");
        } else {
            program = QStringLiteral("env");
            arguments << QStringLiteral("-i") << environment << QStringLiteral("sway");
        }
        // -c follows sway in both argument lists, so it reaches sway itself.
        arguments << QStringLiteral("-c") << runtime + QStringLiteral("/config");
        // Merged output goes to sway.log in the root folder, where log() reads it back.
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(m_root.filePath(QStringLiteral("sway.log")));
        m_sway.start(program, arguments);
        if (!m_sway.waitForStarted(10000))
            return;
        // Waits up to 20 s for a Wayland socket or for sway to exit. An early exit ends the wait
        // at once, and ready requires that the socket really exists.
        m_ready =
            QTest::qWaitFor([&] { return !socketPath().isEmpty() || m_sway.state() == QProcess::NotRunning; },
                            20000) &&
            !socketPath().isEmpty();
        // This stays empty when no socket appeared.
        m_display = socketPath();
    }

    // terminate gets 5 s before kill, followed by a final wait, so the process has ended before
    // m_root, the first member declared and the last destroyed, removes the folder.
    ~HeadlessSway()
    {
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            if (!m_sway.waitForFinished(5000))
                m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }

    bool isReady() const { return m_ready; }
    QString waylandDisplay() const { return m_display; }
    QString log() const
    {
        QFile file(m_root.filePath(QStringLiteral("sway.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The IPC socket for swaymsg.
    QString ipcSocket() const
    {
        // QDir::System is needed because sockets are not regular files; the first match wins, and
        // the result is empty before sway creates one.
        const QStringList found =
            QDir(runtimeDir()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::Files | QDir::System);
        return found.isEmpty() ? QString() : runtimeDir() + QLatin1Char('/') + found.first();
    }

    // The environment of a client of this compositor (a Qt program runs on Qt's wayland platform).
    QProcessEnvironment
    clientEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        // WAYLAND_DISPLAY and SWAYSOCK point at this instance, and DISPLAY is removed so a Qt
        // client cannot fall back to X11.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("SWAYSOCK"), ipcSocket());
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

private:
    // Used as both user and group id under root.
    static constexpr uid_t kUser = 65534;

    QString runtimeDir() const { return m_root.filePath(QStringLiteral("runtime")); }

    QString socketPath() const
    {
        const QStringList found =
            QDir(runtimeDir()).entryList({QStringLiteral("wayland-*")}, QDir::Files | QDir::System);
        // Skips the .lock file that lies next to the socket.
        for (const QString& name : found)
            if (!name.endsWith(QStringLiteral(".lock")))
                return runtimeDir() + QLatin1Char('/') + name;
        return QString();
    }

    QTemporaryDir m_root;
    QProcess m_sway;
    bool m_ready = false;
    QString m_display;
};
