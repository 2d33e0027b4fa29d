#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class QVBoxLayout;
class Settings;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

// The personal dictionary: the words of Settings::dictionaryWords, shown sorted and
// filtered by a search text, with a field to add a word and deletion of the selected rows
// (Delete or Backspace, or the row's context menu). Every change goes straight into the
// settings, which save it; the list follows the settings, whoever changes them. Shown as a sheet
// over the settings window and closed with its close button. Main thread.
class DictionaryEditor : public QDialog
{
    Q_OBJECT
public:
    // `settings` outlives the editor.
    explicit DictionaryEditor(Settings* settings, QWidget* parent = nullptr);

    // The words as shown: those containing the search text (case-insensitive), sorted by
    // Unicode scalar values of their canonical composition (so every word starting with an
    // upper-case basic Latin letter comes before every one starting with a lower-case letter).
    QStringList filteredWords() const;

    // Adds the trimmed text of the add field unless it is empty or already in the list (exact
    // comparison); clears the field unless the trimmed text was empty.
    void addWord();

    // Removes every copy of the words shown at these rows.
    void deleteWords(const QList<int>& positions);

    static bool lessByScalarValues(const QString& a, const QString& b);

    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clearSearch; }
    QLineEdit* addField() const { return m_newWord; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QListWidget* list() const { return m_list; }
    bool isShowingEmptyState() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts of the dialog, top to bottom.
    void addHeader(QVBoxLayout* layout);
    void addEmptyState(QVBoxLayout* layout);
    void addSearchAndList(QVBoxLayout* layout);
    void addAddRow(QVBoxLayout* layout);
    void refresh();
    void updateAddButton();
    void deleteSelectedRows();

    QPointer<Settings> m_settings;
    QStackedWidget* m_stack;
    QLineEdit* m_search;
    QToolButton* m_clearSearch;
    QListWidget* m_list;
    QLineEdit* m_newWord;
    QToolButton* m_addButton;
    QToolButton* m_closeButton;
    QStringList m_shown;
};
