// The whole dictation on Wayland with every part real: `quillo` on a headless Sway (its windows on
// Qt's wayland platform) and PulseAudio with a scripted synthetic model, push-to-talk through the
// real xdg-desktop-portal (our test desktop presses and releases the shortcut) while espeak-ng
// speaks into the virtual microphone; the text lands on the Wayland clipboard through data-control
// and in a focused Qt window through the virtual keyboard.
#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"
#include "desktop/PortalTestBus.h"

#include <gtest/gtest.h>

namespace {

const QString phrase = QStringLiteral("Hello from Quillo on Wayland.");

TEST(WaylandDictationEndToEndTest, PortalShortcutDictatesIntoTheFocusedWaylandWindow)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
    HeadlessSway sway;
    ASSERT_TRUE(sway.isReady()) << sway.log().toStdString();
    PortalTestBus portal(QStringLiteral("bind"));
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();

    QuilloHome home;
    QString error;
    ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
    const QString speech = home.path(QStringLiteral("say.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
                        {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-w"), speech, phrase}));

    QProcessEnvironment env = sway.clientEnvironment(home.environment());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), portal.address());
    RunningProgram quillo;
    quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
    ASSERT_TRUE(
        quillo.reader.waitFor(QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal"), 30000))
        << quillo.reader.lines().join('\n').toStdString();
    const auto platform = quillo.reader.waitFor(QStringLiteral("🖥️ Wayland-Sitzung: "), 100);
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->toStdString(),
              "🖥️ Wayland-Sitzung: Hotkey über GlobalShortcuts-Portal v1, Zwischenablage über "
              "Wayland data-control v2 → Qt, Einfügen über virtuelle Tastatur")
        << quillo.reader.lines().join('\n').toStdString();
    // Sway lists its windows: the paste goes only into the window the dictation began in.
    EXPECT_TRUE(
        quillo.reader.contains(QStringLiteral("🪟 Fokussiertes Fenster über wlr-foreign-toplevel: "
                                              "Einfügetaste nach App-ID, Einfügen nur ins Fenster des "
                                              "Diktatbeginns")))
        << quillo.reader.lines().join('\n').toStdString();
    QTest::qWait(300); // its windows are up; the target comes after them and takes the focus

    RunningProgram target;
    target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {},
                 sway.clientEnvironment());
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"), 20000))
        << "the paste target never got the focus";

    const qsizetype from = quillo.reader.lines().size();
    portal.emitSignal(QStringLiteral("Activated"));
    ASSERT_TRUE(quillo.reader.waitFor(QStringLiteral("🎙️ Aufnahme läuft: "), 10000, from))
        << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    QTest::qWait(300);
    portal.emitSignal(QStringLiteral("Deactivated"));

    ASSERT_TRUE(quillo.reader.waitFor(QStringLiteral("✅ Transkription: "), 60000, from))
        << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(quillo.reader.contains(QStringLiteral("✅ Transkription: ") + phrase));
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
