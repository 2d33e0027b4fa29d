/*
 * Edits the dictionary word list that Settings holds, in a fixed-size dialog: a header with a
 * close button, a stack whose first page is an empty state and whose second is a search bar over
 * the word list, and a row for adding words. Every edit reads the whole list from Settings,
 * changes it and writes it back with setDictionaryWords. The view is rebuilt only in refresh,
 * which runs on dictionaryWordsChanged and on each search change. m_shown holds the filtered,
 * sorted words exactly as they are listed, so list rows map to words through it.
 */
#include "ui/DictionaryEditor.h"

#include "settings/Settings.h"
#include "ui/Icons.h"
#include "ui/PanelWidgets.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A flat, borderless, icon-only button with a pointing-hand cursor; size is the side of the icon's
// square in pixels.
QToolButton* iconButton(const QString& symbol, const QColor& tint, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol, tint));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}"));
    return button;
}

// The search bar's faint rounded background.
class SearchBar : public QWidget
{
public:
    explicit SearchBar(QWidget* parent) : QWidget(parent) {}

protected:
    // WindowText at 5% opacity keeps the fill faint on light and dark palettes without a colour of
    // its own.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Both sides are put in composed form first, so an "é" typed as e plus accent sorts like the
// single character; then code points are compared with no locale rules, so "Zebra" sorts before
// "apple" because 'Z' is 0x5A and 'a' is 0x61.
bool DictionaryEditor::lessByScalarValues(const QString& a, const QString& b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

DictionaryEditor::DictionaryEditor(Settings* settings, QWidget* parent)
    : QDialog(parent, parent ? Qt::Sheet : Qt::Dialog), m_settings(settings)
{
    setObjectName(QStringLiteral("DictionaryEditor"));
    setWindowTitle(qtTrId("dictionary.title"));
    setFixedSize(400, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The order matters: addHeader creates m_stack for the next two to fill, and the empty page
    // must be added first, so index 0 is the empty state and 1 the word list, as refresh and
    // isShowingEmptyState expect.
    addHeader(layout);
    addEmptyState(layout);
    addSearchAndList(layout);
    addAddRow(layout);

    connect(m_newWord, &QLineEdit::textChanged, this, &DictionaryEditor::updateAddButton);
    connect(m_newWord, &QLineEdit::returnPressed, this, &DictionaryEditor::addWord);
    connect(m_addButton, &QToolButton::clicked, this, &DictionaryEditor::addWord);
    // The view follows Settings: refresh runs when Settings emits this signal, not directly after
    // an edit here.
    connect(m_settings, &Settings::dictionaryWordsChanged, this, &DictionaryEditor::refresh);

    updateAddButton();
    refresh();
    m_newWord->setFocus();
}

// Header.
void DictionaryEditor::addHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 12, 12);
    auto* title = new QLabel(qtTrId("dictionary.title"), header);
    title->setFont(Theme::scaledFont(1.08, true));
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    m_closeButton = iconButton(QStringLiteral("xmark.circle.fill"), Theme::secondaryText(), 20, header);
    m_closeButton->setObjectName(QStringLiteral("closeDictionary"));
    m_closeButton->setAccessibleName(qtTrId("dictionary.close"));
    m_closeButton->setToolTip(qtTrId("dictionary.close"));
    // Closing accepts, since every edit is already written into Settings.
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::accept);
    headerLayout->addWidget(m_closeButton);
    layout->addWidget(header);
    layout->addWidget(new Divider(this));

    // Created here, but added to the layout by addSearchAndList once both pages exist.
    m_stack = new QStackedWidget(this);
}

// Empty state.
void DictionaryEditor::addEmptyState(QVBoxLayout* layout)
{
    // Page 0, shown while the stored list has no words at all.
    auto* empty = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    QColor faint = Theme::secondaryText();
    faint.setAlphaF(0.5);
    emptyIcon->setPixmap(Icons::icon(QStringLiteral("text.book.closed"), faint).pixmap(QSize(48, 48)));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto* emptyTitle = new QLabel(qtTrId("dictionary.empty"), empty);
    emptyTitle->setFont(Theme::scaledFont(1.0, true));
    emptyTitle->setAlignment(Qt::AlignCenter);
    Theme::setTextColor(emptyTitle, Theme::secondaryText());
    emptyLayout->addWidget(emptyTitle);
    QLabel* emptyHint = captionLabel(qtTrId("dictionary.empty.hint"), empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setContentsMargins(40, 0, 40, 0);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    m_stack->addWidget(empty);
}

// Search bar and list.
void DictionaryEditor::addSearchAndList(QVBoxLayout* layout)
{
    // Page 1: the search bar above the list.
    auto* words = new QWidget(m_stack);
    auto* wordsLayout = new QVBoxLayout(words);
    wordsLayout->setContentsMargins(0, 0, 0, 0);
    wordsLayout->setSpacing(0);
    auto* searchBar = new SearchBar(words);
    auto* searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    auto* glass = new QLabel(searchBar);
    glass->setPixmap(
        Icons::icon(QStringLiteral("magnifyingglass"), Theme::secondaryText()).pixmap(QSize(16, 16)));
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(searchBar);
    m_search->setObjectName(QStringLiteral("dictionarySearch"));
    m_search->setPlaceholderText(qtTrId("dictionary.search"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;}"));
    m_search->setAccessibleName(qtTrId("dictionary.search"));
    searchLayout->addWidget(m_search, 1);
    m_clearSearch = iconButton(QStringLiteral("xmark.circle.fill"), Theme::secondaryText(), 16, searchBar);
    m_clearSearch->setAccessibleName(qtTrId("dictionary.clearSearch"));
    m_clearSearch->setVisible(false);
    searchLayout->addWidget(m_clearSearch);
    auto* searchHolder = new QWidget(words);
    auto* holderLayout = new QVBoxLayout(searchHolder);
    holderLayout->setContentsMargins(12, 12, 12, 8);
    holderLayout->addWidget(searchBar);
    wordsLayout->addWidget(searchHolder);

    m_list = new QListWidget(words);
    m_list->setObjectName(QStringLiteral("dictionaryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Several rows can be selected for one delete, and the menu is custom so it opens only over an
    // item.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAlternatingRowColors(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item{padding:4px 6px;border-radius:4px;}"));
    // Lets eventFilter turn Delete and Backspace on the list into deletions.
    m_list->installEventFilter(this);
    auto* listHolder = new QWidget(words);
    auto* listLayout = new QVBoxLayout(listHolder);
    listLayout->setContentsMargins(12, 0, 12, 8);
    listLayout->addWidget(m_list);
    wordsLayout->addWidget(listHolder, 1);
    m_stack->addWidget(words);
    layout->addWidget(m_stack, 1);

    // Each keystroke re-filters through refresh, and the clear icon shows only while there is
    // search text.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clearSearch->setVisible(!text.isEmpty());
        refresh();
    });
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right-click on blank space opens no menu.
        if (!m_list->itemAt(pos))
            return;
        QMenu menu(this);
        QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash")), qtTrId("dictionary.delete"));
        // Deletes the whole selection, not only the row under the pointer, and only when the
        // delete action itself was chosen.
        if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == remove)
            deleteSelectedRows();
    });

    layout->addWidget(new Divider(this));
}

// Add row.
void DictionaryEditor::addAddRow(QVBoxLayout* layout)
{
    auto* addRow = new QWidget(this);
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(12, 12, 12, 12);
    addLayout->setSpacing(12);
    m_newWord = new QLineEdit(addRow);
    m_newWord->setObjectName(QStringLiteral("dictionaryNewWord"));
    m_newWord->setPlaceholderText(qtTrId("dictionary.addPlaceholder"));
    m_newWord->setAccessibleName(qtTrId("dictionary.addPlaceholder"));
    m_newWord->setClearButtonEnabled(false);
    addLayout->addWidget(m_newWord, 1);
    m_addButton = iconButton(QStringLiteral("plus.circle.fill"), Theme::accent(), 24, addRow);
    m_addButton->setObjectName(QStringLiteral("dictionaryAdd"));
    m_addButton->setAccessibleName(qtTrId("dictionary.add"));
    m_addButton->setToolTip(qtTrId("dictionary.add"));
    addLayout->addWidget(m_addButton);
    layout->addWidget(addRow);
}

QStringList DictionaryEditor::filteredWords() const
{
    // Without settings there is nothing to list.
    if (!m_settings)
        return {};
    QStringList words = m_settings->dictionaryWords();
    const QString search = m_search->text();
    if (!search.isEmpty())
        words.removeIf([&](const QString& word) { return !word.contains(search, Qt::CaseInsensitive); });
    // The stable sort keeps words that compare equal, such as two spellings with the same composed
    // form, in their stored order.
    std::stable_sort(words.begin(), words.end(), &DictionaryEditor::lessByScalarValues);
    return words;
}

void DictionaryEditor::addWord()
{
    // Leading and trailing spaces are dropped, so "  Anna " is stored as "Anna".
    const QString word = m_newWord->text().trimmed();
    if (word.isEmpty() || !m_settings)
        return;
    QStringList words = m_settings->dictionaryWords();
    // A word already stored, matched exactly and with case, is not added again, yet the field is
    // cleared either way.
    if (!words.contains(word)) {
        words.append(word);
        m_settings->setDictionaryWords(words);
    }
    m_newWord->clear();
}

void DictionaryEditor::deleteWords(const QList<int>& positions)
{
    if (!m_settings)
        return;
    QSet<QString> doomed;
    for (int position : positions) {
        // Positions are rows of m_shown, the filtered and sorted view, not of the stored list;
        // out-of-range positions are skipped.
        if (position >= 0 && position < m_shown.size())
            doomed.insert(m_shown.at(position));
    }
    if (doomed.isEmpty())
        return;
    QStringList words = m_settings->dictionaryWords();
    // Removal goes by value, so every stored copy of a chosen word is removed in one write.
    words.removeIf([&](const QString& word) { return doomed.contains(word); });
    m_settings->setDictionaryWords(words);
}

void DictionaryEditor::deleteSelectedRows()
{
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows << index.row();
    // With no selection the current row is deleted; with neither, nothing happens.
    if (rows.isEmpty() && m_list->currentRow() >= 0)
        rows << m_list->currentRow();
    deleteWords(rows);
}

bool DictionaryEditor::isShowingEmptyState() const
{
    return m_stack->currentIndex() == 0;
}

void DictionaryEditor::refresh()
{
    // The page depends on the full list, so a search that matches nothing shows an empty list
    // rather than the empty state.
    const bool empty = !m_settings || m_settings->dictionaryWords().isEmpty();
    m_stack->setCurrentIndex(empty ? 0 : 1);
    // Read before clear, which drops the current row.
    const int previousRow = m_list->currentRow();
    m_shown = filteredWords();
    m_list->clear();
    m_list->addItems(m_shown);
    // The old row is clamped to the new length, e.g. row 5 with three words left becomes row 2;
    // NoUpdate moves the current item without selecting it.
    if (!m_shown.isEmpty() && previousRow >= 0)
        m_list->setCurrentRow(qMin(previousRow, int(m_shown.size()) - 1), QItemSelectionModel::NoUpdate);
}

void DictionaryEditor::updateAddButton()
{
    // Whitespace-only text counts as empty, in line with addWord's trim.
    m_addButton->setEnabled(!m_newWord->text().trimmed().isEmpty());
}

bool DictionaryEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both keys delete the selection and are consumed; every other key reaches the list as
        // usual.
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            deleteSelectedRows();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
