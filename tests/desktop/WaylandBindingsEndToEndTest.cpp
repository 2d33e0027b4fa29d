// Push-to-talk through compositor bindings, every part real: a headless Sway whose bindings run
// `quillo --press` on the key's press and `quillo --release` on its release, the key held and let
// go by `wtype`, espeak-ng speaking into the PulseAudio virtual microphone meanwhile, a scripted
// model; the text lands on the Wayland clipboard and in the focused Qt window.
//
// Under root, Sway runs as an unprivileged user and so do the commands its bindings run; quillo
// takes calls only from its own user, so the test runs quillo as that user too, with a session
// bus and a PulseAudio socket that user can reach.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString phrase = QStringLiteral("Hello from a Sway binding.");

constexpr uid_t compositorUser = 65534;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// A session bus on a socket any user may connect to.
class OpenSessionBus
{
public:
    OpenSessionBus() : m_root(QDir::tempPath() + QStringLiteral("/quillo-bus-XXXXXX"))
    {
        if (!m_root.isValid())
            return;
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        QFile config(m_root.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow user=\"*\"/>\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                .arg(m_root.filePath(QStringLiteral("bus")))
                .toUtf8());
        config.close();
        m_daemon.setStandardErrorFile(m_root.filePath(QStringLiteral("dbus.log")));
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~OpenSessionBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
    }

    QString address() const { return m_address; }
    QString folder() const { return m_root.path(); }
    QString log() const
    {
        QFile file(m_root.filePath(QStringLiteral("dbus.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_root;
    QProcess m_daemon;
    QString m_address;
};

TEST(WaylandBindingsEndToEndTest, SwayBindingsDictateIntoTheFocusedWaylandWindow)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    OpenSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.log().toStdString();

    // The build folder may lie where another user cannot enter; quillo runs from a copy.
    const QString quilloCopy = bus.folder() + QStringLiteral("/quillo");
    ASSERT_TRUE(QFile::copy(binaryPath(QStringLiteral("src/app/quillo")), quilloCopy));
    ::chmod(QFile::encodeName(quilloCopy).constData(), 0755);

    // Sway reads a comma as the end of a command, so the binding names the bus by its socket alone.
    const QString socketOnly = bus.address().section(QLatin1Char(','), 0, 0);
    const QString command =
        QStringLiteral("exec env DBUS_SESSION_BUS_ADDRESS=%1 %2").arg(socketOnly, quilloCopy);
    HeadlessSway sway(QStringLiteral("bindsym --no-repeat F9 %1 --press\n"
                                     "bindsym --release F9 %1 --release\n")
                          .arg(command));
    ASSERT_TRUE(sway.isReady()) << sway.log().toStdString();

    QuilloHome home;
    QString error;
    ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
    QDir().mkpath(home.path(QStringLiteral("runtime")));
    ::chmod(QFile::encodeName(home.path(QStringLiteral("runtime"))).constData(), 0700);

    // The microphone through a socket of the test's PulseAudio that quillo's user may open.
    QString pulseServer = qEnvironmentVariable("PULSE_SERVER");
    QString pulseModule;
    if (runsAsRoot()) {
        ASSERT_TRUE(runTool(
            QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(compositorUser), home.path(QString())}));
        const QString socket = bus.folder() + QStringLiteral("/pulse");
        ASSERT_TRUE(runTool(QStringLiteral("pactl"),
                            {QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                             QStringLiteral("auth-anonymous=1"), QStringLiteral("socket=") + socket},
                            &pulseModule));
        pulseModule = pulseModule.trimmed();
        pulseServer = QStringLiteral("unix:") + socket;
    }
    const auto unloadPulseModule = qScopeGuard([&] {
        if (!pulseModule.isEmpty())
            runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), pulseModule});
    });
    const QString speech = home.speak(phrase);
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng failed";

    QProcessEnvironment env = sway.clientEnvironment(home.environment());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HOME"), home.path(QString()));
    RunningProgram quillo;
    if (runsAsRoot())
        quillo.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=%1").arg(compositorUser),
                      QStringLiteral("--regid=%1").arg(compositorUser), QStringLiteral("--clear-groups"),
                      quilloCopy},
                     env);
    else
        quillo.start(quilloCopy, {}, env);
    const auto platform = quillo.reader.waitFor(QStringLiteral("🖥️ Wayland-Sitzung: "), 30000);
    ASSERT_TRUE(platform) << quillo.reader.lines().join('\n').toStdString();
    EXPECT_EQ(platform->toStdString(),
              "🖥️ Wayland-Sitzung: Hotkey über Compositor-Tastenkürzel (quillo --press/--release), "
              "Zwischenablage über Wayland data-control v2 → Qt, Einfügen über virtuelle Tastatur");
    EXPECT_TRUE(quillo.reader.waitFor(
        QStringLiteral("ℹ️ Hotkey über Compositor-Tastenkürzel (quillo --press/--release)"), 10000));
    EXPECT_FALSE(quillo.reader.contains(LogLine::hotkeyNotGrabbed))
        << "the compositor's bindings are not a missing hotkey";
    QTest::qWait(1000); // its windows are up and registered on the bus; the target comes after them

    RunningProgram target;
    target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {},
                 sway.clientEnvironment());
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"), 20000))
        << "the paste target never got the focus";

    const qsizetype from = quillo.reader.lines().size();
    // The key is held long enough for the speech to play even on a slow machine.
    QProcess key;
    key.setProcessEnvironment(sway.clientEnvironment());
    key.setProcessChannelMode(QProcess::MergedChannels);
    key.start(QStringLiteral("wtype"), {QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                                        QStringLiteral("8000"), QStringLiteral("-p"), QStringLiteral("F9")});
    ASSERT_TRUE(key.waitForStarted(10000));
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from))
        << quillo.reader.lines().join('\n').toStdString() << sway.log().toStdString();
    EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    ASSERT_TRUE(key.waitForFinished(20000));
    EXPECT_EQ(key.exitCode(), 0) << key.readAll().toStdString();

    ASSERT_TRUE(quillo.reader.waitFor(LogLine::transcription, 60000, from))
        << quillo.reader.lines().join('\n').toStdString() << sway.log().toStdString();
    EXPECT_TRUE(quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(typed) << target.reader.lines().join('\n').toStdString()
                       << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();

    QProcess paste;
    paste.setProcessEnvironment(sway.clientEnvironment());
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    ASSERT_TRUE(paste.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(paste.readAllStandardOutput()), phrase);

    target.process.write("quit\n");
    target.stop();
    EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
}

} // namespace
