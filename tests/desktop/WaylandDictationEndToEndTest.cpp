// The whole dictation on Wayland with every part real: `quillo` on a headless Sway (its windows on
// Qt's wayland platform) and PulseAudio with a scripted synthetic model, push-to-talk through the
// real xdg-desktop-portal (our test desktop presses and releases the shortcut) while espeak-ng
// speaks into the virtual microphone; the text lands on the Wayland clipboard through data-control
// and in a focused Qt window through the virtual keyboard, with the chord of the window's app id,
// and stays on the clipboard, with a notification, when the focus moved away meanwhile.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"
#include "desktop/NotificationServer.h"
#include "desktop/PortalTestBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString phrase = QStringLiteral("Hello from Quillo on Wayland.");

// Sway, the portal on a bus of its own, and `quillo` started on them with the test's model.
class WaylandDictation
{
public:
    QString setUp()
    {
        if (!sway.isReady())
            return QStringLiteral("Sway did not start: ") + sway.log();
        if (!portal.isReady())
            return portal.diagnostics();
        if (!notifications.serve(portal.bus()))
            return QStringLiteral("the notification service could not be registered");
        QString error;
        if (!home.prepare(phrase, QStringLiteral("test"), &error))
            return error;
        speech = home.speak(phrase);
        if (speech.isEmpty())
            return QStringLiteral("espeak-ng failed");

        QProcessEnvironment env = sway.clientEnvironment(home.environment());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), portal.address());
        quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
        if (!quillo.reader.waitFor(QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal"),
                                   30000))
            return QStringLiteral("no portal shortcut:\n") + quillo.reader.lines().join(QLatin1Char('\n'));
        QTest::qWait(300); // its windows are up; a target comes after them and takes the focus
        return {};
    }

    // A paste target window that has the focus, or null.
    std::unique_ptr<RunningProgram> startTarget(const QStringList& arguments = {})
    {
        auto target = std::make_unique<RunningProgram>();
        target->start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), arguments,
                      sway.clientEnvironment());
        if (!target->reader.waitFor(QStringLiteral("READY"), 20000))
            return nullptr;
        return target;
    }

    // Holds the shortcut while the phrase is spoken; `whileRecording` runs once the recording
    // runs. Returns the log line from which this dictation's lines start.
    qsizetype dictate(const std::function<void()>& whileRecording = {})
    {
        const qsizetype from = quillo.reader.lines().size();
        portal.emitSignal(QStringLiteral("Activated"));
        EXPECT_TRUE(quillo.reader.waitFor(QStringLiteral("🎙️ Aufnahme läuft: "), 10000, from)) << log();
        if (whileRecording)
            whileRecording();
        EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
        QTest::qWait(300);
        portal.emitSignal(QStringLiteral("Deactivated"));
        return from;
    }

    QString clipboard()
    {
        QProcess paste;
        paste.setProcessEnvironment(sway.clientEnvironment());
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        paste.waitForFinished(20000);
        return QString::fromUtf8(paste.readAllStandardOutput());
    }

    std::string log() { return quillo.reader.lines().join('\n').toStdString(); }

    HeadlessSway sway;
    PortalTestBus portal{QStringLiteral("bind")};
    NotificationServer notifications;
    QuilloHome home;
    QString speech;
    RunningProgram quillo;
};

TEST(WaylandDictationEndToEndTest, PortalShortcutDictatesIntoTheFocusedWaylandWindow)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    WaylandDictation desktop;
    const QString problem = desktop.setUp();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const auto platform = desktop.quillo.reader.waitFor(QStringLiteral("🖥️ Wayland-Sitzung: "), 100);
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->toStdString(),
              "🖥️ Wayland-Sitzung: Hotkey über GlobalShortcuts-Portal v1, Zwischenablage über "
              "Wayland data-control v2 → Qt, Einfügen über virtuelle Tastatur")
        << desktop.log();
    // Sway lists its windows: the paste goes only into the window the dictation began in.
    EXPECT_TRUE(desktop.quillo.reader.contains(QStringLiteral(
        "🪟 Fokussiertes Fenster über wlr-foreign-toplevel: Einfügetaste nach App-ID, Einfügen "
        "nur ins Fenster des Diktatbeginns")))
        << desktop.log();

    const std::unique_ptr<RunningProgram> target = desktop.startTarget();
    ASSERT_TRUE(target) << "the paste target never got the focus";
    const qsizetype from = desktop.dictate();
    ASSERT_TRUE(desktop.quillo.reader.waitFor(LogLine::transcription, 60000, from)) << desktop.log();
    EXPECT_TRUE(desktop.quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
    const auto typed = target->reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(typed) << target->reader.lines().join('\n').toStdString() << desktop.log();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    EXPECT_EQ(desktop.clipboard().toStdString(), phrase.toStdString());

    target->process.write("quit\n");
    target->stop();
    EXPECT_EQ(desktop.quillo.stop(), 0) << "quillo did not end cleanly";
}

// A terminal known by its app id gets its own chord; a dictation whose window lost the focus
// before the paste types nothing into the window that has it now.
TEST(WaylandDictationEndToEndTest, ChordByAppIdAndNoPasteAfterTheFocusMoved)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    WaylandDictation desktop;
    const QString problem = desktop.setUp();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    // foot pastes on Ctrl+Shift+V only.
    const std::unique_ptr<RunningProgram> terminal =
        desktop.startTarget({QStringLiteral("--class"), QStringLiteral("foot"), QStringLiteral("--paste-on"),
                             QStringLiteral("ctrl+shift+v")});
    ASSERT_TRUE(terminal) << "the terminal never got the focus";
    qsizetype from = desktop.dictate();
    ASSERT_TRUE(desktop.quillo.reader.waitFor(QStringLiteral("⌨️ Paste-Event gesendet"), 60000, from))
        << desktop.log();
    EXPECT_TRUE(desktop.quillo.reader.contains(
        QStringLiteral("⌨️ Einfügen mit Ctrl+Shift+V (Fensterklasse foot)")))
        << desktop.log();
    const auto typed = terminal->reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(typed) << terminal->reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    EXPECT_TRUE(terminal->reader.contains(QStringLiteral("PASTED ctrl+shift+v")));

    // The next dictation begins in the terminal; another window takes the focus meanwhile.
    std::unique_ptr<RunningProgram> other;
    from = desktop.dictate([&] {
        other = desktop.startTarget({QStringLiteral("--class"), QStringLiteral("org.example.Other")});
    });
    ASSERT_TRUE(other) << "the other window never got the focus";
    ASSERT_TRUE(desktop.quillo.reader.waitFor(
        QStringLiteral("⚠️ Fokus hat gewechselt - Text bleibt in der Zwischenablage"), 60000, from))
        << desktop.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.notifications.shown.isEmpty(); }, 5000));
    EXPECT_TRUE(desktop.notifications.shown.last().body.contains(QStringLiteral("Quillo paste target")))
        << desktop.notifications.shown.last().body.toStdString();
    EXPECT_TRUE(desktop.notifications.shown.last().body.contains(QStringLiteral("Ctrl+Shift+V")))
        << desktop.notifications.shown.last().body.toStdString();
    // Spaced for the terminal it was meant for, where the user can paste it by hand.
    EXPECT_EQ(desktop.clipboard().toStdString(), (QLatin1Char(' ') + phrase).toStdString());
    QTest::qWait(300);
    EXPECT_FALSE(other->reader.containsPrefix(QStringLiteral("TEXT "))) << "pasted into the other window";
    EXPECT_FALSE(other->reader.containsPrefix(QStringLiteral("KEY +")));

    for (RunningProgram* window : {terminal.get(), other.get()}) {
        window->process.write("quit\n");
        window->stop();
    }
    EXPECT_EQ(desktop.quillo.stop(), 0) << "quillo did not end cleanly";
}

} // namespace
