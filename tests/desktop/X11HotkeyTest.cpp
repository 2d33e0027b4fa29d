// The global hotkey on a real X server (Xvfb): the grab, what the focused window still sees, the
// fallback when another client owns the combination, and a change of the combination.
#include "app/GlobalHotkey.h"
#include "core/LogLines.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyboardHook.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/XKeyboardDriver.h"

namespace {

constexpr quint64 Option = HotkeyConfig::altModifier;

class X11HotkeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (scripts/desktop-env.sh)";
        QString error;
        connection = X11Connection::open(&error);
        ASSERT_TRUE(connection) << error.toStdString();
        ASSERT_TRUE(driver.isOpen());
        driver.createFocusWindow();
        settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
    }

    void TearDown() override
    {
        if (hotkey)
            hotkey->uninstall();
        if (driver.isOpen()) {
            driver.releaseAll();
            driver.ungrabAll();
        }
    }

    void install()
    {
        hook = std::make_shared<X11KeyboardHook>(connection);
        hotkey = std::make_unique<GlobalHotkey>(hook, settings, status, recording,
                                                GlobalHotkey::Actions{[this] { requests += 'S'; },
                                                                      [this] { requests += 'E'; },
                                                                      [this] { requests += 'C'; }},
                                                notifications);
        hotkey->install();
    }

    // Waits until the requests read `expected` (the X server delivers asynchronously).
    bool requestsBecome(const std::string& expected)
    {
        (void)QTest::qWaitFor([&] { return requests == expected; }, 2000);
        QTest::qWait(50); // nothing further may follow
        return requests == expected;
    }

    std::shared_ptr<X11Connection> connection;
    XKeyboardDriver driver;
    Settings settings;
    HotkeyStatus status;
    HotkeyRecording recording;
    std::shared_ptr<X11KeyboardHook> hook;
    std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
    std::unique_ptr<GlobalHotkey> hotkey;
    std::string requests;
};

} // namespace

TEST_F(X11HotkeyTest, HeldHotkeyRecordsOnceAndNeverReachesTheFocusedWindow)
{
    LogCapture log;
    install();
    EXPECT_EQ(hotkey->mode(), KeyboardHook::Mode::Grabbing);
    EXPECT_TRUE(log.contains(LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff"))));

    driver.press(XK_Alt_L);
    driver.press(XK_space);
    ASSERT_TRUE(requestsBecome("S"));
    driver.press(XK_space); // auto-repeat
    driver.press(XK_space);
    EXPECT_TRUE(requestsBecome("S"));
    driver.release(XK_space);
    EXPECT_TRUE(requestsBecome("SE"));
    driver.release(XK_Alt_L);

    // The window saw Alt go down before the grab took the keyboard; no Space at all.
    QTest::qWait(50);
    const QStringList seen = driver.windowKeyEvents();
    EXPECT_FALSE(seen.join(QLatin1Char(' ')).contains(QStringLiteral("space")))
        << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("+Alt_L")));
}

TEST_F(X11HotkeyTest, LettingGoOfTheModifierFirstStopsAtThatMoment)
{
    install();
    driver.press(XK_Alt_L);
    driver.press(XK_space);
    ASSERT_TRUE(requestsBecome("S"));
    driver.release(XK_Alt_L);
    EXPECT_TRUE(requestsBecome("SE"));
    driver.release(XK_space);
    EXPECT_TRUE(requestsBecome("SE"));
}

TEST_F(X11HotkeyTest, ExtraModifiersAndLockKeysStillMatchOtherKeysPassThrough)
{
    install();
    // Shift held in addition.
    driver.press(XK_Shift_L);
    driver.press(XK_Alt_L);
    driver.tap(XK_space);
    driver.releaseAll();
    ASSERT_TRUE(requestsBecome("SE"));

    // With Num Lock and Caps Lock on.
    driver.tap(XK_Num_Lock);
    driver.tap(XK_Caps_Lock);
    driver.press(XK_Alt_L);
    driver.tap(XK_space);
    driver.release(XK_Alt_L);
    driver.tap(XK_Num_Lock);
    driver.tap(XK_Caps_Lock);
    ASSERT_TRUE(requestsBecome("SESE"));

    // Space alone and Alt with another key reach the window and start nothing.
    driver.tap(XK_space);
    driver.press(XK_Alt_L);
    driver.tap(XK_k);
    driver.release(XK_Alt_L);
    EXPECT_TRUE(requestsBecome("SESE"));
    const QString seen = driver.windowKeyEvents().join(QLatin1Char(' '));
    EXPECT_TRUE(seen.contains(QStringLiteral("+space -space"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("+k -k"))) << seen.toStdString();
}

TEST_F(X11HotkeyTest, ChangedCombinationWorksAtOnceAndTheOldOneIsFreed)
{
    install();
    settings.setHotkeyConfig(HotkeyConfig{40, HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier});
    driver.press(XK_Alt_L);
    driver.tap(XK_space);
    driver.release(XK_Alt_L);
    EXPECT_TRUE(requestsBecome(""));
    driver.press(XK_Control_L);
    driver.press(XK_Shift_L);
    driver.tap(XK_k);
    driver.releaseAll();
    EXPECT_TRUE(requestsBecome("SE"));
    const QString seen = driver.windowKeyEvents().join(QLatin1Char(' '));
    EXPECT_TRUE(seen.contains(QStringLiteral("+space -space"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("+k"))) << seen.toStdString();
}

// The server sends a keyboard mapping notice whenever the keyboard in use changes (a second
// keyboard, XTest) or a program rewrites a key it does not share with the hotkey. The grab stays
// as it is then: taken anew, there is a moment in which the hotkey reaches the focused window.
TEST_F(X11HotkeyTest, MappingNoticesThatLeaveTheHotkeyAloneKeepTheGrab)
{
    install();
    ASSERT_EQ(hotkey->mode(), KeyboardHook::Mode::Grabbing);
    // Another program, on its own connection and thread, rewrites F12 as it already is and
    // presses the hotkey right after, again and again, while this thread handles the notices.
    std::atomic<bool> done = false;
    std::thread other([&] {
        Display* display = XOpenDisplay(nullptr);
        const KeyCode f12 = XKeysymToKeycode(display, XK_F12);
        const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
        const KeyCode space = XKeysymToKeycode(display, XK_space);
        int perKeycode = 0;
        KeySym* symbols = XGetKeyboardMapping(display, f12, 1, &perKeycode);
        for (int round = 0; round < 60; ++round) {
            XChangeKeyboardMapping(display, f12, perKeycode, symbols, 1);
            XTestFakeKeyEvent(display, alt, True, CurrentTime);
            XTestFakeKeyEvent(display, space, True, CurrentTime);
            XTestFakeKeyEvent(display, space, False, CurrentTime);
            XTestFakeKeyEvent(display, alt, False, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XFree(symbols);
        XCloseDisplay(display);
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 30000);
    other.join();
    QTest::qWait(200);
    EXPECT_EQ(hotkey->mode(), KeyboardHook::Mode::Grabbing);
    const QString seen = driver.windowKeyEvents().join(QLatin1Char(' '));
    EXPECT_FALSE(seen.contains(QStringLiteral("space"))) << seen.toStdString();
}

TEST_F(X11HotkeyTest, CombinationOwnedByAnotherClientFallsBackToObserving)
{
    XKeyboardDriver owner;
    ASSERT_TRUE(owner.grab(XK_space, Mod1Mask));
    LogCapture log;
    install();
    EXPECT_EQ(hotkey->mode(), KeyboardHook::Mode::Observing);
    EXPECT_EQ(notifications->shown.size(), 1) << "the user is told at once";
    EXPECT_EQ(log.lines(), QStringList({LogLine::hotkeyNotGrabbed(QStringLiteral("X11-Tastengriff"),
                                                                  QStringLiteral("Tastenkombination belegt")),
                                        QStringLiteral("ℹ️ Ein anderes Programm belegt ⌥ Space"),
                                        LogLine::hotkeyMonitorOnly}));

    driver.press(XK_Alt_L);
    driver.press(XK_space);
    ASSERT_TRUE(requestsBecome("S"));
    driver.press(XK_space);
    driver.release(XK_space);
    EXPECT_TRUE(requestsBecome("SE"));
    // Letting go of the modifier first stops on the observing path too.
    driver.press(XK_space);
    EXPECT_TRUE(requestsBecome("SES"));
    driver.release(XK_Alt_L);
    EXPECT_TRUE(requestsBecome("SESE"));
    driver.release(XK_space);
    EXPECT_TRUE(requestsBecome("SESE"));

    // Once the other program lets go, a change of the combination grabs again.
    owner.ungrabAll();
    log.clear();
    settings.setHotkeyConfig(HotkeyConfig{9, HotkeyConfig::controlModifier | Option});
    EXPECT_EQ(hotkey->mode(), KeyboardHook::Mode::Grabbing);
    EXPECT_TRUE(log.contains(LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff"))));
}

TEST_F(X11HotkeyTest, EscapeIsTakenOnlyWhileTheCancelKeyIsActive)
{
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "observing" : "grabbing");
        XKeyboardDriver owner;
        if (owned) {
            ASSERT_TRUE(owner.grab(XK_space, Mod1Mask));
        }
        requests.clear();
        const auto escapesSeen = [&] { return driver.windowKeyEvents().count(QStringLiteral("+Escape")); };
        const qsizetype before = escapesSeen();
        install();
        driver.tap(XK_Escape);
        EXPECT_TRUE(requestsBecome(""));

        hotkey->setCancelKeyActive(true);
        driver.press(XK_Alt_L);
        driver.tap(XK_space);
        driver.tap(XK_Escape); // Alt still held
        driver.release(XK_Alt_L);
        driver.tap(XK_Escape);
        EXPECT_TRUE(requestsBecome("SECC")) << requests;
        hotkey->setCancelKeyActive(false);
        driver.tap(XK_Escape);
        EXPECT_TRUE(requestsBecome("SECC")) << requests;

        // Escape reached the window only while it was not taken.
        EXPECT_EQ(escapesSeen() - before, 2);
        hotkey->uninstall();
        hotkey.reset();
    }
}
