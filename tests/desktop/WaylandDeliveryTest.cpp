// Text delivery on a real (headless) Sway: the data-control clipboard read back with wl-paste, the
// virtual keyboard's paste landing in a Qt window on the wayland platform, and the chord as a
// Wayland client sees it while another keyboard holds Alt.
#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/VirtualKeyboard.h"
#include "platform/linux/wayland/VirtualKeyboardPasteKeystroke.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

class WaylandDeliveryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sway = new HeadlessSway();
        if (!s_sway->isReady())
            return;
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(s_sway->waylandDisplay()));
        QString error;
        s_connection = WaylandConnection::open(&error);
        if (!s_connection)
            return;
        s_clipboard = DataControlClipboard::create(s_connection);
        s_keyboard = VirtualKeyboard::create(s_connection, &error);
    }

    static void TearDownTestSuite()
    {
        s_keyboard.reset();
        s_clipboard.reset();
        s_connection.reset();
        delete s_sway;
        s_sway = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_sway->isReady()) << s_sway->log().toStdString();
        ASSERT_TRUE(s_connection);
        ASSERT_TRUE(s_clipboard) << "Sway offers zwlr_data_control_manager_v1";
        ASSERT_TRUE(s_keyboard) << "Sway offers zwp_virtual_keyboard_manager_v1";
    }

    // Runs a client of the compositor while serving our own connection (the clipboard is read
    // from this very process); returns its standard output.
    static QString runClient(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(s_sway->clientEnvironment());
        process.start(program, arguments);
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
            << program.toStdString() << " did not finish";
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static HeadlessSway* s_sway;
    static std::shared_ptr<WaylandConnection> s_connection;
    static std::shared_ptr<DataControlClipboard> s_clipboard;
    static std::shared_ptr<VirtualKeyboard> s_keyboard;
};

HeadlessSway* WaylandDeliveryTest::s_sway = nullptr;
std::shared_ptr<WaylandConnection> WaylandDeliveryTest::s_connection;
std::shared_ptr<DataControlClipboard> WaylandDeliveryTest::s_clipboard;
std::shared_ptr<VirtualKeyboard> WaylandDeliveryTest::s_keyboard;

TEST_F(WaylandDeliveryTest, ClipboardAndPrimarySelectionServeTheTextAsEveryTextType)
{
    const QString text = QStringLiteral("Grüße – 日本語 ✓ \"quoted\"\nsecond line");
    ASSERT_TRUE(s_clipboard->setText(text));
    EXPECT_GE(s_clipboard->version(), 2u);

    const QStringList types = runClient(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"}) {
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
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
    ASSERT_TRUE(s_clipboard->setText(longText));
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), longText);
}

TEST_F(WaylandDeliveryTest, AnotherOwnerTakesTheClipboardAndTheNextTextTakesItBack)
{
    ASSERT_TRUE(s_clipboard->setText(QStringLiteral("first")));
    ASSERT_TRUE(s_connection->roundtrip());
    EXPECT_TRUE(s_clipboard->ownsSelection());

    RunningProgram other;
    other.start(QStringLiteral("wl-copy"),
                {QStringLiteral("--foreground"), QStringLiteral("from another client")},
                s_sway->clientEnvironment());
    EXPECT_TRUE(QTest::qWaitFor([] { return !s_clipboard->ownsSelection(); }, 10000));
    EXPECT_EQ(runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("from another client"));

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
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"), 20000))
        << target.reader.lines().join('\n').toStdString();

    const QString text = QStringLiteral("Diktat über Wayland");
    ASSERT_TRUE(s_clipboard->setText(text));
    VirtualKeyboardPasteKeystroke keystroke(s_keyboard);
    ASSERT_TRUE(keystroke.isAvailable());
    std::optional<PasteKeystroke::Outcome> posted;
    keystroke.post({}, [&](PasteKeystroke::Outcome outcome) { posted = outcome; });
    ASSERT_EQ(posted, PasteKeystroke::Outcome::Posted);

    const std::optional<QString> pasted = target.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(pasted) << target.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(pasted->endsWith(QLatin1Char(' ') + text)) << pasted->toStdString();
    // Control and V arrive, nothing typed as text.
    EXPECT_TRUE(target.reader.containsPrefix(QStringLiteral("KEY +86 ")));
    for (const QString& line : target.reader.lines()) {
        if (line.startsWith(QStringLiteral("KEY +")) && !line.startsWith(QStringLiteral("KEY +86 ")))
            EXPECT_TRUE(line.startsWith(QStringLiteral("KEY +16777249 "))) << line.toStdString();
    }
}

// wev prints each event as a "[id: interface] event: ..." line followed by indented detail lines.
struct WevEvent
{
    QString header;
    QStringList details;
};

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
    auto readWev = [&] {
        output = wev.reader.lines().join(QLatin1Char('\n'));
        return output;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readWev().contains(QStringLiteral("wl_keyboard] enter")); }, 20000))
        << output.toStdString();

    // The user's own keyboard (another virtual keyboard) holds Alt for the whole chord.
    RunningProgram user;
    user.start(QStringLiteral("wtype"),
               {QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-s"), QStringLiteral("3000"),
                QStringLiteral("-m"), QStringLiteral("alt")},
               s_sway->clientEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readWev().contains(QStringLiteral(": Mod1")); }, 10000))
        << output.toStdString();
    const qsizetype chordStart = output.size();

    VirtualKeyboardPasteKeystroke keystroke(s_keyboard);
    keystroke.post({}, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readWev().mid(chordStart).count(QStringLiteral("sym: v ")) >= 2; }, 10000))
        << output.toStdString();
    EXPECT_TRUE(user.isRunning()) << "Alt was released before the chord was seen";

    QString depressed;
    QStringList pressed;
    QString depressedAtV;
    for (const WevEvent& event : parseWev(output.mid(chordStart))) {
        if (!event.header.contains(QStringLiteral("wl_keyboard]")))
            continue;
        for (const QString& detail : event.details)
            if (detail.startsWith(QStringLiteral("depressed:")))
                depressed = detail.section(QLatin1Char(':'), 1, 1).trimmed();
        if (event.header.contains(QStringLiteral("state: 1 (pressed)")) && !event.details.isEmpty()) {
            const QString sym =
                event.details.first().section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
            pressed << sym;
            if (sym == QStringLiteral("v"))
                depressedAtV = depressed;
        }
    }
    EXPECT_EQ(pressed, QStringList({QStringLiteral("Control_L"), QStringLiteral("v")}))
        << output.toStdString();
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
    auto output = [&] { return wev.reader.lines().join(QLatin1Char('\n')); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return output().contains(QStringLiteral("wl_keyboard] enter")); }, 20000));

    const struct
    {
        unsigned modifiers;
        uint32_t keysym;
        QStringList pressed;    // as wev names them, in order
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
        SCOPED_TRACE(chord.pressed.join(QLatin1Char('+')).toStdString());
        const qsizetype start = output().size();
        ASSERT_TRUE(s_keyboard->sendChord(chord.modifiers, chord.keysym));
        // Every press has its release; the last release is the first modifier's.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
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
                depressedAtKey = depressed;
            }
        }
        EXPECT_EQ(pressed, chord.pressed) << output().mid(start).toStdString();
        EXPECT_EQ(depressedAtKey, chord.depressedAtKey);
        EXPECT_EQ(depressed, QStringLiteral("00000000"));
    }
    // A key that is not in the keymap is refused, nothing is sent.
    EXPECT_FALSE(s_keyboard->sendChord(VirtualKeyboard::Control, XKB_KEY_Greek_alpha));
}

} // namespace
