// Push-to-talk driven from other processes: the real quillo on Xvfb, PulseAudio and a bus of the
// test's own, `quillo --press`/`--release`/`--toggle` run as a desktop's shortcut would run them,
// espeak-ng speaking into the virtual microphone and a separate window taking the paste.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "support/DBusSignalRecorder.h"
#include "support/PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The phrase espeak-ng speaks into the microphone and every test expects back word for word; its
// 42 characters are what LogLine::length is built from in the transcription and paste-again
// checks.
const QString phrase = QStringLiteral("Quillo takes orders from the command line.");
// The name is used twice: once as the service quillo is reached under on the private bus, and once
// as the interface of the Transcribed signal that SetUp listens for.
const QString busName = QStringLiteral("org.quillo.Quillo");
const QString objectPath = QStringLiteral("/org/quillo/Quillo");

// gtest builds a new fixture for each test, so each test gets its own dbus-daemon, quillo home,
// quillo process and paste target, and no recording, history entry or recorded signal carries over
// between tests.
class RemoteDictationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without Xvfb or PulseAudio the test is skipped rather than failed.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs Xvfb and PulseAudio (scripts/desktop-env.sh)";
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(home.isValid());
        QString error;
        ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
        // speech holds what home.speak returns for the phrase, and dictate plays it later; an
        // empty result means espeak-ng produced nothing.
        speech = home.speak(phrase);
        ASSERT_FALSE(speech.isEmpty()) << "espeak-ng failed";

        // The observer subscribes before quillo starts, so even the first PropertiesChanged and
        // Transcribed signals after launch land in the recorders.
        observer = bus.connect(QStringLiteral("observer"));
        observer.connect(busName, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), &stateChanges, SLOT(record(QDBusMessage)));
        observer.connect(busName, objectPath, busName, QStringLiteral("Transcribed"), &transcribed,
                         SLOT(record(QDBusMessage)));

        // quillo runs with the bus's variables laid over the home's, so it registers on the
        // private bus and keeps its files in the test home.
        quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, environment());
        ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000))
            << quillo.process.readAllStandardError().toStdString();
        QTest::qWait(300);
        // After quillo: without a tray its panel opens as a window, and the target must have the focus.
        QProcessEnvironment targetEnv = QProcessEnvironment::systemEnvironment();
        // The target is forced onto the xcb platform so its window opens on the same X display the
        // paste goes to.
        targetEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {}, targetEnv);
        // Each test needs the target to hold the focus, because a dictation pastes into whichever
        // window has it.
        ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"))) << "the paste target never got the focus";
    }

    void TearDown() override
    {
        // A test may already have quit quillo, as QuitWhileTranscribingEndsCleanly does; in that
        // case there is no clean-exit check.
        if (quillo.isRunning()) {
            EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
        }
        // quit is written to the target's standard input before stop is called.
        target.process.write("quit\n");
        target.stop();
    }

    // quillo and every command share this environment, so a command reaches the same bus and the
    // same home as the running quillo.
    QProcessEnvironment environment() const { return bus.environment(home.environment()); }

    // `quillo ACTION` as a shortcut would run it; its exit code.
    int command(const QString& action)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(binaryPath(QStringLiteral("src/app/quillo")), {action});
        // A command still running after 30 seconds counts as -1, and its stderr is not read.
        if (!process.waitForFinished(30000))
            return -1;
        const QByteArray errors = process.readAllStandardError();
        // Any output on stderr fails the test even when the exit code is 0.
        EXPECT_TRUE(errors.isEmpty()) << action.toStdString() << ": " << errors.constData();
        // A crash also yields -1, so a timeout and a crash both fail the callers' EXPECT_EQ(...,
        // 0).
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Starts the recording with `start`, plays the phrase into the microphone, ends it with
    // `stop`. Returns the recording's file name.
    QString dictate(const QString& start, const QString& stop)
    {
        // Lines logged earlier are skipped, so a recordingRuns line left over from an earlier
        // dictation cannot satisfy the wait.
        const qsizetype from = quillo.reader.lines().size();
        EXPECT_EQ(command(start), 0);
        // waitFor hands back the matching log line, or an empty optional after 10 seconds; in that
        // case dictate returns an empty name, which the callers assert against.
        const auto running = quillo.reader.waitFor(LogLine::recordingRuns, 10000, from);
        if (!running)
            return QString();
        // The speech file is played into vmic_sink, which feeds the virtual microphone quillo
        // records from.
        EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
        // The pause lets the end of the phrase reach the recording before the stop command cuts it
        // off.
        QTest::qWait(300);
        EXPECT_EQ(command(stop), 0);
        // The log line is the recordingRuns prefix followed by the recording's file name, so
        // removing the prefix's length leaves just the name.
        return running->mid(LogLine::recordingRuns.size());
    }

    // The text reached the target window, the history and the bus; the recording is gone.
    void expectDelivered(const QString& recording)
    {
        // The 60 seconds cover transcribing and pasting; the target reports each change as a line
        // starting with "TEXT ".
        const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 60000);
        ASSERT_TRUE(typed) << quillo.reader.lines().join('\n').toStdString();
        // The check needs a space and then the phrase at the end, so it passes for "TEXT "
        // followed by the phrase, and for the phrase after earlier text.
        EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
        EXPECT_TRUE(quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
        // Once the text is delivered, the recording file must be gone from the recording
        // directory.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(QDir(home.recordingDir()).filePath(recording)); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return home.historyContains(phrase); }, 5000));

        // The test first waits for the signal to arrive, then requires exactly one, so a duplicate
        // Transcribed signal fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !transcribed.messages.isEmpty(); }, 5000));
        ASSERT_EQ(transcribed.messages.size(), 1);
        EXPECT_EQ(transcribed.messages.first().arguments().value(0).toString(), phrase);
        // The test waits for idle to be announced last, then compares the whole sequence, so a
        // repeated or missing state fails.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return announcedStates().endsWith(QStringLiteral("idle")); }, 5000));
        EXPECT_EQ(announcedStates().join(QLatin1Char(' ')).toStdString(), "recording transcribing idle");
    }

    QStringList announcedStates()
    {
        QStringList states;
        // In a PropertiesChanged signal, argument 1 is the map of changed properties; a change
        // without State adds an empty string, and that empty string would show up in the joined
        // sequence.
        for (const QDBusMessage& message : std::as_const(stateChanges.messages))
            states << qdbus_cast<QVariantMap>(message.arguments().value(1))
                          .value(QStringLiteral("State"))
                          .toString();
        return states;
    }

    PrivateSessionBus bus;
    // The connection starts out unconnected, with an empty name, until SetUp replaces it with a
    // connection to the private bus.
    QDBusConnection observer{QString()};
    DBusSignalRecorder stateChanges;
    DBusSignalRecorder transcribed;
    QuilloHome home;
    RunningProgram quillo;
    RunningProgram target;
    QString speech;
};

TEST_F(RemoteDictationTest, PressAndReleaseFromAnotherProcessDictate)
{
    const QString recording = dictate(QStringLiteral("--press"), QStringLiteral("--release"));
    ASSERT_FALSE(recording.isEmpty()) << quillo.reader.lines().join('\n').toStdString();
    expectDelivered(recording);
}

// The newest dictation pasted again from another process (a shortcut, a script): the same text once
// more into the focused window, spaced after the first, and no new history entry.
TEST_F(RemoteDictationTest, PasteLastPastesTheNewestDictationAgain)
{
    const QString recording = dictate(QStringLiteral("--press"), QStringLiteral("--release"));
    ASSERT_FALSE(recording.isEmpty()) << quillo.reader.lines().join('\n').toStdString();
    // Waiting for the first paste and the history entry makes sure a newest dictation exists
    // before --paste-last asks for it.
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("TEXT "), 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.historyContains(phrase); }, 5000));

    // Only target lines after this point count, so the first paste's line cannot match.
    const qsizetype from = target.reader.lines().size();
    EXPECT_EQ(command(QStringLiteral("--paste-last")), 0);
    const auto again = target.reader.waitFor(QStringLiteral("TEXT "), 20000, from);
    ASSERT_TRUE(again) << target.reader.lines().join('\n').toStdString();
    // The target's line carries the window's whole text: after two pastes it is "TEXT " plus the
    // phrase, a space, and the phrase again.
    EXPECT_TRUE(again->endsWith(QLatin1Char(' ') + phrase + QLatin1Char(' ') + phrase)) << again->toStdString();
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::pastedAgain + LogLine::length(int(phrase.size())), 5000));
}

TEST_F(RemoteDictationTest, ToggleTwiceDictates)
{
    const QString recording = dictate(QStringLiteral("--toggle"), QStringLiteral("--toggle"));
    ASSERT_FALSE(recording.isEmpty()) << quillo.reader.lines().join('\n').toStdString();
    expectDelivered(recording);
}

TEST_F(RemoteDictationTest, RepeatedPressesAreOneDictationAsAHeldKeyIs)
{
    // A compositor without --no-repeat sends the press again and again while the key is held.
    const qsizetype from = quillo.reader.lines().size();
    // Three presses in a row, as a held key repeats; only one recording may start.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(command(QStringLiteral("--press")), 0);
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, from));
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    EXPECT_EQ(command(QStringLiteral("--release")), 0);
    // A second release with no recording running must still exit with 0.
    EXPECT_EQ(command(QStringLiteral("--release")), 0);
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("TEXT "), 60000))
        << quillo.reader.lines().join('\n').toStdString();
    // The half second gives a stray second start or stop time to be logged before the lines are
    // counted.
    QTest::qWait(500);
    const QStringList lines = quillo.reader.lines().mid(from);
    EXPECT_EQ(lines.filter(LogLine::recordingStarts).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(LogLine::recordingStops).size(), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(quillo.reader.containsPrefix(QStringLiteral("⚠️ Aufnahme läuft bereits")));
}

TEST_F(RemoteDictationTest, CancelLeavesNoHistoryEntryAndNoAudioFile)
{
    const qsizetype from = quillo.reader.lines().size();
    ASSERT_EQ(command(QStringLiteral("--press")), 0);
    const auto running = quillo.reader.waitFor(LogLine::recordingRuns, 10000, from);
    ASSERT_TRUE(running) << quillo.reader.lines().join('\n').toStdString();
    // The full path is built before the cancel, so the test can check afterwards that this exact
    // file is deleted.
    const QString recording = QDir(home.recordingDir()).filePath(running->mid(LogLine::recordingRuns.size()));
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    EXPECT_EQ(command(QStringLiteral("--cancel")), 0);
    EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("⏹️ Aufnahme abgebrochen"), 10000, from));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(recording); }, 5000))
        << "the audio is still there";
    // The shortcut's release comes after the cancel and finds nothing to stop.
    EXPECT_EQ(command(QStringLiteral("--release")), 0);
    // The second gives any transcription the late release might start time to be logged before the
    // checks.
    QTest::qWait(1000);

    const QStringList lines = quillo.reader.lines().mid(from);
    EXPECT_TRUE(lines.filter(QStringLiteral("🔄 Starte Transkription")).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_FALSE(target.reader.containsPrefix(QStringLiteral("TEXT ")));
    // No .wav file may be left in the directory at all, not just the cancelled recording.
    EXPECT_TRUE(QDir(home.recordingDir()).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
    EXPECT_FALSE(home.historyContains(phrase));
    EXPECT_TRUE(transcribed.messages.isEmpty());
    // The announced states go straight from recording to idle, with no transcribing in between.
    EXPECT_EQ(announcedStates().join(QLatin1Char(' ')).toStdString(), "recording idle");

    // The next toggle is a new dictation, not the end of the cancelled one.
    const qsizetype next = quillo.reader.lines().size();
    EXPECT_EQ(command(QStringLiteral("--toggle")), 0);
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns, 10000, next))
        << quillo.reader.lines().mid(next).join('\n').toStdString();
    // Cancelling again ends the test without a transcription running.
    EXPECT_EQ(command(QStringLiteral("--cancel")), 0);
    EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("⏹️ Aufnahme abgebrochen"), 10000, next));
}

// Someone empties the settings file while Quillo runs (an editor, a sync tool, a full disk): the
// next dictation's save writes every setting back.
TEST_F(RemoteDictationTest, EmptyingTheSettingsFileWhileRunningKeepsEverySetting)
{
    // Every stored key is taken as a snapshot while the file is still intact.
    QVariantMap before;
    {
        QSettings stored(home.configFile(), QSettings::IniFormat);
        for (const QString& key : stored.allKeys())
            before.insert(key, stored.value(key));
    }
    ASSERT_FALSE(before.isEmpty());
    // The file is cut to zero bytes while quillo keeps running.
    ASSERT_TRUE(QFile::resize(home.configFile(), 0));

    const QString recording = dictate(QStringLiteral("--toggle"), QStringLiteral("--toggle"));
    ASSERT_FALSE(recording.isEmpty());
    expectDelivered(recording);
    QSettings stored(home.configFile(), QSettings::IniFormat);
    for (auto it = before.begin(); it != before.end(); ++it) {
        // The history key is skipped, because the dictation itself changes it.
        if (it.key() != SettingsKeys::transcriptionHistory.key()) {
            EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

TEST_F(RemoteDictationTest, QuitWhileTranscribingEndsCleanly)
{
    const qsizetype from = quillo.reader.lines().size();
    ASSERT_FALSE(dictate(QStringLiteral("--press"), QStringLiteral("--release")).isEmpty());
    // The quit is sent only after transcription has started, so it arrives in the middle of
    // transcribing.
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::transcriptionStarts, 20000, from));
    EXPECT_EQ(command(QStringLiteral("--quit")), 0);
    // The wait allows up to 60 seconds for the transcription under way to end and quillo to exit.
    ASSERT_TRUE(quillo.process.waitForFinished(60000));
    EXPECT_EQ(quillo.process.exitStatus(), QProcess::NormalExit)
        << quillo.process.readAllStandardError().toStdString();
    EXPECT_EQ(quillo.process.exitCode(), 0);
}

} // namespace
