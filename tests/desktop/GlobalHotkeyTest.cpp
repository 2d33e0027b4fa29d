// The hotkey's press/release latch over a scripted keyboard: both the grab path and the observing
// fallback, the log lines of each, and a change of the combination.
#include "app/GlobalHotkey.h"
#include "core/LogLines.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Type = KeyboardEvent::Type;
// Short names for HotkeyConfig's modifier bits; scripts OR them into an event's flags, e.g. Option
// | Shift for a press with two modifiers held.
constexpr quint64 Shift = HotkeyConfig::shiftModifier;
constexpr quint64 Control = HotkeyConfig::controlModifier;
constexpr quint64 Option = HotkeyConfig::altModifier;

// Stands in for the real keyboard hook: watch() answers from the public fields below, every watch
// and stop call is recorded, and send() delivers events through the handler GlobalHotkey
// registered, so a test fixes the path before install and then replays keys.
class ScriptedKeyboard : public KeyboardHook
{
public:
    // Copied into every WatchResult, so changing it before install() or before a settings change
    // picks the grab, observing or inactive path for the next watch.
    Mode mode = Mode::Grabbing;
    bool refuse = false;
    bool byDesktop = false; // the desktop's shortcuts run quillo --press/--release, or its portal
    // Each (keyCode, modifiers) pair passed to watch(), in call order; tests read back() for the
    // last combination asked for and size() to prove no new watch happened.
    std::vector<std::pair<qint64, quint64>> watched;
    int stops = 0;
    Handler handler;

    void setHandler(Handler h) override { handler = std::move(h); }
    // The problem text depends on both fields: Inactive with byDesktop gives the compositor route,
    // Inactive alone gives "kein X-Server" (logged as "❌ Kein globaler Hotkey: kein X-Server"),
    // and any active mode with byDesktop names the portal.
    WatchResult watch(qint64 keyCode, quint64 modifiers) override
    {
        watched.emplace_back(keyCode, modifiers);
        WatchResult result;
        result.mode = mode;
        result.grabRefused = refuse;
        result.mechanism = QStringLiteral("X11-Tastengriff");
        if (mode == Mode::Inactive)
            result.problem =
                byDesktop ? QStringLiteral("Compositor-Tastenkürzel") : QStringLiteral("kein X-Server");
        else if (byDesktop)
            result.problem = QStringLiteral("GlobalShortcuts-Portal");
        result.deliveredByDesktop = byDesktop;
        return result;
    }
    void stop() override { ++stops; }
    // Taking Escape fails only when refuseCancelKey is set; letting it go always succeeds and
    // clears cancelKeyGrabbed, so the flag is true only after a granted grab.
    bool grabCancelKey(bool grabbed) override
    {
        cancelKeyGrabbed = grabbed && !refuseCancelKey;
        return !grabbed || !refuseCancelKey;
    }
    // Set to a reason in the Escape test to model a desktop that offers no way at all to take the
    // key, as opposed to a refusal.
    QString cancelKeyUnavailable() const override { return noCancelKey; }
    bool cancelKeyGrabbed = false;
    bool refuseCancelKey = false;
    QString noCancelKey; // the desktop has no way to take Escape

    // Calls the stored handler synchronously, so GlobalHotkey handles the event inside this call;
    // it needs a handler set through setHandler, since calling an empty std::function throws
    // std::bad_function_call.
    void send(Type type, int keyCode, quint64 flags, bool repeat = false)
    {
        handler(KeyboardEvent{type, keyCode, flags, repeat});
    }
};

class GlobalHotkeyTest : public ::testing::Test
{
protected:
    // Every test starts from the default combination, which the scripts assume to be key code 49
    // with Option, the pair the install test checks in watched.back().
    GlobalHotkeyTest() { settings.setHotkeyConfig(HotkeyConfig::defaultConfig()); }

    // The three actions append 'S', 'E' and 'C' to requests, so a single string shows which
    // requests came and in what order; the limit test passes 50 ms instead of the default.
    std::unique_ptr<GlobalHotkey>
    make(std::chrono::milliseconds releaseLimit = GlobalHotkey::defaultReleaseLimit)
    {
        return std::make_unique<GlobalHotkey>(keyboard, settings, status, recording,
                                              GlobalHotkey::Actions{[this] { requests += 'S'; },
                                                                    [this] { requests += 'E'; },
                                                                    [this] { requests += 'C'; }},
                                              notifications, releaseLimit);
    }

    // Requests run in a later turn of the event loop, never inside the key event.
    std::string settle()
    {
        // Runs the queued requests; tests compare requests with "" before calling this to prove
        // nothing was asked for from inside the key event or the call.
        QCoreApplication::processEvents();
        return requests;
    }

    // One keyboard is shared by every GlobalHotkey a test makes, so watched and stops accumulate
    // across loop iterations within that test.
    std::shared_ptr<ScriptedKeyboard> keyboard = std::make_shared<ScriptedKeyboard>();
    std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
    Settings settings;
    HotkeyStatus status;
    HotkeyRecording recording;
    std::string requests;
};

struct Step
{
    Type type;
    int keyCode;
    quint64 flags;
};

struct Script
{
    const char* name;
    std::vector<Step> steps;
    // "S" alone means a start with no stop: the recording would stay open.
    std::string tapRequests;     // start (S) and stop (E) requests on the grab path
    std::string monitorRequests; // ... on the observing path
};

} // namespace

TEST_F(GlobalHotkeyTest, StateTableOnBothPaths)
{
    // Each script runs on both paths. In the last one the key up arrives with flags 0: the grab
    // path ignores it and records "S", while the observing path takes it as the release and
    // records "SE".
    const std::vector<Script> scripts = {
        {"hold and release", {{Type::KeyDown, 49, Option}, {Type::KeyUp, 49, Option}}, "SE", "SE"},
        {"auto-repeat starts nothing",
         {{Type::KeyDown, 49, Option},
          {Type::KeyDown, 49, Option},
          {Type::KeyDown, 49, Option},
          {Type::KeyUp, 49, Option}},
         "SE",
         "SE"},
        {"modifier let go first stops there; the later key up passes",
         {{Type::KeyDown, 49, Option}, {Type::ModifiersChanged, 58, 0}, {Type::KeyUp, 49, 0}},
         "SE",
         "SE"},
        {"extra modifiers still match",
         {{Type::KeyDown, 49, Option | Shift}, {Type::KeyUp, 49, Option | Shift}},
         "SE",
         "SE"},
        {"space alone", {{Type::KeyDown, 49, 0}, {Type::KeyUp, 49, 0}}, "", ""},
        {"option with another key", {{Type::KeyDown, 40, Option}, {Type::KeyUp, 40, Option}}, "", ""},
        {"key up without an accepted press", {{Type::KeyUp, 49, Option}}, "", ""},
        {"a second modifier pressed while held changes nothing",
         {{Type::KeyDown, 49, Option},
          {Type::ModifiersChanged, 56, Option | Shift},
          {Type::KeyUp, 49, Option | Shift}},
         "SE",
         "SE"},
        // Only the observing path takes a key up without the modifiers as the release.
        {"key up arriving without the modifiers",
         {{Type::KeyDown, 49, Option}, {Type::KeyUp, 49, 0}},
         "S",
         "SE"},
    };
    for (const Script& script : scripts) {
        // A fresh hotkey per script and path, with requests cleared, keeps one script's latch from
        // leaking into the next.
        for (bool observing : {false, true}) {
            SCOPED_TRACE(std::string(script.name) + (observing ? " (observing)" : " (grab)"));
            keyboard->mode = observing ? KeyboardHook::Mode::Observing : KeyboardHook::Mode::Grabbing;
            requests.clear();
            auto hotkey = make();
            ASSERT_TRUE(hotkey->install());
            for (const Step& step : script.steps)
                keyboard->send(step.type, step.keyCode, step.flags);
            EXPECT_EQ(requests, "") << "requested inside the key event";
            EXPECT_EQ(settle(), observing ? script.monitorRequests : script.tapRequests);
        }
    }
}

TEST_F(GlobalHotkeyTest, GrabPathSwallowsRepeatsAndReportsWhatItActedOn)
{
    auto hotkey = make();
    ASSERT_TRUE(hotkey->install());
    // handleTapEvent returns true for each event it consumes: the press, its auto-repeat and the
    // matching release; a modifier change and a second key up with nothing pressed pass through
    // with false.
    EXPECT_TRUE(hotkey->handleTapEvent({Type::KeyDown, 49, Option, false}));
    EXPECT_TRUE(hotkey->isHotkeyPressed());
    EXPECT_TRUE(hotkey->handleTapEvent({Type::KeyDown, 49, Option, true}));
    EXPECT_FALSE(hotkey->handleTapEvent({Type::ModifiersChanged, 56, Option | Shift, false}));
    EXPECT_TRUE(hotkey->handleTapEvent({Type::KeyUp, 49, Option, false}));
    EXPECT_FALSE(hotkey->handleTapEvent({Type::KeyUp, 49, Option, false}));
    EXPECT_FALSE(hotkey->isHotkeyPressed());
}

TEST_F(GlobalHotkeyTest, InstallLogsTheWayTheKeyboardIsWatched)
{
    struct Case
    {
        KeyboardHook::Mode mode;
        bool refused;
        bool installs;
        // Exact log lines expected from install(), compared as a whole list, so an extra or
        // reordered line fails the case.
        QStringList lines;
        bool byDesktop = false;
        // An empty route means the hotkey is Quillo's own; only the compositor-bindings case
        // expects a route.
        QString route = {}; // the desktop's shortcut instead of a hotkey of Quillo's own
    };
    const QString grabbed = QStringLiteral("✅ X11-Tastengriff aktiv - Hotkeys werden abgefangen");
    const QString fallback = LogLine::hotkeyMonitorOnly;
    for (const Case& c :
         {Case{KeyboardHook::Mode::Grabbing, false, true, {grabbed}},
          Case{KeyboardHook::Mode::Observing,
               true,
               true,
               {QStringLiteral(
                    "⚠️ X11-Tastengriff konnte nicht erstellt werden - Tastenkombination belegt"),
                QStringLiteral("ℹ️ Ein anderes Programm belegt ⌥ Space"), fallback}},
          Case{KeyboardHook::Mode::Inactive,
               false,
               false,
               {QStringLiteral("⚠️ X11-Tastengriff konnte nicht erstellt werden"),
                QStringLiteral("❌ Kein globaler Hotkey: kein X-Server")}},
          // Compositor bindings: nothing is missing, so no warning, and they replace the hotkey.
          Case{KeyboardHook::Mode::Inactive,
               false,
               false,
               {QStringLiteral("ℹ️ Hotkey über Compositor-Tastenkürzel")},
               true,
               QStringLiteral("Compositor-Tastenkürzel")},
          // The desktop's portal binds the stored hotkey: nothing is grabbed here, nothing replaced.
          Case{KeyboardHook::Mode::Grabbing,
               false,
               true,
               {QStringLiteral("ℹ️ Hotkey über GlobalShortcuts-Portal")},
               true}}) {
        keyboard->mode = c.mode;
        keyboard->refuse = c.refused;
        keyboard->byDesktop = c.byDesktop;
        LogCapture log;
        auto hotkey = make();
        EXPECT_EQ(hotkey->install(), c.installs);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(hotkey->desktopRoute(), c.route);
        // Whatever the mode, install() asks to watch the default pair (49, Option).
        EXPECT_EQ(keyboard->watched.back(), std::make_pair(qint64(49), quint64(Option)));
    }
}

TEST_F(GlobalHotkeyTest, ChangedCombinationIsWatchedAtOnce)
{
    auto hotkey = make();
    ASSERT_TRUE(hotkey->install());
    LogCapture log;
    // Storing a new combination makes the hotkey watch it at once; the mode stays Grabbing, so
    // nothing new is logged.
    settings.setHotkeyConfig(HotkeyConfig{40, Control | Shift});
    EXPECT_EQ(keyboard->watched.back(), std::make_pair(qint64(40), quint64(Control | Shift)));
    EXPECT_TRUE(log.lines().isEmpty()) << "the way of watching did not change";

    // The old combination now requests nothing and only the new one gives "SE".
    keyboard->send(Type::KeyDown, 49, Option);
    keyboard->send(Type::KeyUp, 49, Option);
    keyboard->send(Type::KeyDown, 40, Control | Shift);
    keyboard->send(Type::KeyUp, 40, Control | Shift);
    EXPECT_EQ(settle(), "SE");

    // After uninstall a change grabs nothing any more.
    hotkey->uninstall();
    // Counted after uninstall, so the later equality shows the settings change no longer reaches
    // watch().
    const size_t watches = keyboard->watched.size();
    settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
    EXPECT_EQ(keyboard->watched.size(), watches);
    EXPECT_GE(keyboard->stops, 1);
}

TEST_F(GlobalHotkeyTest, ChangingTheCombinationWhileHeldStopsTheRecording)
{
    // The release of the old combination will never be delivered for the new one.
    auto hotkey = make();
    ASSERT_TRUE(hotkey->install());
    keyboard->send(Type::KeyDown, 49, Option);
    // A press of the old combination is held when it changes; its release would never match the
    // new one, so the latch is cleared and the recording stopped, giving "SE".
    settings.setHotkeyConfig(HotkeyConfig{9, Control});
    EXPECT_FALSE(hotkey->isHotkeyPressed());
    EXPECT_EQ(settle(), "SE");
}

TEST_F(GlobalHotkeyTest, PressAndReleaseFromOutsideShareTheKeysLatch)
{
    struct Script
    {
        // Trace of "dPu": when watching, d starts, P joins the same latch and u ends it, "SE";
        // with no keyboard, d and u are skipped, so P starts and nothing stops, "S".
        std::string steps;      // d/u: the hotkey's key down/up; P/R: press()/release()
        std::string watching;   // requests while the keyboard is grabbed or observed
        std::string noKeyboard; // ... while no keyboard can be watched (keys never arrive)
    };
    const std::vector<Script> scripts = {
        {"PR", "SE", "SE"}, {"PPRR", "SE", "SE"},     {"R", "", ""}, {"dPu", "SE", "S"}, {"Pu", "SE", "S"},
        {"dRu", "SE", ""},  {"PRPR", "SESE", "SESE"},
    };
    for (KeyboardHook::Mode mode :
         {KeyboardHook::Mode::Grabbing, KeyboardHook::Mode::Observing, KeyboardHook::Mode::Inactive}) {
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.steps + " in mode " + std::to_string(int(mode)));
            keyboard->mode = mode;
            requests.clear();
            auto hotkey = make();
            hotkey->install();
            for (char step : script.steps) {
                if (step == 'P')
                    hotkey->press();
                else if (step == 'R')
                    hotkey->release();
                else if (mode != KeyboardHook::Mode::Inactive)
                    keyboard->send(step == 'd' ? Type::KeyDown : Type::KeyUp, 49, Option);
            }
            EXPECT_EQ(requests, "") << "requested inside the call";
            EXPECT_EQ(settle(), mode == KeyboardHook::Mode::Inactive ? script.noKeyboard : script.watching);
        }
    }
}

TEST_F(GlobalHotkeyTest, APressWithoutReleaseStopsAtTheLimitWhateverStartedIt)
{
    // P: press() from outside; d/r/u: the hotkey's key down, its auto-repeat, its key up;
    // w: the limit passes.
    struct Script
    {
        std::string steps;
        std::string requests;
    };
    const std::vector<Script> scripts = {
        {"Pw", "SE"},      {"PwR", "SE"}, {"PwPR", "SESE"}, {"dwru", "SE"},
        {"dwrdu", "SESE"}, {"PRw", "SE"}, {"dww", "SE"},
    };
    for (KeyboardHook::Mode mode : {KeyboardHook::Mode::Grabbing, KeyboardHook::Mode::Observing}) {
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.steps + " in mode " + std::to_string(int(mode)));
            LogCapture log;
            keyboard->mode = mode;
            requests.clear();
            // A 50 ms limit with 150 ms waits makes every 'w' outlast the limit.
            auto hotkey = make(std::chrono::milliseconds(50));
            hotkey->install();
            for (char step : script.steps) {
                if (step == 'P')
                    hotkey->press();
                else if (step == 'R')
                    hotkey->release();
                else if (step == 'w')
                    QTest::qWait(150);
                else
                    keyboard->send(step == 'u' ? Type::KeyUp : Type::KeyDown, 49, Option, step == 'r');
            }
            EXPECT_EQ(settle(), script.requests);
            // The log line says 0.05 s because the limit is 50 ms. It is expected exactly when 'w'
            // is the second step, that is right after the first press; "PRw" waits only after the
            // release and logs nothing. In "dwrdu" the repeat after the stop starts nothing, and
            // the next d starts a second dictation, "SESE".
            EXPECT_EQ(log.contains(QStringLiteral(
                          "⏱️ Keine Freigabe des Tastenkürzels nach 0.05 s: Aufnahme wird beendet")),
                      script.steps.find('w') == 1);
        }
    }
}

TEST_F(GlobalHotkeyTest, ATakenCombinationIsReportedOnceAndClearedByAFreeOne)
{
    keyboard->mode = KeyboardHook::Mode::Observing;
    keyboard->refuse = true;
    auto hotkey = make();
    hotkey->install();
    // A refused grab on the observing path produces one notification tagged hotkeyTaken and marks
    // the default combination taken in status.
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_EQ(notifications->shown[0].tag, QStringLiteral("hotkeyTaken"));
    EXPECT_TRUE(status.isTaken(HotkeyConfig::defaultConfig()));

    // Watching the same combination anew (a keymap change) says nothing more.
    settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
    // Reinstalling the same refused combination adds no notification: a taken combination is
    // reported once until it changes.
    hotkey->uninstall();
    hotkey->install();
    EXPECT_EQ(notifications->shown.size(), 1);

    // A combination of its own clears the warning; a taken one is reported again.
    keyboard->mode = KeyboardHook::Mode::Grabbing;
    keyboard->refuse = false;
    // A combination the grab accepts clears the taken state; returning to the refused default
    // afterwards is reported again, making two notifications.
    const HotkeyConfig free{40, HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier};
    settings.setHotkeyConfig(free);
    EXPECT_TRUE(status.isKnown());
    EXPECT_FALSE(status.isTaken());
    keyboard->mode = KeyboardHook::Mode::Observing;
    keyboard->refuse = true;
    settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
    EXPECT_EQ(notifications->shown.size(), 2);
    EXPECT_TRUE(status.isTaken());
}

TEST_F(GlobalHotkeyTest, EscapeCancelsOnlyWhileTheCancelKeyIsActive)
{
    for (KeyboardHook::Mode mode : {KeyboardHook::Mode::Grabbing, KeyboardHook::Mode::Observing}) {
        keyboard->mode = mode;
        requests.clear();
        auto hotkey = make();
        // Called before install; cancelKeyGrabbed stays false, and the Escape (key code 53) sent
        // after install still requests nothing.
        hotkey->setCancelKeyActive(true);
        EXPECT_FALSE(keyboard->cancelKeyGrabbed) << "nothing is grabbed before install";
        hotkey->install();

        keyboard->send(Type::KeyDown, 53, 0);
        EXPECT_EQ(settle(), "") << "Escape is the user's while nothing records";

        hotkey->setCancelKeyActive(true);
        EXPECT_TRUE(keyboard->cancelKeyGrabbed);
        keyboard->send(Type::KeyDown, 49, Option);
        // Escape while the hotkey is still held cancels once; its auto-repeat and key up add
        // nothing, so this yields "SC".
        keyboard->send(Type::KeyDown, 53, Option); // with the hotkey still held
        keyboard->send(Type::KeyDown, 53, Option, true);
        keyboard->send(Type::KeyUp, 53, Option);
        EXPECT_EQ(settle(), "SC") << "one cancel per press, repeats ignored";
        // The press ended with the cancel: its late release stops nothing; the next press starts.
        keyboard->send(Type::KeyUp, 49, Option);
        keyboard->send(Type::KeyDown, 49, Option);
        keyboard->send(Type::KeyUp, 49, Option);
        // requests is not cleared between settle() calls, so the expected string accumulates: "SC"
        // from before plus "SE" from the next press.
        EXPECT_EQ(settle(), "SCSE");

        hotkey->setCancelKeyActive(false);
        EXPECT_FALSE(keyboard->cancelKeyGrabbed);
        hotkey->uninstall();
    }
}

TEST_F(GlobalHotkeyTest, WhereEscapeCannotBeTakenItIsSaidOnceAndARefusalAtEveryRecording)
{
    // Counts log lines that begin with prefix; the bool from startsWith adds 0 or 1.
    const auto linesStarting = [](const LogCapture& log, const QString& prefix) {
        int count = 0;
        for (const QString& line : log.lines())
            count += line.startsWith(prefix);
        return count;
    };
    const QString refused = QStringLiteral("⚠️ Escape gehört einem anderen Programm");
    const QString unavailable = QStringLiteral("ℹ️ Escape bricht hier keine Aufnahme ab: ");
    // Three activations per case: a desktop with no way to take Escape logs the unavailable line
    // once and no refusals, while a refusing owner logs the refusal at each of the three.
    for (const bool desktopHasNoWay : {true, false}) {
        SCOPED_TRACE(desktopHasNoWay ? "no way to take Escape" : "Escape held by another program");
        LogCapture log;
        keyboard->noCancelKey = desktopHasNoWay ? QStringLiteral("kein Weg") : QString();
        keyboard->refuseCancelKey = !desktopHasNoWay;
        auto hotkey = make();
        hotkey->install();
        for (int recording = 0; recording < 3; ++recording) {
            hotkey->setCancelKeyActive(true);
            hotkey->setCancelKeyActive(false);
        }
        EXPECT_EQ(linesStarting(log, refused), desktopHasNoWay ? 0 : 3);
        EXPECT_EQ(linesStarting(log, unavailable), desktopHasNoWay ? 1 : 0);
        EXPECT_FALSE(keyboard->cancelKeyGrabbed);
    }
}

TEST_F(GlobalHotkeyTest, AReleaseTheDesktopWillNotReportEndsThePressedRecordingOnly)
{
    keyboard->mode = KeyboardHook::Mode::Inactive;
    keyboard->byDesktop = true;
    auto hotkey = make();
    hotkey->install();

    // The other key came before the binding's `quillo --press` arrived: that press starts nothing.
    keyboard->handler(KeyboardEvent{Type::ReleaseLost, -1, 0, false});
    EXPECT_EQ(settle(), "");
    hotkey->press();
    EXPECT_EQ(settle(), "");
    EXPECT_FALSE(hotkey->isPressed());

    hotkey->press(); // `quillo --press` from the compositor's binding
    // After a real press, a lost release ends that recording, giving "SE"; a later release() finds
    // nothing to stop, and the following press() starts anew, adding "S".
    keyboard->handler(KeyboardEvent{Type::ReleaseLost, -1, 0, false});
    EXPECT_EQ(settle(), "SE");
    EXPECT_FALSE(hotkey->isPressed());
    hotkey->release(); // a release that comes after all changes nothing
    hotkey->press();
    EXPECT_EQ(settle(), "SES") << "the next press is a new dictation";
}
