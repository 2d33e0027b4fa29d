// Push-to-talk through the real xdg-desktop-portal with a test desktop behind it: the request
// sequence, press and release driving the hotkey's start and stop, a refused or partial bind, a
// missing interface, and the limit for a release that never comes.
#include "platform/linux/portal/GlobalShortcutsPortal.h"
#include "app/GlobalHotkey.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "platform/linux/portal/PortalKeyboardHook.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include "desktop/PortalTestBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Fixture that builds a test desktop bus and a real GlobalHotkey on each start(). Each action the
// hotkey fires is appended to requests as one letter, so a test checks the whole action history as
// a single string such as "SESE".
class GlobalShortcutsPortalTest : public ::testing::Test
{
protected:
    // The mode picks how the test desktop answers the portal requests. releaseLimit reaches
    // GlobalHotkey as the longest a press may go without a release; the limit test passes 600 ms.
    void start(const QString& mode,
               std::chrono::milliseconds releaseLimit = GlobalHotkey::defaultReleaseLimit)
    {
        portal = std::make_unique<PortalTestBus>(mode);
        ASSERT_TRUE(portal->isReady()) << portal->diagnostics().toStdString();
        // With the default configuration the shortcut asked for in CreateSession is ALT+space,
        // which the first test checks.
        settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
        hook = std::make_shared<PortalKeyboardHook>(portal->bus());
        // The three Actions append S, E and C in the order Actions takes them, so S marks a
        // started dictation and E an ended one.
        hotkey = std::make_unique<GlobalHotkey>(hook, settings, status, recording,
                                                GlobalHotkey::Actions{[this] { requests += 'S'; },
                                                                      [this] { requests += 'E'; },
                                                                      [this] { requests += 'C'; }},
                                                std::make_shared<FakeNotifications>(), releaseLimit);
        // Binding runs asynchronously after install(), so tests wait for the bound or failed
        // signal before sending presses.
        hotkey->install();
    }

    // Waits up to 10 s for the expected string, then 100 ms more so a surplus action, such as a
    // second S from a repeated press, can still arrive. The result is read only after that pause,
    // so an early match followed by an extra letter fails.
    bool requestsBecome(const std::string& expected)
    {
        (void)QTest::qWaitFor([&] { return requests == expected; }, 10000);
        QTest::qWait(100); // nothing further may follow
        return requests == expected;
    }

    // Uninstalls while hook and bus still exist, then drops hotkey, hook and bus in that order.
    // Every pointer ends up null, so the loop tests can call TearDown() after each row and gtest
    // can call it once more at the end.
    void TearDown() override
    {
        if (hotkey)
            hotkey->uninstall();
        hotkey.reset();
        hook.reset();
        portal.reset();
    }

    Settings settings;
    HotkeyStatus status;
    HotkeyRecording recording;
    std::unique_ptr<PortalTestBus> portal;
    std::shared_ptr<PortalKeyboardHook> hook;
    std::unique_ptr<GlobalHotkey> hotkey;
    // Letters of the fired actions in firing order; it is never cleared between rows.
    std::string requests;
};

} // namespace

// In "bind" mode the desktop has no shortcut yet, so the full three-call sequence is expected.
TEST_F(GlobalShortcutsPortalTest, BindsOnceListedMissingAndPressAndReleaseRecord)
{
    LogCapture log;
    start(QStringLiteral("bind"));
    // The mode is Grabbing right after install, before the bind has finished.
    EXPECT_EQ(hotkey->mode(), KeyboardHook::Mode::Grabbing);
    QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
    ASSERT_TRUE(bound.wait(20000)) << portal->diagnostics().toStdString();
    EXPECT_EQ(bound.first().first().toString(), QStringLiteral("Ctrl+Alt+Space"));

    // The exact order matters here. BindShortcuts is sent only because ListShortcuts came back
    // without the shortcut.
    EXPECT_EQ(portal->callNames(),
              QStringList({QStringLiteral("CreateSession"), QStringLiteral("ListShortcuts"),
                           QStringLiteral("BindShortcuts")}));
    const QJsonObject create = portal->calls().first();
    // The shortcut rides along in CreateSession, under the same session token every run.
    EXPECT_TRUE(
        create.value(QStringLiteral("session")).toString().endsWith(QStringLiteral("/quillo_push_to_talk")));
    EXPECT_EQ(create.value(QStringLiteral("shortcuts")).toVariant().toStringList(),
              QStringList({QStringLiteral("push-to-talk")}));
    EXPECT_EQ(create.value(QStringLiteral("triggers")).toVariant().toStringList(),
              QStringList({QStringLiteral("ALT+space")}));
    EXPECT_TRUE(log.contains(
        QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal: Ctrl+Alt+Space")));

    // emitSignal makes the test desktop send the shortcut's press or release to the session.
    portal->emitSignal(QStringLiteral("Activated"));
    ASSERT_TRUE(requestsBecome("S"));
    // The desktop repeats nothing, but a second press while held must not start twice.
    portal->emitSignal(QStringLiteral("Activated"));
    // The extra Activated must add nothing, so the release yields "SE" and not "SSE".
    portal->emitSignal(QStringLiteral("Deactivated"));
    ASSERT_TRUE(requestsBecome("SE"));
    // A second full cycle shows that the release reset the held state.
    portal->emitSignal(QStringLiteral("Activated"));
    portal->emitSignal(QStringLiteral("Deactivated"));
    EXPECT_TRUE(requestsBecome("SESE"));
}

TEST_F(GlobalShortcutsPortalTest, ATriggerChangedInTheDesktopsSettingsIsTakenOver)
{
    start(QStringLiteral("bind"));
    QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
    ASSERT_TRUE(bound.wait(20000)) << portal->diagnostics().toStdString();
    // The desktop reports a new trigger without being asked; this must arrive as a second bound
    // emission.
    portal->changeTrigger(QStringLiteral("Super+D"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound.size() == 2; }, 10000))
        << portal->diagnostics().toStdString();
    EXPECT_EQ(bound.last().first().toString(), QStringLiteral("Super+D"));
    // triggerDescription follows the latest bound value, not the trigger asked for.
    EXPECT_EQ(hook->portal().triggerDescription(), QStringLiteral("Super+D"));
    // Press and release still arrive.
    portal->emitSignal(QStringLiteral("Activated"));
    portal->emitSignal(QStringLiteral("Deactivated"));
    EXPECT_TRUE(requestsBecome("SE"));
}

TEST_F(GlobalShortcutsPortalTest, ShortcutBoundInAnEarlierRunIsNotBoundAgain)
{
    // In "bound" mode the desktop already lists the shortcut, so BindShortcuts must not be sent.
    start(QStringLiteral("bound"));
    QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
    ASSERT_TRUE(bound.wait(20000)) << portal->diagnostics().toStdString();
    EXPECT_EQ(portal->callNames(),
              QStringList({QStringLiteral("CreateSession"), QStringLiteral("ListShortcuts")}));
    portal->emitSignal(QStringLiteral("Activated"));
    portal->emitSignal(QStringLiteral("Deactivated"));
    EXPECT_TRUE(requestsBecome("SE"));
}

TEST_F(GlobalShortcutsPortalTest, RefusedOrPartialBindLeavesNoShortcutAndSaysWhy)
{
    // Each row pairs a mode with the reason text that both the failed signal and the log line must
    // carry.
    const struct
    {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"refuse", "vom Benutzer abgebrochen"},
        {"partial", "der Desktop hat das Tastenkürzel nicht gebunden"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode);
        LogCapture log;
        start(QString::fromLatin1(row.mode));
        QSignalSpy failed(&hook->portal(), &GlobalShortcutsPortal::failed);
        ASSERT_TRUE(failed.wait(20000)) << portal->diagnostics().toStdString();
        EXPECT_EQ(failed.first().first().toString(), QString::fromUtf8(row.reason));
        // After a refused or partial answer, isBound stays false.
        EXPECT_FALSE(hook->portal().isBound());
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️ GlobalShortcuts-Portal: kein Tastenkürzel (") +
                                 QString::fromUtf8(row.reason) + QLatin1Char(')')));
        // The failure comes from the answer to BindShortcuts, the last call made.
        EXPECT_EQ(portal->callNames().last(), QStringLiteral("BindShortcuts"));
        // A manual teardown, so the next row's start() begins with no hotkey installed and the
        // previous bus gone.
        TearDown();
    }
}

// KDE lists the shortcut although it could give it no key when another component holds the one
// asked for (KRunner holds Alt+Space on a stock Plasma): only an active key in kglobalaccel binds
// it, and that key is the trigger.
TEST_F(GlobalShortcutsPortalTest, OnKdeOnlyAnActiveKeyInKGlobalAccelBindsTheShortcut)
{
    {
        LogCapture log;
        // The desktop lists the shortcut, but kglobalaccel reports no active key for it.
        start(QStringLiteral("kde-keyless"));
        QSignalSpy failed(&hook->portal(), &GlobalShortcutsPortal::failed);
        QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
        ASSERT_TRUE(failed.wait(20000)) << portal->diagnostics().toStdString();
        EXPECT_EQ(failed.first().first().toString(), QStringLiteral("KDE gab ihm keine aktive Taste"));
        // Only failed may come; no bound at all, and no success log line with any trigger.
        EXPECT_TRUE(bound.isEmpty());
        EXPECT_FALSE(hook->portal().isBound());
        EXPECT_FALSE(
            log.containsPrefix(QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal")));
        // Proves the key was actually read from kglobalaccel, under the session token as component
        // and push-to-talk as action, followed by two empty strings.
        const QList<QJsonObject> reads = portal->calls(QStringLiteral("KGlobalAccel.shortcut"));
        ASSERT_FALSE(reads.isEmpty());
        EXPECT_EQ(reads.first().value(QStringLiteral("action")).toVariant().toStringList(),
                  QStringList({QStringLiteral("quillo_push_to_talk"), QStringLiteral("push-to-talk"),
                               QString(), QString()}));
        TearDown();
    }
    LogCapture log;
    // Here an active key exists. It becomes the trigger even though it differs from the
    // Ctrl+Alt+Space reported in "bind" mode.
    start(QStringLiteral("kde-bound"));
    QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
    ASSERT_TRUE(bound.wait(20000)) << portal->diagnostics().toStdString();
    EXPECT_EQ(bound.first().first().toString(), QStringLiteral("Alt+Space"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal: Alt+Space")));
    portal->emitSignal(QStringLiteral("Activated"));
    portal->emitSignal(QStringLiteral("Deactivated"));
    EXPECT_TRUE(requestsBecome("SE"));
}

TEST_F(GlobalShortcutsPortalTest, ProbeSeesTheInterfaceOnlyWhereTheDesktopHasIt)
{
    {
        // The inner block makes sure the first bus is gone before the second one starts.
        PortalTestBus with(QStringLiteral("bind"));
        ASSERT_TRUE(with.isReady()) << with.diagnostics().toStdString();
        // Any version of 1 or above counts as present; 0 means absent.
        EXPECT_GE(GlobalShortcutsPortal::probeVersion(with.bus(), 20000), 1u);
    }
    // With the backend limited to the Inhibit interface, GlobalShortcuts is missing, so the probe
    // must report 0.
    PortalTestBus without(QStringLiteral("bind"), {QStringLiteral("org.freedesktop.impl.portal.Inhibit")});
    ASSERT_TRUE(without.isReady()) << without.diagnostics().toStdString();
    EXPECT_EQ(GlobalShortcutsPortal::probeVersion(without.bus(), 20000), 0u);
}

TEST_F(GlobalShortcutsPortalTest, ADictationWithoutReleaseStopsAtTheLimit)
{
    LogCapture log;
    start(QStringLiteral("bind"), 600ms);
    QSignalSpy bound(&hook->portal(), &GlobalShortcutsPortal::bound);
    ASSERT_TRUE(bound.wait(20000)) << portal->diagnostics().toStdString();

    portal->emitSignal(QStringLiteral("Activated"));
    // requestsBecome's pause also shows that nothing else arrives in the first moments of the 600
    // ms.
    ASSERT_TRUE(requestsBecome("S"));
    // No release is sent, so this E can only come from the limit ending the dictation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == "SE"; }, 10000));
    // The log gives the limit in seconds: 600 ms shows as 0.6 s.
    EXPECT_TRUE(log.contains(
        QStringLiteral("⏱️ Keine Freigabe des Tastenkürzels nach 0.6 s: Aufnahme wird beendet")));
    // A desktop that never sends the release: its next press still records.
    portal->emitSignal(QStringLiteral("Activated"));
    // The press after a timed-out dictation starts a new one rather than being taken as the
    // missing release.
    ASSERT_TRUE(requestsBecome("SES"));
    portal->emitSignal(QStringLiteral("Deactivated"));
    ASSERT_TRUE(requestsBecome("SESE"));
    // A release arriving after the limit changes nothing.
    portal->emitSignal(QStringLiteral("Activated"));
    // The release is held back until the limit has ended this third dictation; the late
    // Deactivated must then add no second E.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == "SESESE"; }, 10000));
    portal->emitSignal(QStringLiteral("Deactivated"));
    EXPECT_TRUE(requestsBecome("SESESE"));
}
