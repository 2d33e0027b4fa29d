// The history window: empty and filled, rows, copy and delete, delete-all, one reused window.
#include "UiTestSupport.h"
#include "core/LogLines.h"
#include "settings/Setting.h"
#include "settings/SettingsKeys.h"

#include "history/HistoryFile.h"
#include "history/TranscriptionHistory.h"
#include "settings/SettingsFile.h"
#include "support/LogCapture.h"
#include "ui/HistoryEntryRow.h"
#include "ui/HistoryListModel.h"
#include "ui/HistoryWindow.h"
#include "ui/HistoryWindowView.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Backdates the entry's UTC timestamp by secondsAgo from now, so tests control both order and age.
TranscriptionEntry entryAgo(const QString& text, const QString& language, qint64 secondsAgo)
{
    TranscriptionEntry e = TranscriptionEntry::make(text, language);
    e.timestamp = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    return e;
}

// The history file and saved geometry are removed before each test. TearDown deletes any top-level
// HistoryWindow, because openHistoryWindow reuses a window that would otherwise carry into the
// next test.
class HistoryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        QFile::remove(HistoryFile::filePath());
        SettingsFile::standard().remove(SettingsKeys::historyWindowGeometry.key());
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<HistoryWindow*>(w))
                delete w;
        }
    }

    // Reads texts from the model in row order, the order the view displays.
    QStringList shownTexts(const HistoryWindowView& view) const
    {
        QStringList texts;
        for (int i = 0; i < view.listModel()->rowCount(); ++i)
            texts << view.listModel()->entry(i).text;
        return texts;
    }

    // Matches on the visible text, so it relies on the English installed in SetUp. Returns nullptr
    // when no action matches.
    QAction* menuAction(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    TranscriptionHistory history;
    Setting<QByteArray> geometry{SettingsKeys::historyWindowGeometry};
};

TEST_F(HistoryWindowTest, EmptyHistoryShowsTheEmptyStateAndDisablesDeleteAll)
{
    // Uses the view directly on the history, without a HistoryWindow around it.
    HistoryWindowView view(&history);
    view.show();
    EXPECT_TRUE(view.isEmptyStateVisible());
    EXPECT_EQ(view.countText(), QStringLiteral("0 entries"));
    EXPECT_FALSE(view.deleteAllButton()->isEnabled());

    // A dictation while the window is open replaces the empty state.
    history.addEntry(QStringLiteral("Neuer Eintrag"), QStringLiteral("de"));
    EXPECT_FALSE(view.isEmptyStateVisible());
    EXPECT_EQ(view.countText(), QStringLiteral("1 entry"));
    EXPECT_TRUE(view.deleteAllButton()->isEnabled());
    EXPECT_EQ(shownTexts(view), QStringList{QStringLiteral("Neuer Eintrag")});
}

TEST_F(HistoryWindowTest, RowsShowAgeAndLanguageName)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // "auto" and an empty language add no suffix. A known language adds "  •  " and its
    // own-language name; "sv" shows as its upper-cased code.
    const struct
    {
        const char* language;
        const char* suffix;
    } cases[] = {{"auto", ""},           {"", ""},
                 {"de", "  •  Deutsch"}, {"sv", "  •  SV"},
                 {"ja", "  •  日本語"},  {"fr", "  •  Français"},
                 {"ru", "  •  Русский"}};
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryEntryRow::metaText(now.addSecs(-120), QString::fromUtf8(c.language), now),
                  QStringLiteral("2 minutes ago") + QString::fromUtf8(c.suffix))
            << c.language;
    }
    // 0 s gives "just now", 30 s counts seconds and 60 s gives "1 minute". 3 h 5 s gives "3
    // hours", dropping the remainder.
    EXPECT_EQ(relativeAge(now, now), QStringLiteral("just now"));
    EXPECT_EQ(relativeAge(now.addSecs(-30), now), QStringLiteral("30 seconds ago"));
    EXPECT_EQ(relativeAge(now.addSecs(-60), now), QStringLiteral("1 minute ago"));
    EXPECT_EQ(relativeAge(now.addSecs(-3 * 3600 - 5), now), QStringLiteral("3 hours ago"));
    EXPECT_EQ(relativeAge(now.addDays(-2), now), QStringLiteral("2 days ago"));

    Localization::install(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(relativeAge(now.addSecs(-120), now), QStringLiteral("vor 2 Minuten"));
    // Restores English so later tests in the run are not left in German.
    useEnglish();
}

TEST_F(HistoryWindowTest, FilledListFollowsTheStoreNewestFirst)
{
    history.setEntries(
        {entryAgo("drei", "de", 10), entryAgo("zwei", "auto", 100), entryAgo("eins", "sv", 1000)});
    HistoryWindowView view(&history);
    view.resize(500, 400);
    view.show();
    EXPECT_FALSE(view.isEmptyStateVisible());
    EXPECT_EQ(view.countText(), QStringLiteral("3 entries"));
    EXPECT_EQ(shownTexts(view), (QStringList{"drei", "zwei", "eins"}));

    // Delete from a row's context menu.
    QMenu* menu = view.createContextMenu(1, &view);
    ASSERT_NE(menuAction(menu, QStringLiteral("Delete")), nullptr);
    menuAction(menu, QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(shownTexts(view), (QStringList{"drei", "eins"}));
    EXPECT_EQ(history.entries().size(), 2);
    delete menu;
}

TEST_F(HistoryWindowTest, ContextMenuCopyLogsTheFirstThirtyCharactersHoverCopyLogsNothing)
{
    const QString longText =
        QStringLiteral("Das ist ein ziemlich langer Satz, der weit über dreißig Zeichen hinausgeht.");
    history.setEntries({entryAgo("Kurz", "de", 5), entryAgo(longText, "de", 50)});
    HistoryWindowView view(&history);
    view.resize(500, 400);
    view.show();
    // Waits until the view is exposed, so hover and visualRect act on a laid-out view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Dictations are shown in the log. Menu copy logs the first thirty characters plus "...": "Das
    // ist ein ziemlich langer Sa" is exactly 30. "Kurz" is shorter and still gets "..." added.
    LogCapture log(LogCapture::Dictations::Shown);
    QMenu* menu = view.createContextMenu(1, &view);
    menuAction(menu, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longText);
    EXPECT_EQ(log.lines(),
              QStringList{LogLine::textCopied + QStringLiteral("Das ist ein ziemlich langer Sa...")});
    delete menu;

    menu = view.createContextMenu(0, &view);
    menuAction(menu, QStringLiteral("Copy"))->trigger();
    EXPECT_TRUE(log.contains(LogLine::textCopied + QStringLiteral("Kurz...")));
    delete menu;

    // The copy button appears on the row under the pointer and copies without a log line.
    log.clear();
    HistoryListView* list = view.listView();
    const QRect second = list->visualRect(view.listModel()->index(1, 0));
    // Hover is tracked from mouse events, so the test waits up to 1000 ms for row 1 to be the
    // hovered row.
    QTest::mouseMove(list->viewport(), second.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hoveredRow() == 1; }, 1000));
    // Clicking the centre of row 1's copy button copies the whole text, logs nothing and leaves
    // the selection empty.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->copyButtonRect(1).center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longText);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(view.selection().isEmpty()) << "the copy button does not select the row";

    // A click elsewhere on a row selects it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(20, 8));
    EXPECT_EQ(view.selection(), QSet<QUuid>{history.entries().at(1).id});
}

TEST_F(HistoryWindowTest, LongTextIsCutToThreeLinesButCopiedWhole)
{
    QString longText;
    // Forty words at 200 pixels wide need more than maxTextLines lines, so the last kept line ends
    // in U+2026. Short text comes back as its single unchanged line.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("Wort%1 ").arg(i);
    const QFont font = QApplication::font();
    const QStringList lines = HistoryEntryRow::textLines(longText, font, 200);
    ASSERT_EQ(lines.size(), HistoryEntryRow::maxTextLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(HistoryEntryRow::textLines(QStringLiteral("kurz"), font, 200),
              QStringList{QStringLiteral("kurz")});
}

TEST_F(HistoryWindowTest, DeleteAllAsksFirstCancelKeepsConfirmEmpties)
{
    history.setEntries({entryAgo("a", "de", 1), entryAgo("b", "en", 2)});
    HistoryWindowView view(&history);
    view.show();

    // The button only opens a confirmation. Its buttons are found by object name, and Cancel
    // closes it and keeps both entries.
    QTest::mouseClick(view.deleteAllButton(), Qt::LeftButton);
    ASSERT_TRUE(view.showDeleteAllConfirmation());
    QMessageBox* box = view.deleteAllConfirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Delete all transcriptions?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Every entry will be removed from the history. This cannot be undone."));
    auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    EXPECT_FALSE(view.showDeleteAllConfirmation());
    EXPECT_EQ(history.entries().size(), 2);
    EXPECT_FALSE(view.isEmptyStateVisible());

    // Capture starts here so only the confirmed clear is checked. requestDeleteAll opens the same
    // confirmation the button does.
    LogCapture log;
    view.requestDeleteAll();
    box = view.deleteAllConfirmation();
    auto* confirm = box->findChild<QPushButton*>(QStringLiteral("deleteAll"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete All"));
    confirm->click();
    EXPECT_FALSE(view.showDeleteAllConfirmation());
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_TRUE(view.isEmptyStateVisible());
    EXPECT_EQ(view.countText(), QStringLiteral("0 entries"));
    EXPECT_TRUE(log.contains(LogLine::historyCleared));
}

TEST_F(HistoryWindowTest, OpeningTwiceReusesTheWindowAndItsGeometryIsRemembered)
{
    // The geometry key was removed in SetUp, so the first window opens at its default 500×400.
    HistoryWindow* first = openHistoryWindow(history, &geometry);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Transcription History"));
    EXPECT_EQ(first->size(), QSize(500, 400));

    // A second call returns the same pointer. Counting top-level widgets by title confirms no
    // second window appeared.
    HistoryWindow* second = openHistoryWindow(history, &geometry);
    EXPECT_EQ(second, first);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->windowTitle() == QStringLiteral("Transcription History") ? 1 : 0;
    EXPECT_EQ(windows, 1);

    // Closed and opened again: the same window comes back where it was left.
    first->setGeometry(QRect(QPoint(100, 120), QSize(620, 480)));
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(openHistoryWindow(history, &geometry), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(620, 480));

    // A new window (as after a restart) takes the saved geometry.
    first->close();
    delete first;
    HistoryWindow* restored = openHistoryWindow(history, &geometry);
    EXPECT_NE(restored, nullptr);
    EXPECT_EQ(restored->size(), QSize(620, 480));
}

} // namespace
