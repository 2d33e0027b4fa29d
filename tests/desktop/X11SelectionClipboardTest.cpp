// The X11 selections served by our own selection owner (the clipboard through Xwayland), read by
// xclip as another X client would: both selections, the types offered, and ownership handed to
// the next owner.
#include "platform/linux/X11SelectionClipboard.h"
#include "platform/linux/X11Connection.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// xclip's output; the event loop keeps running meanwhile, so our owner can answer.
QString readSelection(const QString& selection, const QString& target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection,
                                          QStringLiteral("-t"), target});
    (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

std::unique_ptr<X11SelectionClipboard> openClipboard()
{
    QString error;
    return X11SelectionClipboard::create(X11Connection::open(&error));
}

} // namespace

TEST(X11SelectionClipboardTest, ServesBothSelectionsInEveryTextTypeUntilAnotherOwnerTakesThem)
{
    std::unique_ptr<X11SelectionClipboard> clipboard = openClipboard();
    ASSERT_TRUE(clipboard) << "no X server (DISPLAY=" << qgetenv("DISPLAY").toStdString() << ")";
    const QString text = QStringLiteral("Grüße aus Köln 🎙️\nzweite Zeile");
    ASSERT_TRUE(clipboard->setText(text));
    EXPECT_TRUE(clipboard->ownsSelection());

    for (const QString& selection : {QStringLiteral("clipboard"), QStringLiteral("primary")}) {
        SCOPED_TRACE(selection.toStdString());
        EXPECT_EQ(readSelection(selection, QStringLiteral("UTF8_STRING")), text);
        EXPECT_EQ(readSelection(selection, QStringLiteral("text/plain;charset=utf-8")), text);
    }
    const QStringList targets =
        readSelection(QStringLiteral("clipboard"), QStringLiteral("TARGETS")).split(QLatin1Char('\n'));
    for (const char* target : {"UTF8_STRING", "STRING", "TARGETS"})
        EXPECT_TRUE(targets.contains(QString::fromLatin1(target))) << target;
    // A type we do not offer gets no answer, and xclip nothing.
    EXPECT_TRUE(readSelection(QStringLiteral("clipboard"), QStringLiteral("image/png")).isEmpty());

    std::unique_ptr<X11SelectionClipboard> next = openClipboard();
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->setText(QStringLiteral("danach")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clipboard->ownsSelection(); }, 5000));
    EXPECT_EQ(readSelection(QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING")),
              QStringLiteral("danach"));
}
