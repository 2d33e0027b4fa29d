// Clipboard and paste on a real X server, into a Qt line edit of this process: the text on both
// selections, the chord that lands as a paste, and held modifiers that must not spoil it.
#include "dictation/ClipboardService.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/XKeyboardDriver.h"

namespace {

// Reads a selection with xclip, while this process keeps serving it from its event loop.
QString readSelection(const char* selection)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QString::fromLatin1(selection), QStringLiteral("-o")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000))
        xclip.kill();
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class X11PasteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server and QT_QPA_PLATFORM=xcb";
        QString error;
        connection = X11Connection::open(&error);
        ASSERT_TRUE(connection) << error.toStdString();
        field.setWindowTitle(QStringLiteral("paste target"));
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    }

    void TearDown() override
    {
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
    ClipboardService service(keystroke);
    const QString text = QStringLiteral("Grüße aus Quillo – 42 Ünïcödé");
    LogCapture log;
    service.copyToClipboard(text);
    service.paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == text; }, 3000)) << field.text().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("⌨️ Paste-Event gesendet (⌘V)")));
    EXPECT_EQ(readSelection("clipboard"), text);
    EXPECT_EQ(readSelection("primary"), text);
    // The paste left no key held.
    EXPECT_FALSE(driver.isDown(XK_Control_L));
    EXPECT_FALSE(driver.isDown(XK_v));
}

TEST_F(X11PasteTest, HeldAltIsWaitedOutSoTheChordCarriesOnlyControl)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(5000));
    ClipboardService service(keystroke);
    service.copyToClipboard(QStringLiteral("nach dem Loslassen"));
    driver.press(XK_Alt_L);
    service.paste();
    QTest::qWait(300);
    EXPECT_EQ(field.text(), QString()) << "pasted while Alt was held";
    driver.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("nach dem Loslassen"); }, 3000))
        << field.text().toStdString();
}

TEST_F(X11PasteTest, ModifierHeldTooLongIsReleasedForThePaste)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection, std::chrono::milliseconds(200));
    ClipboardService service(keystroke);
    service.copyToClipboard(QStringLiteral("trotz Super"));
    driver.press(XK_Super_L);
    driver.press(XK_Shift_L);
    QElapsedTimer clock;
    clock.start();
    bool posted = false;
    keystroke->post([&](bool ok) { posted = ok; });
    EXPECT_FALSE(posted) << "the paste must wait, not block";
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("trotz Super"); }, 3000))
        << field.text().toStdString();
    EXPECT_TRUE(posted);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_FALSE(driver.isDown(XK_Super_L));
}

TEST_F(X11PasteTest, ControlHeldByTheUserIsLeftAlone)
{
    auto keystroke = std::make_shared<X11PasteKeystroke>(connection);
    ClipboardService service(keystroke);
    service.copyToClipboard(QStringLiteral("mit Strg"));
    driver.press(XK_Control_L);
    service.postKeystroke();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("mit Strg"); }, 3000));
    EXPECT_TRUE(driver.isDown(XK_Control_L)) << "the user's Control was released by the paste";
}
