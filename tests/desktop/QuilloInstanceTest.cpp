// One quillo per session and its command line, with the real program on Xvfb and a session bus of
// the test's own: a second start hands over to the first, remote actions reach it or say why not,
// help and version need neither display nor bus.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "settings/SettingsKeys.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The name a running quillo owns on the session bus; without a bus, the lock file in
// XDG_RUNTIME_DIR is named after it too.
const QString busName = QStringLiteral("org.quillo.Quillo");

// exitCode stays -1 after a timeout or a crash, which fails any check expecting 0, 1 or 2.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 milliseconds = 0;
};

// Runs `quillo ARGS` to its end.
Outcome runQuillo(const QStringList& arguments, const QProcessEnvironment& env)
{
    Outcome outcome;
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(binaryPath(QStringLiteral("src/app/quillo")), arguments);
    // After 60 s the process is killed and the empty Outcome returned, with exitCode -1 and
    // milliseconds 0.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // Measured from just before the start, so program start-up is included.
    outcome.milliseconds = clock.elapsed();
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// English texts, no display, no bus, settings folders that must stay empty.
QProcessEnvironment bareEnvironment(const QTemporaryDir& home)
{
    // Without display variables no GUI platform is chosen; the bus address names a socket file
    // that does not exist; the XDG folders are subfolders of `home` that nobody has created, so
    // any write shows up as a new folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    return env;
}

bool isEmptyFolder(const QString& path)
{
    // A folder that does not exist has no entries and also counts as empty.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

TEST(QuilloCommandLineTest, HelpAndVersionNeedNoDisplayNoBusAndWriteNothing)
{
    struct Case
    {
        QString argument;
        QString expected;
    };
    // --version must print exactly its line; help, long or short, need only mention an option.
    const Case cases[] = {
        {QStringLiteral("--version"),
         QStringLiteral("quillo ") + QStringLiteral(QUILLO_VERSION) + QLatin1Char('\n')},
        {QStringLiteral("--help"), QStringLiteral("--press")},
        {QStringLiteral("-h"), QStringLiteral("--show-settings")},
    };
    for (const Case& c : cases) {
        // A fresh home per argument, so files left by one case cannot be taken for another's.
        QTemporaryDir home;
        const Outcome outcome = runQuillo({c.argument}, bareEnvironment(home));
        EXPECT_EQ(outcome.exitCode, 0) << c.argument.toStdString() << ": " << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.contains(c.expected)) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            EXPECT_FALSE(QFileInfo::exists(home.filePath(QString::fromLatin1(name)))) << name;
    }
}

// Exit code 2 is expected for an unknown option, and the message must name it and point to --help.
TEST(QuilloCommandLineTest, MistypedCommandLineSaysWhatIsWrong)
{
    QTemporaryDir home;
    const Outcome outcome = runQuillo({QStringLiteral("--pres")}, bareEnvironment(home));
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("pres"))) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("quillo --help"))) << outcome.err.toStdString();
}

TEST(QuilloCommandLineTest, RemoteActionWithoutARunningQuilloFailsWithTheReason)
{
    QTemporaryDir home;
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    struct Case
    {
        const char* name;
        QProcessEnvironment env;
        QString reason;
    };
    // Two ways of having no running quillo: a bus where nobody owns the name, and no reachable bus
    // at all.
    const Case cases[] = {
        {"bus without quillo", bus.environment(bareEnvironment(home)),
         QStringLiteral("Quillo is not running")},
        {"no bus at all", bareEnvironment(home), QStringLiteral("no session bus")},
    };
    for (const Case& c : cases) {
        // Both actions must fail with code 1 and the case's reason in either situation.
        for (const QString& action : {QStringLiteral("--press"), QStringLiteral("--quit")}) {
            const Outcome outcome = runQuillo({action}, c.env);
            EXPECT_EQ(outcome.exitCode, 1) << c.name;
            EXPECT_TRUE(outcome.err.contains(c.reason)) << c.name << ": " << outcome.err.toStdString();
        }
    }
}

class QuilloInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipped rather than failed without a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs Xvfb (scripts/desktop-env.sh)";
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(home.isValid());
        // An absent xdotool fails the test instead of skipping it.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        QSettings settings(home.configFile(), QSettings::IniFormat);
        // Written into the home's configuration before any quillo is started.
        settings.setValue(SettingsKeys::onboardingCompleted.key(), true);
    }

    // stop() returns the exit code, which must be 0; the tray is ended with SIGTERM and up to 5 s
    // to go.
    void TearDown() override
    {
        if (quillo.isRunning()) {
            EXPECT_EQ(quillo.stop(), 0);
        }
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(5000);
        }
    }

    QProcessEnvironment environment() const
    {
        // The private bus on top of the home's environment, with English texts.
        QProcessEnvironment env = bus.environment(home.environment());
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    void startQuillo(const QProcessEnvironment& env)
    {
        quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
        // Waits up to 20 s for the started log line; on failure the program's error output is
        // shown.
        ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000))
            << quillo.process.readAllStandardError().toStdString();
        QTest::qWait(300); // its windows are up
    }

    void startTrayer()
    {
        // A tray at the top right; with it the hand-over must show the window "Quillo", without it
        // "Quillo Settings".
        trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                "--height", "24", "--SetDockType", "false"});
        ASSERT_TRUE(trayer.waitForStarted(5000));
        // Time for the tray to come up before quillo starts and looks for it.
        QTest::qWait(500);
    }

    // The visible windows of the running quillo titled `title`.
    int visibleWindows(const QString& title)
    {
        // `::` calls the free function of the same name, not this member.
        return int(::visibleWindows(quillo.process.processId(), title).size());
    }

    bool ownsBusName()
    {
        // A connection of its own on the private bus, not quillo's.
        QDBusConnection connection = bus.connect(QStringLiteral("observer"));
        return connection.interface()->isServiceRegistered(busName);
    }

    // Starts quillo, then a second one, which must leave at once without writing anything and
    // make the first show the window titled `window`.
    void expectHandOverShows(const QString& window)
    {
        startQuillo(environment());
        ASSERT_TRUE(ownsBusName());
        // Counted beforehand, so only a window shown after the hand-over passes the check below.
        const int before = visibleWindows(window);

        // The second copy gets folders of its own: whatever it wrote would show there.
        QTemporaryDir elsewhere;
        QProcessEnvironment env = environment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), elsewhere.filePath(QString::fromLatin1(name)));
        const Outcome second = runQuillo({}, env);
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        // A second on an idle machine; the bound leaves room for a busy one.
        EXPECT_LT(second.milliseconds, 5000) << "the second copy lingered";
        // Printed so the duration shows even when the test passes.
        std::cout << "the second quillo ended after " << second.milliseconds << " ms\n";
        EXPECT_TRUE(isEmptyFolder(elsewhere.path())) << "the second copy wrote files";

        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows(window) > before; }, 5000))
            << "the first quillo showed no window titled " << window.toStdString();
        EXPECT_TRUE(quillo.isRunning());
        // Exactly one started line: the first quillo kept running and did not start over.
        EXPECT_EQ(quillo.reader.lines().filter(LogLine::started).size(), 1);
    }

    PrivateSessionBus bus;
    QuilloHome home;
    RunningProgram quillo;
    QProcess trayer;
};

TEST_F(QuilloInstanceTest, SecondStartShowsTheFirstOnesPanelAndLeavesAtOnce)
{
    startTrayer();
    expectHandOverShows(QStringLiteral("Quillo"));
}

TEST_F(QuilloInstanceTest, SecondStartWithoutATrayShowsTheFirstOnesSettings)
{
    expectHandOverShows(QStringLiteral("Quillo Settings"));
}

TEST_F(QuilloInstanceTest, QuitFromTheCommandLineEndsQuilloCleanly)
{
    startQuillo(environment());
    ASSERT_TRUE(ownsBusName());
    // Same environment, so it reaches the quillo on the private bus.
    const Outcome quit = runQuillo({QStringLiteral("--quit")}, environment());
    EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();
    // --quit returns once the name is free, so the process is on its way out.
    EXPECT_FALSE(ownsBusName());
    ASSERT_TRUE(quillo.process.waitForFinished(20000));
    EXPECT_EQ(quillo.process.exitStatus(), QProcess::NormalExit)
        << quillo.process.readAllStandardError().toStdString();
    EXPECT_EQ(quillo.process.exitCode(), 0);
}

TEST_F(QuilloInstanceTest, WithoutASessionBusALockFileKeepsToOneCopy)
{
    QTemporaryDir runtime;
    QProcessEnvironment env = environment();
    // A bus address with no socket behind it, so the bus cannot be used and the lock file in
    // `runtime` has to keep quillo to one copy.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    startQuillo(env);
    EXPECT_TRUE(QFileInfo::exists(runtime.filePath(busName + QStringLiteral(".lock"))));

    const Outcome second = runQuillo({}, env);
    EXPECT_EQ(second.exitCode, 0);
    // The second copy still exits with 0 but says on stderr why it stopped.
    EXPECT_TRUE(second.err.contains(QStringLiteral("already running"))) << second.err.toStdString();
    EXPECT_TRUE(quillo.isRunning());

    // Once the first has ended, its lock no longer holds anyone back.
    EXPECT_EQ(quillo.stop(), 0);
    RunningProgram next;
    // Same environment, so the same lock path in `runtime`.
    next.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
    EXPECT_TRUE(next.reader.waitFor(LogLine::started, 20000));
    EXPECT_EQ(next.stop(), 0);
}

} // namespace
