// Clipboard and paste on a real X server, into a Qt line edit of this process: the text on both
// selections, the chord that lands as a paste, held modifiers that must not spoil it, another
// client's grab that must not receive it, and the clipboard brought back afterwards.
#include "core/LogLines.h"
#include "dictation/ClipboardService.h"
#include "platform/PasteChord.h"
#include "platform/QtClipboardWriter.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Before the X11 headers: Xlib defines KeyPress.

// The key presses a widget receives, with their modifiers.
class KeyPressLog : public QObject
{
public:
    // Each key press in the order it arrived. The keypad flag is masked out so that only the
    // modifiers a chord should carry are compared.
    QList<std::pair<int, Qt::KeyboardModifiers>> presses;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            presses.append({key->key(), key->modifiers() & ~Qt::KeypadModifier});
        }
        // The filter returns the base result, so the event still reaches the line edit and the
        // pasted text still appears; it only watches.
        return QObject::eventFilter(watched, event);
    }

    // The first press of the key counts and later ones are ignored. An empty optional means that
    // key never arrived.
    std::optional<Qt::KeyboardModifiers> modifiersOf(int key) const
    {
        for (const auto& [pressed, modifiers] : presses)
            if (pressed == key)
                return modifiers;
        return std::nullopt;
    }
};

} // namespace

#include "desktop/XKeyboardDriver.h"

namespace {

// Reads a selection with xclip, while this process keeps serving it from its event loop.
QString readSelection(const char* selection)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QString::fromLatin1(selection), QStringLiteral("-o")});
    // qWaitFor keeps this process's event loop running, so its own selection owner can answer
    // xclip. After 5 s xclip is killed, and whatever it wrote by then is returned.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000))
        xclip.kill();
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class X11PasteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the xcb platform makes the line edit an X window that the X11 keystrokes can reach;
        // under any other platform the test is skipped.
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server and QT_QPA_PLATFORM=xcb";
        QString error;
        connection = X11Connection::open(&error);
        ASSERT_TRUE(connection) << error.toStdString();
        field.setWindowTitle(QStringLiteral("paste target"));
        field.show();
        // The field has to be the active, focused window before any chord is sent, or the keys
        // land somewhere else; qWaitForWindowActive checks this.
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    }

    void TearDown() override
    {
        // Keys a failed test left down are released, so the next test does not start with a
        // modifier held.
        if (driver.isOpen())
            driver.releaseAll();
    }

    std::shared_ptr<X11Connection> connection;
    XKeyboardDriver driver;
    QLineEdit field;
};

} // namespace

TEST_F(X11PasteTest, TextLandsOnBothSelectionsAndIsPastedIntoTheFocusedField)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection);
    EXPECT_TRUE(keystroke->isAvailable());
    ClipboardService service(keystroke, std::make_shared<QtClipboardWriter>(),
                             std::make_shared<FakeNotifications>());
    // The non-ASCII characters check that the text survives UTF-8 on both selections.
    const QString text = QStringLiteral("Grüße aus Quillo – 42 Ünïcödé");
    LogCapture log;
    service.copyToClipboard(text);
    service.paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == text; }, 3000)) << field.text().toStdString();
    EXPECT_TRUE(log.contains(LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::CtrlV))));
    // The selections are read back while this process serves them.
    EXPECT_EQ(readSelection("clipboard"), text);
    EXPECT_EQ(readSelection("primary"), text);
    // The paste left no key held.
    EXPECT_FALSE(driver.isDown(XK_Control_L));
    EXPECT_FALSE(driver.isDown(XK_v));
}

TEST_F(X11PasteTest, HeldAltIsWaitedOutSoTheChordCarriesOnlyControl)
{
    // 5000 ms is far longer than Alt is held here, so the paste waits for the release instead of
    // acting on Alt itself (compare the 200 ms case below).
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(5000));
    ClipboardService service(keystroke, std::make_shared<QtClipboardWriter>(),
                             std::make_shared<FakeNotifications>());
    service.copyToClipboard(QStringLiteral("nach dem Loslassen"));
    driver.press(XK_Alt_L);
    service.paste();
    // For 300 ms with Alt down, nothing may reach the field.
    QTest::qWait(300);
    EXPECT_EQ(field.text(), QString()) << "pasted while Alt was held";
    driver.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("nach dem Loslassen"); }, 3000))
        << field.text().toStdString();
}

TEST_F(X11PasteTest, ModifierHeldTooLongIsReleasedForThePaste)
{
    // Only 200 ms, and Super and Shift stay down longer than that, so the keystroke releases them
    // itself before the chord.
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(200));
    ClipboardService service(keystroke, std::make_shared<QtClipboardWriter>(),
                             std::make_shared<FakeNotifications>());
    service.copyToClipboard(QStringLiteral("trotz Super"));
    driver.press(XK_Super_L);
    driver.press(XK_Shift_L);
    QElapsedTimer clock;
    clock.start();
    bool posted = false;
    // Empty options give the default chord, and the callback reports the outcome later.
    keystroke->post(
        {}, [&](PasteKeystroke::Outcome outcome) { posted = outcome == PasteKeystroke::Outcome::Posted; });
    // post returns before the callback runs; a blocking wait would already have set posted.
    EXPECT_FALSE(posted) << "the paste must wait, not block";
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("trotz Super"); }, 3000))
        << field.text().toStdString();
    EXPECT_TRUE(posted);
    // At least 150 ms shows that the 200 ms wait happened, with 50 ms to spare for timers.
    EXPECT_GE(clock.elapsed(), 150);
    // The keystroke released Super and did not press it again.
    EXPECT_FALSE(driver.isDown(XK_Super_L));
}

TEST_F(X11PasteTest, ControlHeldByTheUserIsLeftAlone)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection);
    ClipboardService service(keystroke, std::make_shared<QtClipboardWriter>(),
                             std::make_shared<FakeNotifications>());
    service.copyToClipboard(QStringLiteral("mit Strg"));
    driver.press(XK_Control_L);
    service.postKeystroke();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("mit Strg"); }, 3000));
    // Control is part of Ctrl+V and was already down, so it is used as it is and stays held
    // afterwards.
    EXPECT_TRUE(driver.isDown(XK_Control_L)) << "the user's Control was released by the paste";
}

TEST_F(X11PasteTest, EachChordCarriesExactlyItsOwnModifiersAlsoWhileTheUserHoldsOthers)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(200));
    struct Case
    {
        PasteChord chord;
        // 0 means no key is held, as the check before pressing relies on.
        KeySym userHolds; // 0: nothing
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // In the third case the user's Control must not show up on Shift+Insert; in the fourth the
    // user's Alt must not show up on Ctrl+Shift+V.
    const Case cases[] = {
        {PasteChord::CtrlShiftV, 0, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
        {PasteChord::ShiftInsert, 0, Qt::Key_Insert, Qt::ShiftModifier},
        {PasteChord::ShiftInsert, XK_Control_L, Qt::Key_Insert, Qt::ShiftModifier},
        {PasteChord::CtrlShiftV, XK_Alt_L, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh log, so modifiersOf sees only the press from this chord.
        KeyPressLog log;
        field.installEventFilter(&log);
        if (c.userHolds)
            driver.press(c.userHolds);
        std::optional<PasteKeystroke::Outcome> outcome;
        keystroke->post({c.chord}, [&](PasteKeystroke::Outcome o) { outcome = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.modifiersOf(c.key).has_value(); }, 3000))
            << PasteChords::name(c.chord).toStdString();
        EXPECT_EQ(outcome, PasteKeystroke::Outcome::Posted);
        EXPECT_EQ(log.modifiersOf(c.key), std::optional<Qt::KeyboardModifiers>(c.modifiers))
            << PasteChords::name(c.chord).toStdString() << " with " << c.userHolds;
        field.removeEventFilter(&log);
        // The user's key is released before the next case, which then starts with the keyboard
        // clear.
        driver.releaseAll();
        // Nothing of the chord stays held.
        for (KeySym key : {XK_Control_L, XK_Shift_L, XK_v, XK_Insert})
            EXPECT_FALSE(driver.isDown(key)) << XKeysymToString(key);
    }
}

TEST_F(X11PasteTest, FocusedWindowIsTheTopLevelWindowWithItsClassAndTitle)
{
    X11PasteKeystroke keystroke(connection);
    const PasteTarget target = keystroke.focusedWindow();
    EXPECT_EQ(target.windowId, field.window()->winId());
    // The class part of the window's class property has to equal Qt's application name.
    EXPECT_EQ(target.windowClass, QCoreApplication::applicationName()) << target.windowClass.toStdString();
    EXPECT_FALSE(target.instanceName.isEmpty());
    EXPECT_EQ(target.title, QStringLiteral("paste target"));
}

TEST_F(X11PasteTest, AnotherClientsGrabIsWaitedOutAndAPasteThatWouldLandInItIsGivenUp)
{
    using Outcome = PasteKeystroke::Outcome;
    ClipboardService service(std::make_shared<X11PasteKeystroke>(connection),
                             std::make_shared<QtClipboardWriter>(), std::make_shared<FakeNotifications>());
    service.copyToClipboard(QStringLiteral("nach dem Menü"));
    // The driver's connection plays the other client; a grab on its root takes all keyboard input
    // away from this process.
    Display* other = driver.display();
    const auto grab = [&] {
        const int status =
            XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(other, False);
        return status == GrabSuccess;
    };
    const auto ungrab = [&] {
        XUngrabKeyboard(other, CurrentTime);
        XSync(other, False);
    };

    // A grab that ends within the bound: the chord goes out after it, into the field.
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(10000));
    // The grab bound is 10000 ms here, and this grab ends after about 400 ms, so the chord must
    // follow once it is over.
    ASSERT_TRUE(grab());
    std::optional<Outcome> outcome;
    keystroke->post({PasteChord::CtrlV, true}, [&](Outcome o) { outcome = o; });
    QTest::qWait(400);
    EXPECT_FALSE(outcome.has_value()) << "sent while another client held the keyboard";
    ungrab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("nach dem Menü"); }, 3000))
        << field.text().toStdString();
    EXPECT_EQ(outcome, Outcome::Posted);

    // A grab that outlasts the bound: nothing is sent, not even after it ends.
    field.clear();
    // The grab bound is only 300 ms while the grab lasts longer, so the paste is given up with
    // KeyboardBusy.
    auto impatient = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(300));
    ASSERT_TRUE(grab());
    outcome.reset();
    impatient->post({PasteChord::CtrlV, true}, [&](Outcome o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 3000));
    EXPECT_EQ(outcome, Outcome::KeyboardBusy);
    ungrab();
    // Another 300 ms after the ungrab shows that a paste that was given up is not sent late.
    QTest::qWait(300);
    EXPECT_EQ(field.text(), QString());

    // A key still held (the hotkey's, seen only by observing) is waited for as well.
    driver.press(XK_space);
    outcome.reset();
    // Space is still held through the driver, as the hotkey's key would be, so the keystroke must
    // wait for its release.
    keystroke->post({PasteChord::CtrlV, true}, [&](Outcome o) { outcome = o; });
    QTest::qWait(300);
    EXPECT_FALSE(outcome.has_value()) << "sent while a key was held";
    driver.release(XK_space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 3000));
    EXPECT_EQ(outcome, Outcome::Posted);
}

TEST_F(X11PasteTest, RestoreBringsBackAnotherProgramsSelectionsAfterThePaste)
{
    // Another program owns both selections, the clipboard with HTML only.
    QProcess clipboardOwner;
    // -quiet keeps xclip running in the foreground, serving the clipboard with text/html as its
    // only type.
    clipboardOwner.start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                          QStringLiteral("text/html"), QStringLiteral("-i"), QStringLiteral("-quiet")});
    clipboardOwner.write("<b>vorher</b>");
    clipboardOwner.closeWriteChannel();
    QProcess primaryOwner;
    primaryOwner.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                                 QStringLiteral("-i"), QStringLiteral("-quiet")});
    primaryOwner.write("markiert");
    primaryOwner.closeWriteChannel();
    // Reading primary back confirms that the xclip owners are answering before the service takes
    // the selections.
    ASSERT_TRUE(QTest::qWaitFor([] { return readSelection("primary") == QStringLiteral("markiert"); }, 5000));

    ClipboardService::Options options;
    options.restoreClipboard = true;
    LogCapture log;
    // The options supplier is asked for the settings and turns on the restore.
    ClipboardService service(std::make_shared<X11PasteKeystroke>(connection),
                             std::make_shared<QtClipboardWriter>(), std::make_shared<FakeNotifications>(),
                             [&] { return options; });
    service.copyToClipboard(QStringLiteral("diktiert"));
    service.paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("diktiert"); }, 3000))
        << field.text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.contains(QStringLiteral("📋 Vorheriger Inhalt der Zwischenablage wiederhergestellt"));
        },
        ClipboardService::restoreTimeout.count() + 2000));

    QProcess html;
    html.start(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                QStringLiteral("text/html"), QStringLiteral("-o")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return html.state() == QProcess::NotRunning; }, 5000));
    // Asking for text/html returns the original markup, so the restore brought back the type as
    // well as the bytes.
    EXPECT_EQ(QString::fromUtf8(html.readAllStandardOutput()), QStringLiteral("<b>vorher</b>"));
    EXPECT_EQ(readSelection("primary"), QStringLiteral("markiert"));
    EXPECT_EQ(field.text(), QStringLiteral("diktiert")) << "the restore changed what was pasted";
    // Any xclip owner that has not finished within 2 s is killed, so none outlives the test.
    for (QProcess* owner : {&clipboardOwner, &primaryOwner})
        if (!owner->waitForFinished(2000))
            owner->kill();
}
