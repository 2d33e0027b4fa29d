// The D-Bus object on a private bus: another connection calls its methods, reads `State` and
// follows its signals, as a script or another program would.
#include "app/RemoteControl.h"
#include "app/AppIdentity.h"
#include "dictation/CycleErrors.h"
#include "dictation/RecordingState.h"
#include "support/DBusSignalRecorder.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exports a RemoteControl on one connection of a private bus and calls it from a second
// connection, so every message really crosses the bus. Each action only appends its method name to
// the journal.
class RemoteControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        // Two connections to the same bus: the object lives on server, and the test talks through
        // client.
        server = bus.connect(QStringLiteral("server"));
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(client.isConnected());

        // Each action records the name of the method that triggered it, so both order and count
        // can be compared with the calls made.
        const auto record = [this](const char* method) {
            return [this, method] { journal << QString::fromLatin1(method); };
        };
        RemoteControl::Actions actions{
            .activate = record("Activate"),
            .press = record("Press"),
            .release = record("Release"),
            .toggle = record("Toggle"),
            .cancel = record("Cancel"),
            .pasteLast = record("PasteLast"),
            .showSettings = record("ShowSettings"),
            .showHistory = record("ShowHistory"),
            .quit = record("Quit"),
        };
        remote = std::make_unique<RemoteControl>(std::move(actions));
        // The object reads State from this RecordingState, which the tests drive directly.
        remote->setRecordingState(&state);
        ASSERT_TRUE(remote->exportOn(server));
        // Owning the well-known name lets client address the object by AppIdentity::id.
        ASSERT_TRUE(server.registerService(AppIdentity::id));

        // Both recorders subscribe before any test changes the state, so no signal can be missed.
        client.connect(AppIdentity::id, AppIdentity::objectPath,
                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                       &changes, SLOT(record(QDBusMessage)));
        client.connect(AppIdentity::id, AppIdentity::objectPath, AppIdentity::interfaceName,
                       QStringLiteral("Transcribed"), &texts, SLOT(record(QDBusMessage)));
    }

    // Builds a raw method call, so any interface and method name can be sent, including names the
    // object does not have.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage request =
            QDBusMessage::createMethodCall(AppIdentity::id, AppIdentity::objectPath, interface, method);
        request.setArguments(arguments);
        // Asynchronously, so this thread's event loop keeps serving the object while it waits.
        QDBusPendingCall pending = client.asyncCall(request);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 5000);
        return pending.reply();
    }

    // Reads State through the standard Properties.Get, as an outside program would. An error reply
    // becomes readable text that the comparison then shows.
    QString stateProperty()
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {AppIdentity::interfaceName, QStringLiteral("State")});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + reply.errorMessage();
        // Get wraps the value in a D-Bus variant, so it is unwrapped twice before it becomes a
        // string.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    // The `State` values announced through PropertiesChanged so far.
    QStringList announcedStates()
    {
        QStringList states;
        for (const QDBusMessage& message : std::as_const(changes.messages)) {
            // Skips changes of other interfaces; PropertiesChanged carries the interface name
            // first and the map of changed values second.
            if (message.arguments().value(0).toString() != AppIdentity::interfaceName)
                continue;
            const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
            // A change without State appends an empty string, which would show up in the joined
            // comparison.
            states << changed.value(QStringLiteral("State")).toString();
        }
        return states;
    }

    QStringList transcribedTexts()
    {
        QStringList result;
        // Transcribed carries the text as its first argument.
        for (const QDBusMessage& message : std::as_const(texts.messages))
            result << message.arguments().value(0).toString();
        return result;
    }

    PrivateSessionBus bus;
    // Placeholders with an empty name, replaced in SetUp once the bus is running.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
    RecordingState state;
    std::unique_ptr<RemoteControl> remote;
    QStringList journal;
    DBusSignalRecorder changes;
    DBusSignalRecorder texts;
};

TEST_F(RemoteControlTest, EveryMethodRunsItsActionAfterReplying)
{
    const QStringList methods{"Activate",  "Press",        "Release",     "Toggle", "Cancel",
                              "PasteLast", "ShowSettings", "ShowHistory", "Quit"};
    for (const QString& method : methods) {
        // Each call must get a normal reply, not an error.
        const QDBusMessage reply = call(AppIdentity::interfaceName, method);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
    }
    // The actions run after the reply, so the journal is awaited as a whole instead of being
    // checked right after each call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.size() == methods.size(); }, 5000));
    // Joined into strings so a mismatch prints readable names; the order must equal the order of
    // the calls.
    EXPECT_EQ(journal.join(' ').toStdString(), methods.join(' ').toStdString());
}

TEST_F(RemoteControlTest, UnknownMethodIsAnErrorAndRunsNothing)
{
    // Record is not among the exported methods, so the bus answers with an error.
    const QDBusMessage reply = call(AppIdentity::interfaceName, QStringLiteral("Record"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    // Gives any action that would run after the reply time to appear before checking that the
    // journal is still empty.
    QTest::qWait(100);
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(RemoteControlTest, StateFollowsTheDictationAndEveryChangeIsAnnounced)
{
    // A fresh state reads as idle.
    EXPECT_EQ(stateProperty(), QStringLiteral("idle"));

    state.startRecording();
    EXPECT_EQ(stateProperty(), QStringLiteral("recording"));
    state.stopRecording();
    EXPECT_EQ(stateProperty(), QStringLiteral("transcribing"));
    state.addTranscription(QStringLiteral("Hello there."));
    EXPECT_EQ(stateProperty(), QStringLiteral("idle"));
    // A failed recording goes back to idle as well.
    state.startRecording();
    EXPECT_EQ(stateProperty(), QStringLiteral("recording"));
    // An error during recording returns to idle without passing through transcribing.
    state.setError(CycleErrors::noAudio());
    EXPECT_EQ(stateProperty(), QStringLiteral("idle"));

    // Signals arrive asynchronously, so at least five are awaited before the full list is
    // compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return announcedStates().size() >= 5; }, 5000));
    // Each change once, without the idle the state passes through between recording and
    // transcribing.
    EXPECT_EQ(announcedStates().join(' ').toStdString(), "recording transcribing idle recording idle");
}

TEST_F(RemoteControlTest, EachFinishedDictationIsSentOnceEvenWithTheSameText)
{
    // Two identical texts must each produce a Transcribed signal: one signal is sent per finished
    // dictation, not per change of text.
    for (int i = 0; i < 2; ++i) {
        state.startRecording();
        state.stopRecording();
        state.addTranscription(QStringLiteral("Same words."));
    }
    // Nothing recognised: no text to send.
    state.startRecording();
    state.stopRecording();
    // An empty transcription ends the cycle but must send no text.
    state.addTranscription(QString());
    // Deleting a recent item is no dictation.
    state.removeTranscription(state.transcriptionHistory().first().id);

    EXPECT_TRUE(QTest::qWaitFor([&] { return transcribedTexts().size() >= 2; }, 5000));
    // An extra wait, so a third signal from the empty result or from the removal would reach the
    // comparison.
    QTest::qWait(200);
    EXPECT_EQ(transcribedTexts().join('|').toStdString(), "Same words.|Same words.");
}

// A session bus whose policy admits other users (as some multi-seat and container set-ups have):
// another user follows everything Quillo's name sends, and sees neither the dictated text nor when
// the user dictates; this user's own programs still get both.
TEST(RemoteControlSharedBusTest, AnotherUserSeesNoDictationOnASharedBus)
{
    // Running a monitor as another uid needs root to switch users; without the tools the test is
    // skipped rather than failed.
    if (::getuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        GTEST_SKIP() << "needs root (to run a process as nobody), setpriv and gdbus";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The other user needs to traverse the directory to reach the socket inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString socket = dir.filePath(QStringLiteral("bus"));
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The standard session policy, and every user may connect.
        file.write(
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(socket)
                .toUtf8());
    }
    PrivateSessionBus bus(config);
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    // Opens the socket to every user once the daemon has created it.
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);

    RecordingState state;
    // Empty actions: only the signals and State matter here, and no method is called.
    RemoteControl remote(RemoteControl::Actions{});
    remote.setRecordingState(&state);
    QDBusConnection server = bus.connect(QStringLiteral("server"));
    ASSERT_TRUE(remote.exportOn(server));
    ASSERT_TRUE(server.registerService(AppIdentity::id));

    // Each follows every signal of Quillo's name, as `gdbus monitor` does.
    const QStringList monitor{QStringLiteral("monitor"), QStringLiteral("--address"), bus.address(),
                              QStringLiteral("--dest"), AppIdentity::id};
    // The other user's monitor runs gdbus under a switched uid and gid with no supplementary
    // groups, so the bus sees a different user.
    QProcess otherUser;
    otherUser.setProcessChannelMode(QProcess::MergedChannels);
    otherUser.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("gdbus")} +
                        monitor);
    // And one that tries to read everything on the bus (dbus-monitor: a monitor, else eavesdropping).
    QProcess eavesdropper;
    eavesdropper.setProcessChannelMode(QProcess::MergedChannels);
    // Started only when dbus-monitor exists; otherwise eavesdropped stays empty.
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        eavesdropper.start(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("dbus-monitor"),
                            QStringLiteral("--address"), bus.address()});
    QProcess thisUser;
    thisUser.setProcessChannelMode(QProcess::MergedChannels);
    // The same monitor run as this user, which must see everything.
    thisUser.start(QStringLiteral("gdbus"), monitor);
    QByteArray otherSaw, thisSaw, eavesdropped;
    const auto collect = [&] {
        otherSaw += otherUser.readAll();
        thisSaw += thisUser.readAll();
        eavesdropped += eavesdropper.readAll();
    };
    // Both are connected and would see a broadcast of the name.
    const auto probeSeen = [&] {
        // A plain broadcast on the object's path that carries no dictation data. Once both
        // monitors show it, both are known to be listening, so any later absence in otherSaw means
        // the message was withheld, not late.
        server.send(QDBusMessage::createSignal(AppIdentity::objectPath, AppIdentity::interfaceName,
                                               QStringLiteral("Probe")));
        QTest::qWait(100);
        collect();
        return otherSaw.contains("Probe") && thisSaw.contains("Probe");
    };
    // Repeats the probe for up to 20 s, since the monitors connect some time after their processes
    // start.
    ASSERT_TRUE(QTest::qWaitFor(probeSeen, 20000))
        << "other user: " << otherSaw.toStdString() << "\nthis user: " << thisSaw.toStdString();

    state.startRecording();
    QTest::qWait(50);
    state.stopRecording();
    QTest::qWait(50);
    state.addTranscription(QStringLiteral("Geheimer Text"));
    // This user must see both the text and the return to idle before the other monitors are
    // checked.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            collect();
            return thisSaw.contains("Geheimer Text") && thisSaw.contains("'idle'");
        },
        10000))
        << thisSaw.toStdString();
    EXPECT_TRUE(thisSaw.contains("'recording'")) << thisSaw.toStdString();
    // Extra time after this user saw everything, so anything sent to the other monitors would have
    // arrived before the checks.
    QTest::qWait(300);
    collect();
    // The other user must see neither the text nor the Transcribed signal, nor any
    // PropertiesChanged that would show when the user dictates.
    EXPECT_FALSE(otherSaw.contains("Geheimer")) << otherSaw.toStdString();
    EXPECT_FALSE(otherSaw.contains("Transcribed")) << otherSaw.toStdString();
    EXPECT_FALSE(otherSaw.contains("PropertiesChanged")) << otherSaw.toStdString();
    EXPECT_FALSE(eavesdropped.contains("Geheimer")) << eavesdropped.toStdString();

    // The monitors run until killed, so each one is stopped and awaited here.
    eavesdropper.kill();
    eavesdropper.waitForFinished(5000);
    otherUser.kill();
    thisUser.kill();
    otherUser.waitForFinished(5000);
    thisUser.waitForFinished(5000);
}

} // namespace
