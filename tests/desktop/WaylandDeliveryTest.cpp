// Text delivery on a real (headless) Sway: the data-control clipboard read back with wl-paste, the
// virtual keyboard's paste landing in a Qt window on the wayland platform, the chord as a
// Wayland client sees it while another keyboard holds Alt, the focused window's app id from the
// compositor's toplevel list choosing the chord and noticing a change of focus, and the clipboard
// of other programs put back after a paste.
#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"
#include "dictation/ClipboardService.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/ForeignToplevelPasteKeystroke.h"
#include "platform/linux/wayland/ForeignToplevels.h"
#include "platform/linux/wayland/VirtualKeyboard.h"
#include "platform/linux/wayland/VirtualKeyboardPasteKeystroke.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"
#include "ui/Localization.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

class WaylandDeliveryTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so every test shares one compositor, one connection and one
    // set of protocol objects, and clipboard ownership carries over from one test to the next. On
    // any failure it returns early and leaves the later pointers null; SetUp then reports which
    // one is missing. English is installed first because a later test compares a notification body
    // with its English wording.
    static void SetUpTestSuite()
    {
        Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
        s_sway = new HeadlessSway();
        if (!s_sway->isReady())
            return;
        // Set before the connection is opened, so the connection made in this process goes to the
        // headless Sway's display.
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(s_sway->waylandDisplay()));
        QString error;
        s_connection = WaylandConnection::open(&error);
        if (!s_connection)
            return;
        // Each of these three can come back null when the compositor lacks the protocol; SetUp's
        // messages name the protocol that would be missing.
        s_clipboard = DataControlClipboard::create(s_connection);
        s_keyboard = VirtualKeyboard::create(s_connection, &error);
        s_toplevels = ForeignToplevels::create(s_connection);
    }

    // Drops the fixture's references to the protocol objects before the connection they were made
    // from, and deletes the compositor last.
    static void TearDownTestSuite()
    {
        s_toplevels.reset();
        s_keyboard.reset();
        s_clipboard.reset();
        s_connection.reset();
        delete s_sway;
        s_sway = nullptr;
    }

    // An ASSERT in SetUp ends the test before its body runs, so no test dereferences a null member
    // when the suite setup stopped early.
    void SetUp() override
    {
        ASSERT_TRUE(s_sway->isReady()) << s_sway->log().toStdString();
        ASSERT_TRUE(s_connection);
        ASSERT_TRUE(s_clipboard) << "Sway offers zwlr_data_control_manager_v1";
        ASSERT_TRUE(s_keyboard) << "Sway offers zwp_virtual_keyboard_manager_v1";
        ASSERT_TRUE(s_toplevels) << "Sway offers zwlr_foreign_toplevel_manager_v1";
    }

    // Runs a client of the compositor while serving our own connection (the clipboard is read
    // from this very process); returns its standard output.
    static QString runClient(const QString& program, const QStringList& arguments)
    {
        // Not run through waitForFinished: that call blocks without running the event loop, so a
        // wl-paste that reads our own selection would get no data and would hang until the time
        // limit.
        QProcess process;
        process.setProcessEnvironment(s_sway->clientEnvironment());
        process.start(program, arguments);
        // qWaitFor processes events while it polls, which answers the compositor's transfer
        // requests. On a timeout only a failure is recorded, and whatever output arrived so far is
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
            << program.toStdString() << " did not finish";
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; it is non-null in every test
    // body.
    static HeadlessSway* s_sway;
    // Held as shared pointers because the paste keystroke objects built in the tests take shares
    // of the keyboard and the toplevel list.
    static std::shared_ptr<WaylandConnection> s_connection;
    static std::shared_ptr<DataControlClipboard> s_clipboard;
    static std::shared_ptr<VirtualKeyboard> s_keyboard;
    static std::shared_ptr<ForeignToplevels> s_toplevels;
};

HeadlessSway* WaylandDeliveryTest::s_sway = nullptr;
std::shared_ptr<WaylandConnection> WaylandDeliveryTest::s_connection;
std::shared_ptr<DataControlClipboard> WaylandDeliveryTest::s_clipboard;
std::shared_ptr<VirtualKeyboard> WaylandDeliveryTest::s_keyboard;
std::shared_ptr<ForeignToplevels> WaylandDeliveryTest::s_toplevels;

TEST_F(WaylandDeliveryTest, ClipboardAndPrimarySelectionServeTheTextAsEveryTextType)
{
    // Mixes non-ASCII letters, quotes and an inner newline, so any re-encoding or line handling in
    // one of the offered types would change the bytes read back.
    const QString text = QStringLiteral("Grüße – 日本語 ✓ \"quoted\"\nsecond line");
    ASSERT_TRUE(s_clipboard->setText(text));
    // Version 2 of the data-control protocol is the one that carries the primary selection, which
    // is read back further down.
    EXPECT_GE(s_clipboard->version(), 2u);

    // wl-paste prints one MIME type per line; SkipEmptyParts drops the empty piece after the final
    // newline.
    const QStringList types = runClient(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each of the five text types must be both listed and served with exactly the same text.
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"}) {
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
        // --no-newline keeps wl-paste from adding a newline of its own, so only the text's inner
        // newline remains.
        EXPECT_EQ(runClient(QStringLiteral("wl-paste"),
                            {QStringLiteral("--no-newline"), QStringLiteral("--type"), QLatin1String(type)}),
                  text)
            << type;
    }
    EXPECT_EQ(
        runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--primary")}),
        text);

    // A long text is served whole (it does not fit a pipe's buffer at once).
    const QString longText = QString(200000, QLatin1Char('x')) + QStringLiteral("end");
    // 200000 characters plus "end"; the suffix shows that the tail arrived and not only the first
    // buffer-full.
    ASSERT_TRUE(s_clipboard->setText(longText));
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), longText);
}

TEST_F(WaylandDeliveryTest, AnotherOwnerTakesTheClipboardAndTheNextTextTakesItBack)
{
    ASSERT_TRUE(s_clipboard->setText(QStringLiteral("first")));
    // The roundtrip waits until the compositor has handled the request and sent its replies, so
    // ownsSelection reflects the compositor's answer.
    ASSERT_TRUE(s_connection->roundtrip());
    EXPECT_TRUE(s_clipboard->ownsSelection());

    // --foreground keeps wl-copy running in the process started here, so it stays the owner while
    // the test runs.
    RunningProgram other;
    other.start(QStringLiteral("wl-copy"),
                {QStringLiteral("--foreground"), QStringLiteral("from another client")},
                s_sway->clientEnvironment());
    // The loss of ownership arrives as an event; qWaitFor dispatches events until the flag flips.
    EXPECT_TRUE(QTest::qWaitFor([] { return !s_clipboard->ownsSelection(); }, 10000));
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("from another client"));

    // A new text takes the selection back from wl-copy while that program is still running.
    ASSERT_TRUE(s_clipboard->setText(QStringLiteral("second")));
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("second"));
    EXPECT_TRUE(s_clipboard->ownsSelection());
}

TEST_F(WaylandDeliveryTest, PasteLandsInTheFocusedQtWindow)
{
    RunningProgram target;
    target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {},
                 s_sway->clientEnvironment());
    // On failure the target's output so far is printed.
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"), 20000))
        << target.reader.lines().join('\n').toStdString();

    const QString text = QStringLiteral("Diktat über Wayland");
    ASSERT_TRUE(s_clipboard->setText(text));
    // The keystroke borrows the shared virtual keyboard; an empty target is passed to post.
    VirtualKeyboardPasteKeystroke keystroke(s_keyboard);
    ASSERT_TRUE(keystroke.isAvailable());
    std::optional<PasteKeystroke::Outcome> posted;
    // The outcome is checked right after post returns, with no wait in between, so this only
    // passes when the callback runs before post returns.
    keystroke.post({}, [&](PasteKeystroke::Outcome outcome) { posted = outcome; });
    ASSERT_EQ(posted, PasteKeystroke::Outcome::Posted);

    // Returns the first output line that starts with "TEXT ", or nothing after 10 s.
    const std::optional<QString> pasted = target.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(pasted) << target.reader.lines().join('\n').toStdString();
    // The line carries something before the text, so only its end is compared, after a separating
    // space.
    EXPECT_TRUE(pasted->endsWith(QLatin1Char(' ') + text)) << pasted->toStdString();
    // Control and V arrive, nothing typed as text.
    EXPECT_TRUE(target.reader.containsPrefix(QStringLiteral("KEY +86 ")));
    // Every key press other than the V press must be the single other accepted key code, so any
    // character typed one by one would fail here.
    for (const QString& line : target.reader.lines()) {
        if (line.startsWith(QStringLiteral("KEY +")) && !line.startsWith(QStringLiteral("KEY +86 "))) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("KEY +16777249 "))) << line.toStdString();
        }
    }
}

// wev prints each event as a "[id: interface] event: ..." line followed by indented detail lines.
struct WevEvent
{
    // The "[id: interface] event: ..." line.
    QString header;
    // The indented lines that follow it, trimmed.
    QStringList details;
};

// Lines before the first header are dropped, and every line that does not start with "[" joins the
// last event. For example a "[.. wl_keyboard] key: ... state: 1 (pressed)" line followed by an
// indented "sym: v ..." line gives one event whose first detail is "sym: v ...".
QList<WevEvent> parseWev(const QString& output)
{
    QList<WevEvent> events;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('[')))
            events.append({line, {}});
        else if (!events.isEmpty())
            events.last().details.append(line.trimmed());
    }
    return events;
}

TEST_F(WaylandDeliveryTest, ChordIsControlAndVAloneWhileAnotherKeyboardHoldsAlt)
{
    RunningProgram wev;
    // Line-buffered: wev's output is read while it runs.
    wev.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("wev")},
              s_sway->clientEnvironment());
    QString output;
    // Refreshes the captured output on each call, so failure messages show the latest lines.
    auto readWev = [&] {
        output = wev.reader.lines().join(QLatin1Char('\n'));
        return output;
    };
    // The enter event means the wev window has keyboard focus, so later key events reach it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readWev().contains(QStringLiteral("wl_keyboard] enter")); }, 20000))
        << output.toStdString();

    // The user's own keyboard (another virtual keyboard) holds Alt for the whole chord.
    RunningProgram user;
    // wtype presses Alt, sleeps 3000 ms and releases Alt, so Alt is held by a second virtual
    // keyboard for three seconds.
    user.start(QStringLiteral("wtype"),
               {QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-s"), QStringLiteral("3000"),
                QStringLiteral("-m"), QStringLiteral("alt")},
               s_sway->clientEnvironment());
    // Waits until wev reports Mod1 among the modifiers, that is, Alt is seen as held before the
    // chord starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readWev().contains(QStringLiteral(": Mod1")); }, 10000))
        << output.toStdString();
    // Only output after this point is parsed, so Alt's own press is left out of the pressed keys.
    const qsizetype chordStart = output.size();

    VirtualKeyboardPasteKeystroke keystroke(s_keyboard);
    keystroke.post({}, nullptr);
    // Both the press and the release of v print a "sym: v " line, so two of them mean the whole
    // chord arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readWev().mid(chordStart).count(QStringLiteral("sym: v ")) >= 2; }, 10000))
        << output.toStdString();
    // wtype is still sleeping, so Alt was still held during the whole chord.
    EXPECT_TRUE(user.isRunning()) << "Alt was released before the chord was seen";

    QString depressed;
    QStringList pressed;
    QString depressedAtV;
    for (const WevEvent& event : parseWev(output.mid(chordStart))) {
        // Only keyboard events are read; pointer and other events are skipped.
        if (!event.header.contains(QStringLiteral("wl_keyboard]")))
            continue;
        // depressed keeps the most recent "depressed:" value from any keyboard event, so at a key
        // press it holds the modifier mask in force just before that key.
        for (const QString& detail : event.details)
            if (detail.startsWith(QStringLiteral("depressed:")))
                depressed = detail.section(QLatin1Char(':'), 1, 1).trimmed();
        if (event.header.contains(QStringLiteral("state: 1 (pressed)")) && !event.details.isEmpty()) {
            // The second space-separated word of the first detail line: "sym: Control_L ..." gives
            // "Control_L".
            const QString sym =
                event.details.first().section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
            pressed << sym;
            if (sym == QStringLiteral("v"))
                depressedAtV = depressed;
        }
    }
    // Exactly two presses: Control then v, with no Alt press of our own.
    EXPECT_EQ(pressed, QStringList({QStringLiteral("Control_L"), QStringLiteral("v")}))
        << output.toStdString();
    // Mask 4 is the one the next test's table pairs with Control alone, so the client sees no Alt
    // with the v even though the other keyboard holds it.
    EXPECT_EQ(depressedAtV, QStringLiteral("00000004")) << output.toStdString();
    // After the chord, nothing stays pressed on our keyboard.
    EXPECT_TRUE(depressed == QStringLiteral("00000000") || depressed == QStringLiteral("00000008"))
        << depressed.toStdString();
}

TEST_F(WaylandDeliveryTest, EveryPasteChordArrivesWithExactlyItsModifiers)
{
    RunningProgram wev;
    wev.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("wev")},
              s_sway->clientEnvironment());
    // Re-joins wev's lines on each call, so every check sees the output so far.
    auto output = [&] { return wev.reader.lines().join(QLatin1Char('\n')); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return output().contains(QStringLiteral("wl_keyboard] enter")); }, 20000));

    const struct
    {
        // VirtualKeyboard modifier flags, combined with |.
        unsigned modifiers;
        // The key sent after the modifiers.
        uint32_t keysym;
        QStringList pressed;    // as wev names them, in order
        // Control gives 4 and Shift gives 1 in the rows below, so Control together with Shift
        // gives 5.
        QString depressedAtKey; // the modifier mask the client sees with the key
    } chords[] = {
        {VirtualKeyboard::Control,
         XKB_KEY_v,
         {QStringLiteral("Control_L"), QStringLiteral("v")},
         QStringLiteral("00000004")},
        {VirtualKeyboard::Control | VirtualKeyboard::Shift,
         XKB_KEY_v,
         {QStringLiteral("Control_L"), QStringLiteral("Shift_L"), QStringLiteral("V")},
         QStringLiteral("00000005")},
        {VirtualKeyboard::Shift,
         XKB_KEY_Insert,
         {QStringLiteral("Shift_L"), QStringLiteral("Insert")},
         QStringLiteral("00000001")},
    };
    for (const auto& chord : chords) {
        // Labels any failure of this row, for example "Control_L+Shift_L+V".
        SCOPED_TRACE(chord.pressed.join(QLatin1Char('+')).toStdString());
        // Only output after this offset belongs to the current chord.
        const qsizetype start = output().size();
        // Returns false when the chord cannot be sent.
        ASSERT_TRUE(s_keyboard->sendChord(chord.modifiers, chord.keysym));
        // Every press has its release; the last release is the first modifier's.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Counts releases against the number of pressed keys: three for Control+Shift+V.
                // The wait ends once the last release, which belongs to the first modifier, has
                // been printed.
                return output().mid(start).count(QStringLiteral("state: 0 (released)")) >=
                       chord.pressed.size();
            },
            10000))
            << output().toStdString();
        QString depressed;
        QStringList pressed;
        QString depressedAtKey;
        for (const WevEvent& event : parseWev(output().mid(start))) {
            for (const QString& detail : event.details)
                if (detail.startsWith(QStringLiteral("depressed:")))
                    depressed = detail.section(QLatin1Char(':'), 1, 1).trimmed();
            if (event.header.contains(QStringLiteral("state: 1 (pressed)")) && !event.details.isEmpty()) {
                pressed << event.details.first().section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
                // Overwritten at every press, so it ends as the mask seen with the last pressed
                // key, which is the key after its modifiers.
                depressedAtKey = depressed;
            }
        }
        // With Shift held, wev names the key "V" and not "v", as the table expects.
        EXPECT_EQ(pressed, chord.pressed) << output().mid(start).toStdString();
        EXPECT_EQ(depressedAtKey, chord.depressedAtKey);
        // Every modifier was released after the chord.
        EXPECT_EQ(depressed, QStringLiteral("00000000"));
    }
    // A key that is not in the keymap is refused, nothing is sent.
    EXPECT_FALSE(s_keyboard->sendChord(VirtualKeyboard::Control, XKB_KEY_Greek_alpha));
}

// A paste target window of the test with its own app id, focused once it says READY.
class TargetWindow
{
public:
    // The window is started with the given app id; --paste-on is passed only when a chord is
    // named. The constructor never fails: ready records whether READY arrived within 20 s, and
    // callers assert it.
    TargetWindow(const HeadlessSway& sway, const QString& appId, const QString& pasteOn = {})
    {
        QStringList arguments = {QStringLiteral("--class"), appId};
        if (!pasteOn.isEmpty())
            arguments << QStringLiteral("--paste-on") << pasteOn;
        program.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), arguments,
                      sway.clientEnvironment());
        ready = program.reader.waitFor(QStringLiteral("READY"), 20000).has_value();
    }
    // Asks the window to quit before stopping the process.
    ~TargetWindow()
    {
        program.process.write("quit\n");
        program.stop();
    }
    // All of the window's output so far, for failure messages.
    QString output() { return program.reader.lines().join(QLatin1Char('\n')); }

    RunningProgram program;
    bool ready = false;
};

TEST_F(WaylandDeliveryTest, FocusedWindowIsTheActivatedToplevelWithItsAppId)
{
    TargetWindow first(*s_sway, QStringLiteral("org.example.First"));
    ASSERT_TRUE(first.ready) << first.output().toStdString();
    // The PasteTarget of the toplevel that the compositor marks as activated.
    const PasteTarget firstTarget = s_toplevels->activated();
    EXPECT_EQ(firstTarget.windowClass, QStringLiteral("org.example.First"));
    EXPECT_EQ(firstTarget.title, QStringLiteral("Quillo paste target"));
    EXPECT_TRUE(firstTarget.isKnown());

    PasteTarget secondTarget;
    {
        TargetWindow second(*s_sway, QStringLiteral("org.example.Second"));
        ASSERT_TRUE(second.ready) << second.output().toStdString();
        secondTarget = s_toplevels->activated();
        EXPECT_EQ(secondTarget.windowClass, QStringLiteral("org.example.Second"));
        EXPECT_TRUE(secondTarget.isKnown());
        // Two windows never share an id here.
        EXPECT_NE(secondTarget.windowId, firstTarget.windowId);
    }
    // The second window closed: the first has the focus again, under the same id as before.
    ASSERT_TRUE(QTest::qWaitFor([] { return s_toplevels->activated().windowId != 0; }, 10000));
    const PasteTarget again = s_toplevels->activated();
    // The first window keeps its id across the change of focus.
    EXPECT_EQ(again.windowId, firstTarget.windowId);
    EXPECT_EQ(again.windowClass, QStringLiteral("org.example.First"));

    // A window of this application itself is no paste target.
    ForeignToplevelPasteKeystroke own(std::make_shared<VirtualKeyboardPasteKeystroke>(s_keyboard),
                                      s_toplevels, QStringLiteral("org.example.First"));
    // When the app id passed as this application's own matches the focused window, no paste target
    // is reported.
    EXPECT_FALSE(own.focusedWindow().isKnown());
    ForeignToplevelPasteKeystroke other(std::make_shared<VirtualKeyboardPasteKeystroke>(s_keyboard),
                                        s_toplevels, QStringLiteral("org.quillo.Quillo"));
    // With a different own app id, the same focused window is reported as the target.
    EXPECT_EQ(other.focusedWindow().windowId, firstTarget.windowId);
}

// The dictation as ClipboardService hands it over on Sway: the chord by the focused window's app
// id, from the built-in table or from the user's rules.
TEST_F(WaylandDeliveryTest, DictationPastesWithTheChordOfTheFocusedAppId)
{
    const struct
    {
        // Used as the SCOPED_TRACE label.
        const char* name;
        // The app id the target window is started with.
        QString appId;
        QString pasteOn; // the only chord the window pastes on
        // Lines of the user's chord rules, parsed by PasteChords::parseRules.
        QStringList userRules;
    } cases[] = {
        {"built-in terminal", QStringLiteral("foot"), QStringLiteral("ctrl+shift+v"), {}},
        {"user's rule",
         QStringLiteral("org.example.Term"),
         QStringLiteral("shift+insert"),
         {QStringLiteral("org.example.term = shift+insert")}},
        {"ordinary window", QStringLiteral("org.example.Editor"), QStringLiteral("ctrl+v"), {}},
    };
    // Each row gets its own window and service; the window is closed at the end of the iteration.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TargetWindow target(*s_sway, row.appId, row.pasteOn);
        ASSERT_TRUE(target.ready) << target.output().toStdString();

        ClipboardService::Options options;
        // The user's rule names the app id in lower case while the window's is "org.example.Term",
        // so that row passes only if rules match regardless of case.
        options.chordRules = PasteChords::parseRules(row.userRules);
        auto notifications = std::make_shared<FakeNotifications>();
        // The empty own app id excludes no window. The options lambda captures by reference, so
        // the service reads the current options whenever it asks for them.
        ClipboardService service(
            std::make_shared<ForeignToplevelPasteKeystroke>(
                std::make_shared<VirtualKeyboardPasteKeystroke>(s_keyboard), s_toplevels, QString()),
            s_clipboard, notifications, [&] { return options; });
        // The app id makes each row's text distinct, so text left from an earlier row cannot pass.
        const QString text = QStringLiteral("Diktat in ") + row.appId;
        // The focused window is remembered before the text is copied and the keystroke posted; the
        // next test shows the keystroke is then held back when focus has moved.
        service.rememberTarget();
        service.copyToClipboard(text);
        service.postKeystroke();

        const std::optional<QString> pasted = target.program.reader.waitFor(QStringLiteral("TEXT "), 10000);
        ASSERT_TRUE(pasted) << target.output().toStdString();
        EXPECT_TRUE(pasted->endsWith(QLatin1Char(' ') + text)) << pasted->toStdString();
        // The target reports which chord it pasted on, so the chord chosen by the app id or rule
        // is checked, not just the text.
        EXPECT_TRUE(target.program.reader.contains(QStringLiteral("PASTED ") + row.pasteOn))
            << target.output().toStdString();
        // A successful paste shows no notification.
        EXPECT_TRUE(notifications->shown.isEmpty());
    }
}

// The focus moved to another window while the dictation was transcribed: nothing is pasted into
// that window, the text is on the clipboard and a notification says so.
TEST_F(WaylandDeliveryTest, FocusMovedDuringTheDictationLeavesTheTextOnTheClipboard)
{
    TargetWindow started(*s_sway, QStringLiteral("org.example.Started"));
    ASSERT_TRUE(started.ready) << started.output().toStdString();
    auto notifications = std::make_shared<FakeNotifications>();
    // Built without an options function, unlike the tests around it.
    ClipboardService service(
        std::make_shared<ForeignToplevelPasteKeystroke>(
            std::make_shared<VirtualKeyboardPasteKeystroke>(s_keyboard), s_toplevels, QString()),
        s_clipboard, notifications);
    // Captures log lines from here on.
    LogCapture log;
    // Remembers the Started window, which has the focus at this point.
    service.rememberTarget();

    // This new window takes the focus before the text is delivered.
    TargetWindow focused(*s_sway, QStringLiteral("org.example.Focused"));
    ASSERT_TRUE(focused.ready) << focused.output().toStdString();
    const QString text = QStringLiteral("nicht hier hinein");
    service.copyToClipboard(text);
    service.postKeystroke();

    // Exactly one notification, naming the remembered window's title, "Quillo paste target".
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_EQ(notifications->shown.first().tag, QStringLiteral("notPasted"));
    EXPECT_EQ(notifications->shown.first().body,
              QStringLiteral("The focus left “Quillo paste target” while the dictation was transcribed, so "
                             "nothing was typed into another window. The text is on the clipboard: paste it "
                             "with Ctrl+V."));
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Fokus hat gewechselt - Text bleibt in der Zwischenablage")));
    // The text stays on the clipboard for the user to paste by hand.
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), text);
    // Gives a late keystroke time to arrive before the window's output is checked.
    QTest::qWait(500);
    EXPECT_FALSE(focused.program.reader.containsPrefix(QStringLiteral("TEXT ")))
        << focused.output().toStdString();
    EXPECT_FALSE(focused.program.reader.containsPrefix(QStringLiteral("KEY +")))
        << focused.output().toStdString();
}

// With restoring on, what other programs had on the clipboard (a binary type) and on the primary
// selection comes back once the target has taken the dictation, and not before.
TEST_F(WaylandDeliveryTest, RestoreBringsBackEveryTypeOfThePreviousOwnersAfterThePaste)
{
    // The explicit length of 16 keeps the embedded zero bytes, which a constructor reading up to
    // the first zero would cut off; with 70000 more bytes the data is 70016 bytes long.
    const QByteArray image = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(70000, '\x7f');
    RunningProgram clipboardOwner;
    clipboardOwner.start(
        QStringLiteral("wl-copy"),
        {QStringLiteral("--foreground"), QStringLiteral("--type"), QStringLiteral("image/png")},
        s_sway->clientEnvironment());
    // wl-copy reads standard input to its end before offering the data, so the write channel is
    // closed right after the write.
    clipboardOwner.process.write(image);
    clipboardOwner.process.closeWriteChannel();
    RunningProgram primaryOwner;
    primaryOwner.start(
        QStringLiteral("wl-copy"),
        {QStringLiteral("--foreground"), QStringLiteral("--primary"), QStringLiteral("markiert")},
        s_sway->clientEnvironment());
    // Waits until both owners are in place: the clipboard lists only image/png, and the primary
    // selection holds "markiert".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runClient(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).trimmed() ==
                       QStringLiteral("image/png") &&
                   runClient(QStringLiteral("wl-paste"),
                             {QStringLiteral("--primary"), QStringLiteral("--no-newline")}) ==
                       QStringLiteral("markiert");
        },
        10000));

    TargetWindow target(*s_sway, QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(target.ready) << target.output().toStdString();
    ClipboardService::Options options;
    // Turns on restoring, which the service reads through the options lambda.
    options.restoreClipboard = true;
    LogCapture log;
    ClipboardService service(
        std::make_shared<ForeignToplevelPasteKeystroke>(
            std::make_shared<VirtualKeyboardPasteKeystroke>(s_keyboard), s_toplevels, QString()),
        s_clipboard, std::make_shared<FakeNotifications>(), [&] { return options; });
    service.rememberTarget();
    service.copyToClipboard(QStringLiteral("diktiert"));
    // No warning here means the previous contents were read when the text was copied.
    EXPECT_FALSE(
        log.containsPrefix(QStringLiteral("⚠️ Zwischenablage kann nicht wiederhergestellt werden")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    service.postKeystroke();

    const std::optional<QString> pasted = target.program.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(pasted) << target.output().toStdString();
    EXPECT_TRUE(pasted->endsWith(QStringLiteral(" diktiert"))) << pasted->toStdString();
    // The restore is awaited up to the service's restore timeout plus 3000 ms.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.contains(QStringLiteral("📋 Vorheriger Inhalt der Zwischenablage wiederhergestellt"));
        },
        ClipboardService::restoreTimeout.count() + 3000))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // A plain QProcess rather than runClient, because runClient decodes the output as UTF-8, which
    // would change the binary bytes.
    QProcess paste;
    paste.setProcessEnvironment(s_sway->clientEnvironment());
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--type"), QStringLiteral("image/png")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 20000));
    // Compared as raw bytes, all 70016 of them.
    EXPECT_TRUE(paste.readAllStandardOutput() == image) << "the image came back changed";
    // The primary selection, set by another program, comes back as well.
    EXPECT_EQ(
        runClient(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")}),
        QStringLiteral("markiert"));
}

// Reading our own selection answers from memory (the transfer would wait for this very thread),
// and a selection that another program took after the paste is left alone by the restore.
TEST_F(WaylandDeliveryTest, RestoreLeavesWhatAnotherProgramCopiedMeanwhile)
{
    ASSERT_TRUE(s_clipboard->setText(QStringLiteral("eigener Text")));
    QElapsedTimer clock;
    clock.start();
    // Reads back the selection this very connection owns.
    const std::optional<ClipboardContents> saved = s_clipboard->contents();
    ASSERT_TRUE(saved);
    // Finishing under the read timeout shows the answer did not wait for a transfer.
    EXPECT_LT(clock.elapsed(), DataControlClipboard::readTimeout.count());
    ASSERT_FALSE(saved->clipboard.isEmpty());
    // Every saved type holds the same bytes.
    for (const auto& [type, data] : saved->clipboard)
        EXPECT_EQ(data, QByteArray("eigener Text")) << type.toStdString();

    ASSERT_TRUE(s_clipboard->setText(QStringLiteral("diktiert")));
    RunningProgram other;
    other.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("kopiert")},
                s_sway->clientEnvironment());
    // Waits until the event that wl-copy took the clipboard has arrived.
    ASSERT_TRUE(QTest::qWaitFor([] { return !s_clipboard->ownsSelection(); }, 10000));

    // A copy of the saved contents whose primary part is empty, so restoring it empties the
    // primary selection.
    ClipboardContents clipboardOnly = *saved;
    clipboardOnly.selection.clear();
    // The clipboard now belongs to wl-copy, so this restore leaves it alone.
    s_clipboard->restore(clipboardOnly);
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("kopiert"));
    // The primary selection still held the dictation: that one is restored (here: emptied).
    EXPECT_NE(
        runClient(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")}),
        QStringLiteral("diktiert"));
}

// An owner that never hands its data over (here a second connection of this very process, whose
// events wait while the main thread reads) costs a bounded wait, and nothing is saved to restore;
// where the owner is known to be this process's toolkit, its data is read without a transfer.
TEST_F(WaylandDeliveryTest, AnOwnerThatDoesNotAnswerEndsTheReadInTime)
{
    QString error;
    // A second connection from this same process; its events are dispatched on this thread.
    const std::shared_ptr<WaylandConnection> second = WaylandConnection::open(&error);
    ASSERT_TRUE(second) << error.toStdString();
    // Owned by this test alone, unlike the shared fixture clipboard.
    const std::unique_ptr<DataControlClipboard> silent = DataControlClipboard::create(second);
    ASSERT_TRUE(silent);
    ASSERT_TRUE(silent->setText(QStringLiteral("nie geliefert")));
    // The roundtrip makes sure the compositor handled the new selection before the main clipboard
    // is checked.
    ASSERT_TRUE(second->roundtrip());
    ASSERT_TRUE(QTest::qWaitFor([] { return !s_clipboard->ownsSelection(); }, 10000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(s_clipboard->contents());
    // The read must last at least the read timeout, less 50 ms of tolerance, and end within 3000
    // ms after it.
    EXPECT_GE(clock.elapsed(), DataControlClipboard::readTimeout.count() - 50);
    EXPECT_LT(clock.elapsed(), DataControlClipboard::readTimeout.count() + 3000);

    // Where that owner is this process's own toolkit, its data is taken from it directly.
    s_clipboard->setLocalOwner([](bool primary) {
        return std::optional<ClipboardContents::Formats>(
            {{QStringLiteral("text/plain"), primary ? QByteArray("markiert") : QByteArray("kopiert")}});
    });
    clock.restart();
    const std::optional<ClipboardContents> local = s_clipboard->contents();
    // Cleared right away, so later reads go through a transfer again.
    s_clipboard->setLocalOwner(nullptr);
    EXPECT_LT(clock.elapsed(), DataControlClipboard::readTimeout.count());
    ASSERT_TRUE(local);
    // The clipboard gets the callback's non-primary answer and the selection gets its primary
    // answer.
    EXPECT_EQ(local->clipboard, ClipboardContents::Formats({{QStringLiteral("text/plain"), "kopiert"}}));
    EXPECT_EQ(local->selection, ClipboardContents::Formats({{QStringLiteral("text/plain"), "markiert"}}));

    // Once this thread serves it again, the owner answers as usual.
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("nie geliefert"));
}

} // namespace
