// The personal dictionary editor through its fields, buttons and list, offscreen.
#include "UiTestSupport.h"

#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/DictionaryEditor.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts from a cleared settings file and a fresh Settings. The editor is built by
// open() only after the words are stored, so its constructor sees them.
class DictionaryEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        SettingsFile::standard().clear();
        settings = std::make_unique<Settings>();
    }

    // Words are stored before the editor exists. Later changes reach it through Settings alone, as
    // the last test shows.
    void open(const QStringList& words = {})
    {
        settings->setDictionaryWords(words);
        // The editor keeps a raw Settings pointer. editor is declared after settings, so it is
        // destroyed first.
        editor = std::make_unique<DictionaryEditor>(settings.get());
        editor->show();
    }

    // Reads the rows as displayed, which means sorted and filtered by the search, not in store
    // order.
    QStringList shownRows() const
    {
        QStringList rows;
        for (int i = 0; i < editor->list()->count(); ++i)
            rows << editor->list()->item(i)->text();
        return rows;
    }

    // keyClicks appends to whatever the field already holds, so tests clear the field themselves
    // when needed.
    void type(const QString& text)
    {
        editor->addField()->setFocus();
        QTest::keyClicks(editor->addField(), text);
    }

    // Deletes by displayed row, through the Delete key on the focused list.
    void deleteRow(int row)
    {
        editor->list()->setFocus();
        editor->list()->setCurrentRow(row);
        QTest::keyClick(editor->list(), Qt::Key_Delete);
    }

    std::unique_ptr<Settings> settings;
    std::unique_ptr<DictionaryEditor> editor;
};

TEST_F(DictionaryEditorTest, SortsByUnicodeScalarValuesWithCapitalsFirst)
{
    // Mixes ASCII case, Latin-1 letters, a presentation ligature and a character outside the BMP.
    open({QStringLiteral("zebra"), QStringLiteral("Zürich"), QStringLiteral("apple"), QStringLiteral("Äpfel"),
          QStringLiteral("Berlin"), QStringLiteral("émile"), QStringLiteral("𝔘nicode"),
          QStringLiteral("\uFB01le")});
    // Upper-case Latin < lower-case Latin < Ä (U+00C4) < é (U+00E9) < ﬁ (U+FB01) < 𝔘 (U+1D518): a
    // plain UTF-16 comparison would put the surrogate pair of 𝔘 before ﬁ.
    EXPECT_EQ(shownRows(),
              (QStringList{QStringLiteral("Berlin"), QStringLiteral("Zürich"), QStringLiteral("apple"),
                           QStringLiteral("zebra"), QStringLiteral("Äpfel"), QStringLiteral("émile"),
                           QStringLiteral("\uFB01le"), QStringLiteral("𝔘nicode")}));
    // The store keeps insertion order.
    EXPECT_EQ(settings->dictionaryWords().first(), QStringLiteral("zebra"));
    // Canonically equal spellings sort alike: decomposed e + acute sorts as é.
    EXPECT_TRUE(DictionaryEditor::lessByScalarValues(QStringLiteral("e\u0301a"), QStringLiteral("\u00e9b")));
}

TEST_F(DictionaryEditorTest, AddingTrimsRefusesDuplicatesAndClearsTheField)
{
    open();
    EXPECT_TRUE(editor->isShowingEmptyState());

    // Whitespace only: the button is disabled, and Return stores nothing and leaves the field as
    // typed rather than clearing it.
    type(QStringLiteral("   "));
    EXPECT_FALSE(editor->addButton()->isEnabled());
    QTest::keyClick(editor->addField(), Qt::Key_Return);
    EXPECT_TRUE(settings->dictionaryWords().isEmpty());
    EXPECT_EQ(editor->addField()->text(), QStringLiteral("   "));

    editor->addField()->clear();
    // Surrounding spaces are trimmed before the word is stored.
    type(QStringLiteral("  Quillo  "));
    EXPECT_TRUE(editor->addButton()->isEnabled());
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    EXPECT_EQ(settings->dictionaryWords(), QStringList{QStringLiteral("Quillo")});
    EXPECT_TRUE(editor->addField()->text().isEmpty());
    EXPECT_FALSE(editor->isShowingEmptyState());

    // Counts changes from here on. An exact duplicate emits nothing yet still clears the field.
    // "quillo" differs only in case and is stored as a separate word. Return and keypad Enter both
    // add.
    QSignalSpy changes(settings.get(), &Settings::dictionaryWordsChanged);
    type(QStringLiteral("Quillo"));
    QTest::keyClick(editor->addField(), Qt::Key_Return);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(editor->addField()->text().isEmpty());

    type(QStringLiteral("quillo"));
    QTest::keyClick(editor->addField(), Qt::Key_Return);
    type(QStringLiteral("New York"));
    QTest::keyClick(editor->addField(), Qt::Key_Enter);
    EXPECT_EQ(settings->dictionaryWords(),
              (QStringList{QStringLiteral("Quillo"), QStringLiteral("quillo"), QStringLiteral("New York")}));
    EXPECT_TRUE(editor->isVisible()); // adding never closes the sheet

    // Saved with the settings.
    SettingsFile::reloadForTests();
    Settings restarted;
    EXPECT_EQ(restarted.dictionaryWords().size(), 3);
}

TEST_F(DictionaryEditorTest, SearchIsCaseInsensitiveInsideWordsAndTheClearButtonResetsIt)
{
    open({QStringLiteral("Kubernetes"), QStringLiteral("kubectl"), QStringLiteral("Docker"),
          QStringLiteral("Rube")});
    EXPECT_FALSE(editor->clearSearchButton()->isVisible());
    editor->searchField()->setFocus();
    // "UBE" matches inside "Kubernetes", "kubectl" and "Rube" regardless of case. The matches keep
    // the capitals-first order.
    QTest::keyClicks(editor->searchField(), QStringLiteral("UBE"));
    EXPECT_EQ(shownRows(),
              (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Rube"), QStringLiteral("kubectl")}));
    EXPECT_TRUE(editor->clearSearchButton()->isVisible());

    // Appends, so the search becomes "UBEzzz" and matches nothing.
    QTest::keyClicks(editor->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_FALSE(editor->isShowingEmptyState()); // no match is not an empty dictionary

    QTest::mouseClick(editor->clearSearchButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->searchField()->text().isEmpty());
    EXPECT_EQ(shownRows().size(), 4);
    EXPECT_FALSE(editor->clearSearchButton()->isVisible());
}

TEST_F(DictionaryEditorTest, DeletingAFilteredRowDeletesTheWordShownThere)
{
    open({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta")});
    editor->searchField()->setFocus();
    // "MA" matches only gamma. Deleting displayed row 0 must map through the filter to the word
    // shown there.
    QTest::keyClicks(editor->searchField(), QStringLiteral("MA"));
    ASSERT_EQ(shownRows(), (QStringList{QStringLiteral("gamma")}));
    // Row 0 of the unfiltered, sorted list would be "alpha".
    deleteRow(0);
    EXPECT_EQ(settings->dictionaryWords(),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta")}));
    EXPECT_TRUE(shownRows().isEmpty());
}

TEST_F(DictionaryEditorTest, DeletingAStoredDuplicateRemovesEveryCopyAndTheLastWordShowsTheEmptyState)
{
    // The store holds "echo" twice. Deleting either displayed copy removes both but keeps "Echo",
    // so removal matches the exact spelling.
    open({QStringLiteral("echo"), QStringLiteral("Echo"), QStringLiteral("echo")});
    ASSERT_EQ(shownRows(),
              (QStringList{QStringLiteral("Echo"), QStringLiteral("echo"), QStringLiteral("echo")}));
    deleteRow(2);
    EXPECT_EQ(settings->dictionaryWords(), QStringList{QStringLiteral("Echo")});
    deleteRow(0);
    EXPECT_TRUE(settings->dictionaryWords().isEmpty());
    EXPECT_TRUE(editor->isShowingEmptyState());
}

TEST_F(DictionaryEditorTest, FollowsChangesMadeElsewhereAndClosesWithItsButton)
{
    open({QStringLiteral("one")});
    // Replacing the words in Settings re-sorts the open list with no editor call. Close only hides
    // the editor and leaves the words stored.
    settings->setDictionaryWords({QStringLiteral("two"), QStringLiteral("one")});
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(settings->dictionaryWords().size(), 2);
}

} // namespace
