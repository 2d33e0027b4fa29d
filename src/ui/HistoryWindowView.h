#pragma once

#include "history/TranscriptionEntry.h"
#include "history/TranscriptionHistory.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class HistoryListModel;
class HistoryListView;

// The content of the history window: a header with the entry count and "delete all", and the
// stored transcriptions newest first (or an empty state). Each row offers copy and delete in its
// context menu and a copy button under the pointer. Follows the store while it is shown, also
// when a dictation adds an entry; ages are refreshed every few seconds. Main thread.
class HistoryWindowView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showDeleteAllConfirmation READ showDeleteAllConfirmation NOTIFY showDeleteAllConfirmationChanged)

public:
    explicit HistoryWindowView(TranscriptionHistory* history, QWidget* parent = nullptr);

    TranscriptionHistory* history() const { return m_history; }

    // The selected entries' ids (selection only highlights; no command acts on it).
    QSet<QUuid> selection() const;

    bool showDeleteAllConfirmation() const { return m_confirmation != nullptr; }
    // The open confirmation, or none.
    QMessageBox* deleteAllConfirmation() const { return m_confirmation; }
    // Opens the delete-all confirmation (the header button does this).
    void requestDeleteAll();

    // Clears the clipboard and puts the entry's whole text on it. From the context menu this also
    // logs "📋 Text kopiert: " with the first 30 characters and "...".
    void copyEntry(const TranscriptionEntry& entry, bool fromContextMenu);

    // The context menu of a row, as shown on a right click (for tests: its actions).
    QMenu* createContextMenu(int row, QWidget* parent);

    // What is on screen.
    bool isEmptyStateVisible() const;
    QString countText() const;
    QPushButton* deleteAllButton() const { return m_deleteAll; }
    HistoryListView* listView() const { return m_list; }
    HistoryListModel* listModel() const { return m_model; }

signals:
    void showDeleteAllConfirmationChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFromStore();
    void closeConfirmation();

    QPointer<TranscriptionHistory> m_history;
    HistoryListModel* m_model;
    HistoryListView* m_list;
    QStackedWidget* m_stack;
    QWidget* m_emptyState;
    QLabel* m_count;
    QPushButton* m_deleteAll;
    QPointer<QMessageBox> m_confirmation;
    QTimer* m_ageTimer;
    QSet<QUuid> m_selectionBeforeReset;
};
