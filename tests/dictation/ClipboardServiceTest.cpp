// ClipboardService with a recording paste keystroke: what lands on the clipboard, the log lines,
// and the 50 ms delay before the paste chord.
#include "dictation/ClipboardService.h"
#include "platform/PasteKeystroke.h"
#include "support/LogCapture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordingPasteKeystroke : public PasteKeystroke
{
public:
    bool available = true;
    QList<qint64> postedAt;
    QElapsedTimer clock;

    bool isAvailable() const override { return available; }
    void post(std::function<void(bool)> posted) override
    {
        postedAt << clock.elapsed();
        posted(available);
    }
};

} // namespace

TEST(ClipboardService, TextReplacesTheClipboardAndIsLoggedShortened)
{
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>old</b>"));
    mime->setData(QStringLiteral("application/x-old"), "old");
    QGuiApplication::clipboard()->setMimeData(mime);

    ClipboardService service(std::make_shared<RecordingPasteKeystroke>());
    struct Case
    {
        QString text;
        QString logged;
    };
    const QString eighty = QString(80, QLatin1Char('x'));
    // Flags and combined letters count as one character each.
    const QString graphemes = QStringLiteral("🇩🇪e\u0301") + QString(50, QLatin1Char('y'));
    for (const Case& c : {Case{QStringLiteral("Hallo Welt"), QStringLiteral("Hallo Welt...")},
                          Case{eighty, eighty.left(50) + QStringLiteral("...")},
                          Case{graphemes, graphemes.left(4 + 2 + 48) + QStringLiteral("...")},
                          Case{QString(), QStringLiteral("...")}}) {
        LogCapture log;
        service.copyToClipboard(c.text);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("📋 In Zwischenablage kopiert: ") + c.logged});
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(now->text(), c.text);
        EXPECT_FALSE(now->hasHtml());
        EXPECT_FALSE(now->hasFormat(QStringLiteral("application/x-old")));
    }
}

TEST(ClipboardService, PasteIsPostedFiftyMillisecondsLaterWithoutBlocking)
{
    auto keystroke = std::make_shared<RecordingPasteKeystroke>();
    ClipboardService service(keystroke);
    LogCapture log;
    keystroke->clock.start();
    service.paste();
    EXPECT_LT(keystroke->clock.elapsed(), 20) << "paste() must return at once";
    EXPECT_TRUE(keystroke->postedAt.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keystroke->postedAt.isEmpty(); }, 2000));
    EXPECT_GE(keystroke->postedAt.first(), 49);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("⌨️ Paste-Event gesendet (⌘V)")});
}

TEST(ClipboardService, KeystrokeLineIsWrittenAlsoWhenNoKeystrokeCanBeMade)
{
    auto keystroke = std::make_shared<RecordingPasteKeystroke>();
    keystroke->available = false;
    ClipboardService service(keystroke);
    LogCapture log;
    service.postKeystroke();
    EXPECT_EQ(keystroke->postedAt.size(), 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("⌨️ Paste-Event gesendet (⌘V)")});
}
