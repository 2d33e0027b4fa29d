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

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Sway with the bindings of the README's set-up (F9; F10 toggles), quillo started as the user Sway
// runs as, with the scripted model, the microphone and a session bus it can reach, and a Qt window
// that has the focus.
class SwayBindingsSession
{
public:
    // Empty when everything runs; otherwise what failed.
    QString start()
    {
        if (bus.address().isEmpty())
            return QStringLiteral("no session bus: ") + bus.log();
        // The build folder may lie where another user cannot enter; quillo runs from a copy.
        quilloCopy = bus.folder() + QStringLiteral("/quillo");
        if (!QFile::copy(binaryPath(QStringLiteral("src/app/quillo")), quilloCopy))
            return QStringLiteral("no copy of quillo");
        ::chmod(QFile::encodeName(quilloCopy).constData(), 0755);

        // Sway reads a comma as the end of a command, so the binding names the bus by its socket
        // alone.
        const QString socketOnly = bus.address().section(QLatin1Char(','), 0, 0);
        const QString command =
            QStringLiteral("exec env DBUS_SESSION_BUS_ADDRESS=%1 %2").arg(socketOnly, quilloCopy);
        sway = std::make_unique<HeadlessSway>(QStringLiteral("bindsym --no-repeat F9 %1 --press\n"
                                                             "bindsym --release F9 %1 --release\n"
                                                             "bindsym --no-repeat F10 %1 --toggle\n")
                                                  .arg(command));
        if (!sway->isReady())
            return sway->log();

        QString error;
        if (!home.prepare(phrase, QStringLiteral("test"), &error))
            return error;
        QDir().mkpath(home.path(QStringLiteral("runtime")));
        ::chmod(QFile::encodeName(home.path(QStringLiteral("runtime"))).constData(), 0700);

        // The microphone through a socket of the test's PulseAudio that quillo's user may open.
        QString pulseServer = qEnvironmentVariable("PULSE_SERVER");
        if (runsAsRoot()) {
            if (!runTool(QStringLiteral("chown"),
                         {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(compositorUser),
                          home.path(QString())}))
                return QStringLiteral("chown failed");
            const QString socket = bus.folder() + QStringLiteral("/pulse");
            if (!runTool(QStringLiteral("pactl"),
                         {QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                          QStringLiteral("auth-anonymous=1"), QStringLiteral("socket=") + socket},
                         &pulseModule))
                return QStringLiteral("no PulseAudio socket for quillo's user");
            pulseModule = pulseModule.trimmed();
            pulseServer = QStringLiteral("unix:") + socket;
        }
        speech = home.speak(phrase);
        if (speech.isEmpty())
            return QStringLiteral("espeak-ng failed");

        QProcessEnvironment env = sway->clientEnvironment(home.environment());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), home.path(QString()));
        if (runsAsRoot())
            quillo.start(QStringLiteral("setpriv"),
                         {QStringLiteral("--reuid=%1").arg(compositorUser),
                          QStringLiteral("--regid=%1").arg(compositorUser), QStringLiteral("--clear-groups"),
                          quilloCopy},
                         env);
        else
            quillo.start(quilloCopy, {}, env);
        if (!quillo.reader.waitFor(QStringLiteral("🖥️ Wayland-Sitzung: "), 30000))
            return quillo.reader.lines().join('\n');
        QTest::qWait(1000); // its windows are up and registered on the bus; the target comes after them

        target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {},
                     sway->clientEnvironment());
        if (!target.reader.waitFor(QStringLiteral("READY"), 20000))
            return QStringLiteral("the paste target never got the focus");
        return QString();
    }

    ~SwayBindingsSession()
    {
        if (target.isRunning())
            target.process.write("quit\n");
        target.stop();
        quillo.stop();
        if (!pulseModule.isEmpty())
            runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), pulseModule});
    }

    // Keys typed by one `wtype` call (one virtual keyboard, let go of when it exits).
    std::unique_ptr<QProcess> type(const QStringList& arguments) const
    {
        auto key = std::make_unique<QProcess>();
        key->setProcessEnvironment(sway->clientEnvironment());
        key->setProcessChannelMode(QProcess::MergedChannels);
        key->start(QStringLiteral("wtype"), arguments);
        key->waitForStarted(10000);
        return key;
    }

    // One pixel of the screen (grim); none when grim is missing.
    std::optional<QColor> pixelAt(QPoint point) const
    {
        const QString file = home.path(QStringLiteral("screen.png"));
        QProcess grim;
        grim.setProcessEnvironment(sway->clientEnvironment());
        grim.start(QStringLiteral("grim"), {file});
        if (!grim.waitForFinished(20000) || grim.exitCode() != 0)
            return std::nullopt;
        const QImage image(file);
        if (!qEnvironmentVariableIsEmpty("QUILLO_KEEP_SCREENSHOT"))
            QFile::copy(file, qEnvironmentVariable("QUILLO_KEEP_SCREENSHOT"));
        if (!image.valid(point))
            return std::nullopt;
        return image.pixelColor(point);
    }

    // Sway's tree of windows, as `swaymsg -t get_tree` gives it.
    QJsonObject tree() const
    {
        QProcess swaymsg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), sway->ipcSocket());
        swaymsg.setProcessEnvironment(env);
        swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
        swaymsg.waitForFinished(10000);
        return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
    }

    const QString phrase = QStringLiteral("Hello from a Sway binding.");
    OpenSessionBus bus;
    QString quilloCopy;
    std::unique_ptr<HeadlessSway> sway;
    QuilloHome home;
    QString pulseModule;
    QString speech;
    RunningProgram quillo;
    RunningProgram target;
};

// The windows in Sway's tree (tiled and floating), each as its node.
void collectWindows(const QJsonObject& node, QList<QJsonObject>& windows)
{
    if (node.value(QStringLiteral("pid")).toInt() > 0)
        windows << node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            collectWindows(child.toObject(), windows);
}

TEST(WaylandBindingsEndToEndTest, SwayBindingsDictateIntoTheFocusedWaylandWindow)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    SwayBindingsSession session;
    const QString failure = session.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    RunningProgram& quillo = session.quillo;
    RunningProgram& target = session.target;
    const QString& phrase = session.phrase;

    const QStringList start = quillo.reader.lines();
    EXPECT_TRUE(start.contains(QStringLiteral(
        "🖥️ Wayland-Sitzung: Hotkey über Compositor-Tastenkürzel (quillo --press/--release), "
        "Zwischenablage über Wayland data-control v2 → Qt, Einfügen über virtuelle Tastatur")))
        << start.join('\n').toStdString();
    EXPECT_TRUE(quillo.reader.waitFor(
        QStringLiteral("ℹ️ Hotkey über Compositor-Tastenkürzel (quillo --press/--release)"), 10000));
    EXPECT_FALSE(
        quillo.reader.containsPrefix(QStringLiteral("⚠️ Tastengriff konnte nicht erstellt werden")))
        << "the compositor's bindings are not a missing hotkey";
    // The bindings, not a hotkey of Quillo's own, start a dictation.
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::startedThrough(
        QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)"), false)));

    const qsizetype from = quillo.reader.lines().size();
    // The key is held long enough for the speech to play even on a slow machine.
    const auto key = session.type({QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                                   QStringLiteral("8000"), QStringLiteral("-p"), QStringLiteral("F9")});
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from))
        << quillo.reader.lines().join('\n').toStdString() << session.sway->log().toStdString();
    EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), session.speech}));
    ASSERT_TRUE(key->waitForFinished(20000));
    EXPECT_EQ(key->exitCode(), 0) << key->readAll().toStdString();

    ASSERT_TRUE(quillo.reader.waitFor(LogLine::transcription, 60000, from))
        << quillo.reader.lines().join('\n').toStdString() << session.sway->log().toStdString();
    EXPECT_TRUE(quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(typed) << target.reader.lines().join('\n').toStdString()
                       << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();

    QProcess paste;
    paste.setProcessEnvironment(session.sway->clientEnvironment());
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    ASSERT_TRUE(paste.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(paste.readAllStandardOutput()), phrase);

    target.process.write("quit\n");
    target.stop();
    EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
}

TEST(WaylandBindingsEndToEndTest, OnSwayTheOverlayTakesNoFocusNoTileAndEveryRecordingEnds)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    SwayBindingsSession session;
    const QString failure = session.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    RunningProgram& quillo = session.quillo;
    const auto log = [&] {
        return (quillo.reader.lines().join('\n') + QLatin1Char('\n') + session.sway->log()).toStdString();
    };
    EXPECT_TRUE(quillo.reader.contains(
        QStringLiteral("🪟 Aufnahme-Anzeige als Layer-Surface (wlr-layer-shell), ohne Tastaturfokus")))
        << log();
    ASSERT_TRUE(quillo.reader.waitFor(
        QStringLiteral("ℹ️ Sway-IPC: Escape bricht eine Aufnahme ab, eine weitere Taste beendet sie"),
        10000))
        << log();
    // Without a tray (the test's Sway has no bar) Quillo's panel is a window of its own.
    const auto windowIds = [&] {
        QList<QJsonObject> windows;
        collectWindows(session.tree(), windows);
        QList<int> ids;
        for (const QJsonObject& window : windows)
            ids << window.value(QStringLiteral("id")).toInt();
        return ids;
    };
    const auto focusedPid = [&] {
        QList<QJsonObject> windows;
        collectWindows(session.tree(), windows);
        for (const QJsonObject& window : windows)
            if (window.value(QStringLiteral("focused")).toBool())
                return window.value(QStringLiteral("pid")).toInt();
        return 0;
    };
    const QList<int> before = windowIds();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_EQ(focusedPid(), int(session.target.process.processId()));

    // 1. Another key while F9 is held: Sway drops the release binding; the recording still ends,
    //    long before the five-minute limit. Meanwhile the target keeps the focus and Quillo adds
    //    no window to the layout.
    qsizetype from = quillo.reader.lines().size();
    auto key =
        session.type({QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                      QStringLiteral("2500"), QStringLiteral("-k"), QStringLiteral("a"), QStringLiteral("-s"),
                      QStringLiteral("1000"), QStringLiteral("-p"), QStringLiteral("F9")});
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from)) << log();
    QTest::qWait(300); // the overlay is up
    EXPECT_EQ(windowIds(), before) << "the overlay is no window of the layout";
    EXPECT_EQ(focusedPid(), int(session.target.process.processId())) << "the target keeps the focus";
    // And it is on screen: its dark body at the bottom centre, over the light target window.
    if (!QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty()) {
        const std::optional<QColor> overlayPixel = session.pixelAt(QPoint(640, 800 - 64 - 16));
        ASSERT_TRUE(overlayPixel) << "grim took no screenshot";
        EXPECT_LT(overlayPixel->lightness(), 80) << overlayPixel->name().toStdString();
    }
    ASSERT_TRUE(key->waitForFinished(20000));
    EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("ℹ️ Weitere Taste während des Tastenkürzels: "),
                                      10000, from))
        << log();
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::recordingStops, 10000, from)) << log();
    EXPECT_FALSE(session.target.reader.contains(QStringLiteral("KEY +65 a")))
        << "the key that ended the dictation is not typed into its window";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return quillo.reader.contains(LogLine::noSpeech) ||
                   quillo.reader.containsPrefix(LogLine::transcription) ||
                   quillo.reader.containsPrefix(LogLine::veryShortRecording);
        },
        60000))
        << log();
    QTest::qWait(500);

    // 2. Escape while F9 is held cancels: nothing is transcribed.
    from = quillo.reader.lines().size();
    key = session.type({QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                        QStringLiteral("2000"), QStringLiteral("-k"), QStringLiteral("Escape"),
                        QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-p"),
                        QStringLiteral("F9")});
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from)) << log();
    ASSERT_TRUE(key->waitForFinished(20000));
    EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("⏹️ Aufnahme abgebrochen"), 10000, from)) << log();
    QTest::qWait(1000);
    EXPECT_FALSE(quillo.reader.waitFor(LogLine::transcriptionStarts, 0, from)) << log();

    // 3. Escape during a toggled recording (no key held) cancels too; afterwards Escape is the
    //    window's again.
    from = quillo.reader.lines().size();
    key = session.type({QStringLiteral("-k"), QStringLiteral("F10")});
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from)) << log();
    QTest::qWait(1000);
    key = session.type({QStringLiteral("-k"), QStringLiteral("Escape")});
    EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("⏹️ Aufnahme abgebrochen"), 10000, from)) << log();
    QTest::qWait(1000);
    const qsizetype keysBefore = session.target.reader.lines().size();
    key = session.type({QStringLiteral("-k"), QStringLiteral("Escape")});
    EXPECT_TRUE(session.target.reader.waitFor(QStringLiteral("KEY +"), 10000, keysBefore))
        << "Escape reaches the window once no recording runs";

    // 4. Quillo killed while the key is held and every other key is bound to its no-op: the keys
    //    come back to the windows all the same.
    from = quillo.reader.lines().size();
    key = session.type({QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                        QStringLiteral("3000"), QStringLiteral("-p"), QStringLiteral("F9")});
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from)) << log();
    ::kill(pid_t(quillo.process.processId()), SIGKILL);
    ASSERT_TRUE(key->waitForFinished(20000));
    QTest::qWait(1500);
    const qsizetype typedBefore = session.target.reader.lines().size();
    // (The first key of a new virtual keyboard can go astray; the second one counts.)
    key = session.type({QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-k"),
                        QStringLiteral("b"), QStringLiteral("-k"), QStringLiteral("b")});
    EXPECT_TRUE(session.target.reader.waitFor(QStringLiteral("KEY +66 b"), 10000, typedBefore))
        << "a key typed after quillo died reaches the window: "
        << session.target.reader.lines().mid(typedBefore).join('|').toStdString();
}

} // namespace
