// ClipboardService with a recording paste keystroke and clipboard: what lands on the clipboard, the
// chord and the window it is meant for, the spacing between dictations, the restored clipboard,
// the log lines and the wait for the clipboard before the paste chord.
#include "dictation/ClipboardService.h"
#include "core/LogLines.h"
#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"
#include "platform/QtClipboardWriter.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Outcome = PasteKeystroke::Outcome;

class RecordingPasteKeystroke : public PasteKeystroke
{
public:
    bool available = true;
    Outcome outcome = Outcome::Posted;
    PasteTarget focused;
    QList<Request> requests;
    QList<qint64> postedAt;
    QElapsedTimer clock;

    std::chrono::milliseconds settle{50};

    bool isAvailable() const override { return available; }
    PasteTarget focusedWindow() const override { return focused; }
    std::chrono::milliseconds clipboardSettleTime() const override { return settle; }
    void post(const Request& request, std::function<void(Outcome)> done) override
    {
        requests << request;
        postedAt << clock.elapsed();
        done(available ? outcome : Outcome::Unavailable);
    }
};

class RecordingClipboardWriter : public ClipboardWriter
{
public:
    QString text;
    std::optional<ClipboardContents> before; // what contents() reports
    QList<ClipboardContents> restored;
    int contentsRead = 0;
    std::function<void()> fetched;

    QString name() const override { return QStringLiteral("test"); }
    bool setText(const QString& value) override
    {
        text = value;
        return true;
    }
    void setFetchedHandler(std::function<void()> handler) override { fetched = std::move(handler); }
    std::optional<ClipboardContents> contents() const override
    {
        ++const_cast<RecordingClipboardWriter*>(this)->contentsRead;
        return before;
    }
    bool restore(const ClipboardContents& contents) override
    {
        restored << contents;
        text.clear();
        return true;
    }
};

PasteTarget window(quint64 id, const QString& windowClass = QStringLiteral("Mousepad"),
                   const QString& title = QStringLiteral("Notizen"))
{
    return PasteTarget{id, windowClass, windowClass.toLower(), title};
}

// A service on recording fakes whose options the test can change between calls.
struct Rig
{
    std::shared_ptr<RecordingPasteKeystroke> keystroke = std::make_shared<RecordingPasteKeystroke>();
    std::shared_ptr<RecordingClipboardWriter> writer = std::make_shared<RecordingClipboardWriter>();
    std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
    ClipboardService::Options options;
    ClipboardService service{keystroke, writer, notifications, [this] { return options; }};

    // One dictation: started with the focus on `start`, pasted with the focus on `end`.
    void dictate(const QString& text, const PasteTarget& start, const PasteTarget& end)
    {
        keystroke->focused = start;
        service.rememberTarget();
        keystroke->focused = end;
        service.copyToClipboard(text);
        service.postKeystroke();
    }
    void dictate(const QString& text, const PasteTarget& into) { dictate(text, into, into); }
};

const ClipboardContents earlier{{{QStringLiteral("text/html"), QByteArray("<b>vorher</b>")},
                                 {QStringLiteral("application/x-tabelle"), QByteArray("\x01\x02", 2)}},
                                {{QStringLiteral("text/plain"), QByteArray("markiert")}}};

} // namespace

TEST(ClipboardService, TextReplacesTheClipboardAndIsLoggedShortened)
{
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>old</b>"));
    mime->setData(QStringLiteral("application/x-old"), "old");
    QGuiApplication::clipboard()->setMimeData(mime);

    ClipboardService service(std::make_shared<RecordingPasteKeystroke>(),
                             std::make_shared<QtClipboardWriter>(), std::make_shared<FakeNotifications>());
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
        LogCapture log(LogCapture::Dictations::Shown);
        service.copyToClipboard(c.text);
        EXPECT_EQ(log.lines(), QStringList{LogLine::copiedToClipboard + c.logged});
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(now->text(), c.text);
        EXPECT_FALSE(now->hasHtml());
        EXPECT_FALSE(now->hasFormat(QStringLiteral("application/x-old")));
    }
}

TEST(ClipboardService, PasteIsPostedAfterTheSettleTimeWithoutBlocking)
{
    Rig rig;
    LogCapture log;
    rig.keystroke->clock.start();
    rig.service.paste();
    EXPECT_LT(rig.keystroke->clock.elapsed(), 20) << "paste() must return at once";
    EXPECT_TRUE(rig.keystroke->postedAt.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.keystroke->postedAt.isEmpty(); }, 2000));
    EXPECT_GE(rig.keystroke->postedAt.first(), 49);
    EXPECT_EQ(log.lines(), QStringList{LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::CtrlV))});
}

// Where the order of the requests makes the clipboard ready before the keys arrive (X11), the
// chord goes out in the next turn of the event loop, not after a fixed wait.
TEST(ClipboardService, PasteWaitsOnlyAsLongAsTheKeystrokeSaysTheClipboardNeeds)
{
    Rig rig;
    rig.keystroke->settle = std::chrono::milliseconds(0);
    rig.keystroke->clock.start();
    rig.service.paste();
    EXPECT_TRUE(rig.keystroke->postedAt.isEmpty()) << "never inside paste()";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.keystroke->postedAt.isEmpty(); }, 2000));
    EXPECT_LT(rig.keystroke->postedAt.first(), 40);
}

// The line names the chord that went out, and a paste that could not be sent (no keystroke here,
// keyboard access refused) is never said to be sent: the text stays on the clipboard.
TEST(ClipboardService, KeystrokeLineNamesTheChordSentAndOnlyWhenItWasSent)
{
    struct Case
    {
        bool available;
        PasteTarget focused;
        QStringList lines;
    };
    const Case cases[] = {
        {true,
         window(1, QStringLiteral("kitty")),
         {QStringLiteral("⌨️ Einfügen mit Ctrl+Shift+V (Fensterklasse kitty)"),
          QStringLiteral("⌨️ Paste-Event gesendet (Strg+Umschalt+V)")}},
        {true,
         window(2, QStringLiteral("URxvt")),
         {QStringLiteral("⌨️ Einfügen mit Shift+Insert (Fensterklasse URxvt)"),
          QStringLiteral("⌨️ Paste-Event gesendet (Umschalt+Einfg)")}},
        {true, PasteTarget{}, {QStringLiteral("⌨️ Paste-Event gesendet (Strg+V)")}},
        {false, PasteTarget{}, {LogLine::pasteNotSent}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.options.restoreClipboard = true;
        rig.writer->before = earlier;
        rig.keystroke->available = c.available;
        rig.keystroke->focused = c.focused;
        rig.service.copyToClipboard(QStringLiteral("Text"));
        LogCapture log;
        rig.service.postKeystroke();
        EXPECT_EQ(rig.keystroke->postedAt.size(), 1);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_TRUE(rig.notifications->shown.isEmpty());
        // Not sent: the text stays for the user to paste by hand, the earlier contents do not return.
        rig.writer->fetched();
        QTest::qWait(int(ClipboardService::restoreGrace.count()) + 100);
        EXPECT_EQ(rig.writer->restored.size(), c.available ? 1 : 0) << c.focused.windowClass.toStdString();
    }
}

TEST(ClipboardService, ChordIsTheFocusedWindowsAndTheUsersRulesComeFirst)
{
    Rig rig;
    rig.options.chordRules = {{QStringLiteral("XTERM"), PasteChord::CtrlShiftV},
                              {QStringLiteral("my-editor"), PasteChord::ShiftInsert}};
    struct Case
    {
        PasteTarget focused;
        PasteChord chord;
    };
    const Case cases[] = {
        {window(1, QStringLiteral("kitty")), PasteChord::CtrlShiftV},
        {window(2, QStringLiteral("URxvt")), PasteChord::ShiftInsert},
        {window(3, QStringLiteral("XTerm")), PasteChord::CtrlShiftV}, // the user's rule wins
        {PasteTarget{4, QStringLiteral("Editor"), QStringLiteral("my-editor"), {}}, PasteChord::ShiftInsert},
        {window(5, QStringLiteral("Mousepad")), PasteChord::CtrlV},
        {PasteTarget{}, PasteChord::CtrlV}, // a desktop that does not tell
    };
    for (const Case& c : cases) {
        rig.keystroke->requests.clear();
        rig.dictate(QStringLiteral("ls"), c.focused);
        ASSERT_EQ(rig.keystroke->requests.size(), 1);
        EXPECT_EQ(rig.keystroke->requests[0].chord, c.chord) << c.focused.windowClass.toStdString();
        EXPECT_FALSE(rig.keystroke->requests[0].waitForFreeKeyboard);
    }

    // While the hotkey is only observed, the paste waits for the keyboard, and says so when it
    // stays taken.
    rig.options.hotkeyObserved = true;
    rig.keystroke->outcome = Outcome::KeyboardBusy;
    rig.keystroke->requests.clear();
    LogCapture log;
    QSignalSpy busyNotPasted(&rig.service, &ClipboardService::notPasted);
    rig.dictate(QStringLiteral("echo"), window(6, QStringLiteral("kitty")));
    ASSERT_EQ(rig.keystroke->requests.size(), 1);
    EXPECT_TRUE(rig.keystroke->requests[0].waitForFreeKeyboard);
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Tastatur von einem anderen Programm belegt - nicht eingefügt")));
    EXPECT_FALSE(log.contains(LogLine::pasteSent));
    ASSERT_EQ(rig.notifications->shown.size(), 1);
    EXPECT_EQ(rig.notifications->shown[0].tag, QStringLiteral("notPasted"));
    // The overlay says it too, in the same words.
    ASSERT_EQ(busyNotPasted.count(), 1);
    EXPECT_EQ(busyNotPasted.first().first().toString(), rig.notifications->shown[0].body);
    EXPECT_EQ(rig.writer->text, QStringLiteral("echo")) << "the text stays on the clipboard";
}

TEST(ClipboardService, FocusMovedDuringTheDictationPastesNothingAndSaysWhereTheTextIs)
{
    Rig rig;
    LogCapture log;
    QSignalSpy notPasted(&rig.service, &ClipboardService::notPasted);
    rig.dictate(QStringLiteral("Geheimnis"), window(1, QStringLiteral("kitty"), QStringLiteral("Terminal")),
                window(2, QStringLiteral("Firefox")));
    EXPECT_TRUE(rig.keystroke->requests.isEmpty()) << "pasted into the other window";
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Fokus hat gewechselt - Text bleibt in der Zwischenablage")));
    EXPECT_EQ(rig.writer->text, QStringLiteral("Geheimnis"));
    // (Its words, which name the window, are checked where the translations are loaded: the
    // window manager desktop test.)
    ASSERT_EQ(rig.notifications->shown.size(), 1);
    EXPECT_EQ(rig.notifications->shown[0].tag, QStringLiteral("notPasted"));
    ASSERT_EQ(notPasted.count(), 1);
    EXPECT_EQ(notPasted.first().first().toString(), rig.notifications->shown[0].body);

    // Each dictation has its own target: the next one, started and ended in one window, pastes.
    rig.dictate(QStringLiteral("weiter"), window(2, QStringLiteral("Firefox")));
    EXPECT_EQ(rig.keystroke->requests.size(), 1);
    // A dictation started from one of Quillo's windows, or on a desktop that does not tell, has
    // no target to compare with.
    rig.dictate(QStringLiteral("ohne Ziel"), PasteTarget{}, window(3));
    EXPECT_EQ(rig.keystroke->requests.size(), 2);
    EXPECT_EQ(rig.notifications->shown.size(), 1);
}

TEST(ClipboardService, SpaceJoinsDictationsIntoTheSameWindowWithinTheWindowOfTime)
{
    struct Case
    {
        const char* name;
        QString previous;
        QString next;
        bool sameWindow;
        bool enabled;
        QString expected;
    };
    const Case cases[] = {
        {"after a sentence", QStringLiteral("Test."), QStringLiteral("Hello"), true, true,
         QStringLiteral(" Hello")},
        {"after a word", QStringLiteral("und dann"), QStringLiteral("weiter"), true, true,
         QStringLiteral(" weiter")},
        {"after a quote", QStringLiteral("sagte „ja.“"), QStringLiteral("Dann"), true, true,
         QStringLiteral(" Dann")},
        {"after a space", QStringLiteral("Liste: "), QStringLiteral("eins"), true, true,
         QStringLiteral("eins")},
        {"after a dash", QStringLiteral("Wort-"), QStringLiteral("teil"), true, true, QStringLiteral("teil")},
        {"before punctuation", QStringLiteral("Hallo"), QStringLiteral(", Welt"), true, true,
         QStringLiteral(", Welt")},
        {"already spaced", QStringLiteral("Hallo"), QStringLiteral(" Welt"), true, true,
         QStringLiteral(" Welt")},
        {"another window", QStringLiteral("Test."), QStringLiteral("Hello"), false, true,
         QStringLiteral("Hello")},
        {"turned off", QStringLiteral("Test."), QStringLiteral("Hello"), true, false,
         QStringLiteral("Hello")},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.options.spaceBetweenDictations = c.enabled;
        rig.dictate(c.previous, window(7));
        rig.dictate(c.next, window(c.sameWindow ? 7 : 8));
        EXPECT_EQ(rig.writer->text, c.expected) << c.name;
    }

    // Later than the window of time: no space. The space counts as part of what was pasted, the
    // dictation itself does not change.
    Rig rig;
    rig.options.spacingWindow = std::chrono::milliseconds(100);
    rig.dictate(QStringLiteral("Eins."), window(7));
    rig.dictate(QStringLiteral("Zwei."), window(7));
    EXPECT_EQ(rig.writer->text, QStringLiteral(" Zwei."));
    QTest::qWait(150);
    rig.dictate(QStringLiteral("Drei."), window(7));
    EXPECT_EQ(rig.writer->text, QStringLiteral("Drei."));

    // A paste that did not happen is no previous dictation.
    rig.dictate(QStringLiteral("Vier"), window(7), window(9));
    rig.dictate(QStringLiteral("Fünf"), window(9));
    EXPECT_EQ(rig.writer->text, QStringLiteral("Fünf"));
}

TEST(ClipboardService, RestoreBringsTheEarlierContentsBackOnceTheTargetFetchedTheText)
{
    Rig rig;
    rig.options.restoreClipboard = true;
    rig.writer->before = earlier;
    LogCapture log;
    rig.dictate(QStringLiteral("diktiert"), window(1));
    EXPECT_EQ(rig.writer->text, QStringLiteral("diktiert"));
    QTest::qWait(100);
    EXPECT_TRUE(rig.writer->restored.isEmpty()) << "restored before the target fetched the text";

    QElapsedTimer clock;
    clock.start();
    rig.writer->fetched();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.writer->restored.isEmpty(); }, 2000));
    EXPECT_GE(clock.elapsed(), ClipboardService::restoreGrace.count() - 20);
    ASSERT_EQ(rig.writer->restored.size(), 1);
    EXPECT_EQ(rig.writer->restored[0].clipboard, earlier.clipboard);
    EXPECT_EQ(rig.writer->restored[0].selection, earlier.selection);
    EXPECT_TRUE(log.contains(QStringLiteral("📋 Vorheriger Inhalt der Zwischenablage wiederhergestellt")));
}

TEST(ClipboardService, RestoreWaitsBoundedAndKeepsTheOldestContentsAcrossQuickDictations)
{
    Rig rig;
    rig.options.restoreClipboard = true;
    rig.writer->before = earlier;
    rig.dictate(QStringLiteral("eins"), window(1));
    // The second dictation comes before the first restore: the contents before the first come
    // back, once, after the second.
    rig.writer->before = ClipboardContents{{{QStringLiteral("text/plain"), QByteArray("eins")}}, {}};
    rig.dictate(QStringLiteral("zwei"), window(1));
    EXPECT_EQ(rig.writer->contentsRead, 1);
    // Nobody fetches: restored after the bound.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.writer->restored.isEmpty(); }, 5000));
    EXPECT_GE(clock.elapsed(), ClipboardService::restoreTimeout.count() - 100);
    QTest::qWait(100);
    ASSERT_EQ(rig.writer->restored.size(), 1);
    EXPECT_EQ(rig.writer->restored[0].clipboard, earlier.clipboard);
}

TEST(ClipboardService, NothingIsRestoredWhenTurnedOffOrWhenTheTextWasNotPasted)
{
    {
        Rig rig;
        rig.writer->before = earlier;
        rig.dictate(QStringLiteral("aus"), window(1));
        rig.writer->fetched();
        QTest::qWait(ClipboardService::restoreGrace.count() + 100);
        EXPECT_EQ(rig.writer->contentsRead, 0);
        EXPECT_TRUE(rig.writer->restored.isEmpty());
    }
    {
        Rig rig;
        rig.options.restoreClipboard = true;
        rig.writer->before = earlier;
        rig.dictate(QStringLiteral("bleibt"), window(1), window(2));
        QTest::qWait(ClipboardService::restoreTimeout.count() + 200);
        EXPECT_TRUE(rig.writer->restored.isEmpty()) << "the only copy of the text was taken away";
        EXPECT_EQ(rig.writer->text, QStringLiteral("bleibt"));
    }
}
