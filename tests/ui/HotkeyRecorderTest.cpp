// The hotkey recorder driven through real key and mouse events, offscreen: capture, refusal with
// the beep, cancelling, the flags that never count, the application-wide capture, and the hand-over
// from the global grab while recording.
#include "UiTestSupport.h"
#include "settings/SettingsKeys.h"

#include "app/GlobalHotkey.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/FakeNotifications.h"
#include "ui/HotkeyRecorderButton.h"

#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Short names for the HotkeyConfig modifier bits, so expected configs read like the keys pressed.
// The tests expect the same Control+Shift press to be stored as 0x60000 in one place and as
// Control | Shift in another.
constexpr quint64 Shift = HotkeyConfig::shiftModifier;
constexpr quint64 Control = HotkeyConfig::controlModifier;
constexpr quint64 Option = HotkeyConfig::altModifier;

class HotkeyRecorderTest : public ::testing::Test
{
protected:
    // Each test starts from an emptied settings file and a fresh Settings, so the stored hotkey is
    // the default, shown as Alt+Space. Key presses go to the line edit, which holds the focus, so
    // a test can tell whether the recorder takes them application-wide or whether they reach the
    // field as text.
    void SetUp() override
    {
        useEnglish();
        SettingsFile::standard().clear();
        settings = std::make_unique<Settings>();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        button = new HotkeyRecorderButton(settings.get(), &recording, window.get());
        // The beep is replaced by a counter, so every refused combination can be counted and
        // checked for zero.
        button->setBeep([this] { ++beeps; });
        layout->addWidget(button);
        window->show();
        // The window is made active and the line edit focused, so key events go to the field
        // rather than to the button.
        QApplication::setActiveWindow(window.get());
        field->setFocus();
    }

    // A left click on the button starts recording. The ASSERT returns only from this helper when
    // it fails; the calling test records the failure and carries on.
    void startRecording()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isRecording());
    }

    // Shared by the button and, in the last test, by GlobalHotkey. It tells whether a recorder is
    // waiting, and it carries presses the grab hands over.
    HotkeyRecording recording;
    // Used only by the GlobalHotkey in the last test.
    HotkeyStatus status;
    // Declared before window, so the window and its child button are destroyed first; the button
    // holds raw pointers to these settings and to recording.
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    HotkeyRecorderButton* button = nullptr;
    int beeps = 0;
};

TEST_F(HotkeyRecorderTest, ShowsTheStoredCombinationAndTheRecordingTextAfterAClick)
{
    EXPECT_EQ(button->text(), QStringLiteral("Alt+Space"));
    EXPECT_GE(button->minimumWidth(), 120);
    startRecording();
    EXPECT_EQ(button->text(), qtTrId("hotkey.recording"));
    // qtTrId returns the id itself when no catalogue has a text for it, so this inequality shows
    // that a translation was found.
    EXPECT_NE(button->text(), QStringLiteral("hotkey.recording")); // translated
    EXPECT_TRUE(recording.isActive());
}

TEST_F(HotkeyRecorderTest, ControlShiftKIsStoredAsKeyCode40WithBothModifiersAndSaved)
{
    QSignalSpy changes(settings.get(), &Settings::hotkeyConfigChanged);
    startRecording();
    // Sent to another widget: the recorder takes the next key press of the whole application.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);

    // One press ends recording both in the button and in the shared HotkeyRecording.
    EXPECT_FALSE(button->isRecording());
    EXPECT_FALSE(recording.isActive());
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{40, 0x60000}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Shift+K"));
    // The recorder consumed the press, so the focused field never received the K.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(beeps, 0);

    // Reloading from disk shows the value was written out and not only kept in memory. The JSON
    // stores the modifiers in decimal: 0x60000 is 393216. A second Settings object then reads it
    // back, as a restart would.
    SettingsFile::reloadForTests();
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::hotkeyConfig.key()).toByteArray(),
              QByteArray(R"({"keyCode":40,"modifiers":393216})"));
    Settings restarted;
    EXPECT_EQ(restarted.hotkeyConfig(), (HotkeyConfig{40, 0x60000}));
}

TEST_F(HotkeyRecorderTest, KeysWithoutModifierBeepAndKeepRecording)
{
    startRecording();
    // K alone and F5 alone are both refused; even a function key needs a modifier. Each refusal
    // beeps once, giving 2, and the recorder keeps waiting with the stored config untouched.
    QTest::keyClick(field, Qt::Key_K);
    QTest::keyClick(field, Qt::Key_F5);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(button->isRecording());
    EXPECT_EQ(button->text(), qtTrId("hotkey.recording"));
    EXPECT_EQ(settings->hotkeyConfig(), HotkeyConfig::defaultConfig());
    EXPECT_TRUE(field->text().isEmpty());

    // Modifiers and locks pressed on their own wait for the key, without a beep.
    QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
    // Control pressed on its own arrives with the Control flag already set. Neither it nor Caps
    // Lock counts as the key, so the count stays at 2 and recording goes on.
    QTest::keyClick(field, Qt::Key_CapsLock);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(button->isRecording());

    // Alt+V ends the wait and stores key code 9 with the Option bit.
    QTest::keyClick(field, Qt::Key_V, Qt::AltModifier);
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{9, Option}));
}

TEST_F(HotkeyRecorderTest, EscapeCancelsEvenWithAModifierAndSoDoesASecondClick)
{
    // Each case starts a new recording and cancels it a different way. Escape cancels whatever
    // modifiers are held, so Shift+Escape and Control+Alt+Escape can never become the hotkey.
    const struct
    {
        const char* name;
        std::function<void()> cancel;
    } cases[] = {
        {"Escape", [this] { QTest::keyClick(field, Qt::Key_Escape); }},
        {"Shift+Escape", [this] { QTest::keyClick(field, Qt::Key_Escape, Qt::ShiftModifier); }},
        {"Control+Alt+Escape",
         [this] { QTest::keyClick(field, Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier); }},
        {"second click", [this] { QTest::mouseClick(button, Qt::LeftButton); }},
    };
    // One spy covers all four cases: no cancel may change the config, emit a change or beep.
    QSignalSpy changes(settings.get(), &Settings::hotkeyConfigChanged);
    for (const auto& c : cases) {
        startRecording();
        c.cancel();
        EXPECT_FALSE(button->isRecording()) << c.name;
        EXPECT_EQ(button->text(), QStringLiteral("Alt+Space")) << c.name;
    }
    EXPECT_EQ(settings->hotkeyConfig(), HotkeyConfig::defaultConfig());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(HotkeyRecorderTest, KeypadAndShiftedSymbolsMapToTheirKeysWithoutExtraBits)
{
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        HotkeyConfig stored;
    } cases[] = {
        // The keypad flag never reaches the stored modifiers.
        {Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, {83, Control}},
        // Shift+1 arrives as "!"; it is the 1 key.
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, {18, Control | Shift}},
        {Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier, {49, HotkeyConfig::superModifier | Option}},
        {Qt::Key_F1, Qt::ShiftModifier, {122, Shift}},
    };
    // Each case records one combination from scratch. The last check shows that no bit outside
    // HotkeyConfig::modifierMask, such as Qt's keypad flag, is ever stored.
    for (const auto& c : cases) {
        startRecording();
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_FALSE(button->isRecording()) << c.key;
        EXPECT_EQ(settings->hotkeyConfig(), c.stored) << c.key;
        EXPECT_EQ(settings->hotkeyConfig().modifiers & ~HotkeyConfig::modifierMask, 0u);
    }
}

TEST_F(HotkeyRecorderTest, ShortcutsOfTheWindowDoNotFireWhileRecording)
{
    // The shortcut first fires once outside recording. The unchanged count afterwards then shows
    // the recorder took the same press before shortcut dispatch saw it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), window.get());
    QSignalSpy fired(shortcut, &QShortcut::activated);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(fired.count(), 1); // the shortcut works when not recording

    startRecording();
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fired.count(), 1);
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{40, Control | Shift}));
}

TEST_F(HotkeyRecorderTest, HidingOrDestroyingTheButtonEndsRecordingAndReleasesTheKeyboard)
{
    startRecording();
    // Hiding the window hides the button, which ends recording and deactivates the shared
    // HotkeyRecording. The window is shown again so the next click reaches the button.
    window->hide();
    EXPECT_FALSE(button->isRecording());
    EXPECT_FALSE(recording.isActive());
    window->show();

    startRecording();
    // Deleting a recording button releases the capture: the shared recording goes inactive, and
    // typing into the field lands as text again. The fixture pointer is cleared because the object
    // is gone.
    delete button;
    button = nullptr;
    EXPECT_FALSE(recording.isActive());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ok"));
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
    EXPECT_EQ(settings->hotkeyConfig(), HotkeyConfig::defaultConfig());
}

// The settings window and the onboarding each have a recorder; the global grab hands its presses to
// the one that waits, and an earlier one that goes away takes nothing with it.
TEST_F(HotkeyRecorderTest, OneRecorderWaitsAtATimeAndOnlyItReceivesTheGrabbedPresses)
{
    // A second recorder over the same settings and the same shared recording.
    auto* second = new HotkeyRecorderButton(settings.get(), &recording, window.get());
    second->show();
    startRecording();
    // Clicking the second recorder while the first waits moves the wait to the second.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(button->isRecording()) << "the first recorder stops when the second begins";
    ASSERT_TRUE(second->isRecording());

    // Deleting the first, non-waiting recorder must leave the shared recording active for the
    // second.
    delete button;
    button = nullptr;
    ASSERT_TRUE(recording.isActive()) << "the recorder that went was not the one waiting";
    // A press handed through the shared recording reaches the waiting recorder. The wait lets the
    // delivery arrive through the event loop before the result is checked.
    recording.deliverKeyPress(40, Control | Shift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->isRecording(); }, 2000));
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{40, Control | Shift}));
    EXPECT_FALSE(recording.isActive());
}

TEST_F(HotkeyRecorderTest, AChangeOfTheSettingsElsewhereUpdatesTheTitle)
{
    // A change made on Settings directly, not through the button, still refreshes its title; key
    // code 0 is shown as A.
    settings->setHotkeyConfig(HotkeyConfig{0, HotkeyConfig::superModifier | Shift});
    EXPECT_EQ(button->text(), QStringLiteral("Shift+Super+A"));
}

// A keyboard whose grab the test drives, as the X11 hook would.
class ScriptedKeyboard : public KeyboardHook
{
public:
    // Set by GlobalHotkey when it installs. press and release call it directly and synchronously,
    // as if the grab had seen the key.
    Handler handler;
    // Every watch call in order, so a test can read which combination the grab last moved to.
    std::vector<std::pair<qint64, quint64>> watched;
    void setHandler(Handler h) override { handler = std::move(h); }
    WatchResult watch(qint64 keyCode, quint64 modifiers) override
    {
        watched.emplace_back(keyCode, modifiers);
        // Every watch call reports grabbing mode.
        return WatchResult{Mode::Grabbing, false, {}};
    }
    void stop() override {}
    bool grabCancelKey(bool) override { return true; }
    void press(int keyCode, quint64 flags)
    {
        handler(KeyboardEvent{KeyboardEvent::Type::KeyDown, keyCode, flags, false});
    }
    void release(int keyCode, quint64 flags)
    {
        handler(KeyboardEvent{KeyboardEvent::Type::KeyUp, keyCode, flags, false});
    }
};

TEST_F(HotkeyRecorderTest, TheGrabHandsFurtherModifierCombinationsToTheRecorderButDictatesOnTheHotkey)
{
    // GlobalHotkey over the scripted keyboard, with counters in place of the start and stop
    // dictation actions.
    auto keyboard = std::make_shared<ScriptedKeyboard>();
    int starts = 0;
    int stops = 0;
    GlobalHotkey hotkey(keyboard, *settings, status, recording,
                        GlobalHotkey::Actions{[&] { ++starts; }, [&] { ++stops; }},
                        std::make_shared<FakeNotifications>());
    ASSERT_TRUE(hotkey.install());

    // Not recording: Control+Option+Space contains the hotkey and dictates.
    keyboard->press(49, Control | Option);
    // The stored hotkey is Alt+Space, key 49 with Option. Outside recording, the press with
    // Control added and its release give one start and one stop.
    keyboard->release(49, Control | Option);
    // Lets queued work run before the counters are read.
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);

    // Recording: the exact hotkey still dictates and never reaches the recorder...
    startRecording();
    // While recording, the exact hotkey still starts dictation, so starts becomes 2, and the
    // recorder keeps waiting.
    keyboard->press(49, Option);
    keyboard->release(49, Option);
    settle();
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(button->isRecording());

    // ...while a combination with a further modifier is recorded, and the grab moves to it.
    keyboard->press(49, Control | Option);
    // The press with the extra Control goes to the recorder instead of dictating, so starts stays
    // 2. The recorder stores it, and the last watch call shows the grab re-registered for 49 with
    // Control | Option.
    settle();
    keyboard->release(49, Control | Option);
    settle();
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{49, Control | Option}));
    ASSERT_FALSE(keyboard->watched.empty());
    EXPECT_EQ(keyboard->watched.back(), (std::pair<qint64, quint64>{49, Control | Option}));
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+Space"));
}

} // namespace
