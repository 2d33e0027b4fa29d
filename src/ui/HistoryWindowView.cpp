/*
 * Builds the history panel: a header with the title, entry count and delete-all button, above a
 * stack that shows either an empty-state message or the list. The list is a HistoryListView with a
 * HistoryEntryRow delegate on a HistoryListModel. Each model reset restores the selection by entry
 * id and then refreshes the count, the button and the stack page through updateFromStore. Copying
 * goes to the system clipboard; deleting one entry, or all of them after a confirmation box, goes
 * to the TranscriptionHistory. A timer repaints the list every 5 s while the panel is shown.
 */
#include "ui/HistoryWindowView.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "history/TranscriptionHistory.h"
#include "ui/HistoryEntryRow.h"
#include "ui/HistoryListModel.h"
#include "ui/Icons.h"
#include "ui/PanelWidgets.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The first `count` user-visible characters (an emoji or an accented letter counts once).
QString firstCharacters(const QString& text, int count)
{
    // Walks grapheme boundaries from the start of the text; a text shorter than `count` ends the
    // loop at -1 and is kept whole. Example: count 30 on a 12-character text returns all 12.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = int(next);
    }
    return text.left(end);
}

QWidget* makeEmptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(8);
    // The stretches above and below centre the icon, title and hint vertically.
    layout->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(Icons::icon(QStringLiteral("text.bubble"), Theme::secondaryText()).pixmap(QSize(44, 44)));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(4);
    auto* title = new QLabel(qtTrId("history.empty"), box);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setFont(Theme::scaledFont(1.35, true));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* hint = new QLabel(qtTrId("history.emptyHint"), box);
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    Theme::setTextColor(hint, Theme::secondaryText());
    layout->addWidget(hint);
    layout->addStretch(1);
    return box;
}

} // namespace

HistoryWindowView::HistoryWindowView(TranscriptionHistory* history, QWidget* parent)
    : QWidget(parent), m_history(history)
{
    setMinimumSize(450, 350);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(10);
    auto* title = new QLabel(qtTrId("history.title"), this);
    title->setFont(Theme::scaledFont(1.0, true));
    header->addWidget(title);
    header->addStretch(1);
    m_count = new QLabel(this);
    m_count->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_count, Theme::secondaryText());
    header->addWidget(m_count);
    m_deleteAll = new QPushButton(qtTrId("history.deleteAll"), this);
    m_deleteAll->setFont(Theme::scaledFont(0.9));
    connect(m_deleteAll, &QPushButton::clicked, this, &HistoryWindowView::requestDeleteAll);
    header->addWidget(m_deleteAll);
    outer->addLayout(header);
    outer->addWidget(new Divider(this));

    m_stack = new QStackedWidget(this);
    m_emptyState = makeEmptyState(m_stack);
    m_stack->addWidget(m_emptyState);

    m_model = new HistoryListModel(history, this);
    m_list = new HistoryListView(m_stack);
    m_list->setModel(m_model);
    // The delegate's parent is the list, so it lives as long as the list does.
    m_list->setItemDelegate(new HistoryEntryRow(m_list));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAutoFillBackground(true);
    QPalette pal = m_list->palette();
    // The list's base is the window colour made 3% lighter.
    pal.setColor(QPalette::Base, palette().color(QPalette::Window).lighter(103));
    m_list->setPalette(pal);
    m_stack->addWidget(m_list);
    outer->addWidget(m_stack, 1);

    // A right-click outside any row opens no menu; the menu deletes itself when it closes.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid())
            return;
        QMenu* menu = createContextMenu(index.row(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(pos));
    });
    // The hover copy button copies without logging; only a copy from the context menu writes a log
    // line.
    connect(m_list, &HistoryListView::copyButtonClicked, this,
            [this](const QModelIndex& index) { copyEntry(m_model->entry(index.row()), false); });
    // A reset of the model (any store change) keeps the rows that were selected and still exist.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_selectionBeforeReset = selection(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Rows are found again by id, so a selected entry that moved stays selected and one that
        // is gone drops out; updateFromStore runs after that.
        for (const QUuid& id : std::as_const(m_selectionBeforeReset)) {
            const int row = m_model->rowOf(id);
            if (row >= 0)
                m_list->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::Select);
        }
        m_selectionBeforeReset.clear();
        updateFromStore();
    });

    // Ages ("2 minutes ago") stay current while the window is shown.
    m_ageTimer = new QTimer(this);
    m_ageTimer->setInterval(5000);
    // The timer only repaints the viewport; paint recomputes each age.
    connect(m_ageTimer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));

    updateFromStore();
}

void HistoryWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while the panel is shown, and the immediate repaint refreshes ages that
    // went stale while it was hidden.
    m_ageTimer->start();
    m_list->viewport()->update();
}

void HistoryWindowView::hideEvent(QHideEvent* event)
{
    m_ageTimer->stop();
    QWidget::hideEvent(event);
}

void HistoryWindowView::updateFromStore()
{
    const int count = m_model->rowCount();
    m_count->setText(qtTrId("history.entryCount", count));
    m_deleteAll->setEnabled(count > 0);
    // With no rows, the empty-state page replaces the list and delete-all is disabled.
    m_stack->setCurrentWidget(count == 0 ? m_emptyState : static_cast<QWidget*>(m_list));
}

QSet<QUuid> HistoryWindowView::selection() const
{
    QSet<QUuid> ids;
    if (!m_list->selectionModel())
        return ids;
    // The model has one column, so each selected row gives one index and one id.
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        ids.insert(index.data(HistoryListModel::IdRole).toUuid());
    return ids;
}

void HistoryWindowView::requestDeleteAll()
{
    // While a box is open, further requests do nothing.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setIconPixmap(Icons::icon(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange())
                           .pixmap(QSize(40, 40), devicePixelRatioF()));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"
                                      "QLabel#qt_msgbox_informativelabel { min-width: 280px; }"));
    box->setWindowTitle(qtTrId("history.deleteAllTitle"));
    box->setText(qtTrId("history.deleteAllTitle"));
    box->setInformativeText(qtTrId("history.deleteAllMessage"));
    QPushButton* cancel = box->addButton(qtTrId("settings.cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(qtTrId("history.deleteAll"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("deleteAll"));
    // Cancel is both the default and the escape button, so Enter or Esc never deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (m_history)
            m_history->clearAll();
    });
    // finished fires on every close, cancel included, and closeConfirmation clears m_confirmation
    // so the next request can open a box.
    connect(box, &QMessageBox::finished, this, &HistoryWindowView::closeConfirmation);
    m_confirmation = box;
    emit showDeleteAllConfirmationChanged();
    // open() shows the box window-modal without blocking this call.
    box->open();
}

void HistoryWindowView::closeConfirmation()
{
    m_confirmation = nullptr;
    emit showDeleteAllConfirmationChanged();
}

void HistoryWindowView::copyEntry(const TranscriptionEntry& entry, bool fromContextMenu)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(entry.text);
    // The log line carries the first 30 characters followed by "...", which is added even to
    // shorter text.
    if (fromContextMenu)
        Log::dictated(LogCategory::history(), LogLine::textCopied, entry.text,
                      firstCharacters(entry.text, 30) + QStringLiteral("..."));
}

QMenu* HistoryWindowView::createContextMenu(int row, QWidget* parent)
{
    // The entry is copied when the menu is built and captured by value, so the actions act on that
    // entry even if the rows change before one is chosen.
    const TranscriptionEntry entry = m_model->entry(row);
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(Icons::icon(QStringLiteral("doc.on.doc")), qtTrId("history.copy"));
    connect(copy, &QAction::triggered, this, [this, entry] { copyEntry(entry, true); });
    menu->addSeparator();
    QAction* remove =
        menu->addAction(Icons::icon(QStringLiteral("trash"), Theme::red()), qtTrId("history.delete"));
    connect(remove, &QAction::triggered, this, [this, entry] {
        if (m_history)
            m_history->deleteEntry(entry);
    });
    return menu;
}

bool HistoryWindowView::isEmptyStateVisible() const
{
    return m_stack->currentWidget() == m_emptyState;
}

QString HistoryWindowView::countText() const
{
    return m_count->text();
}
