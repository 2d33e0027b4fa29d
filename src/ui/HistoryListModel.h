#pragma once

#include "history/TranscriptionEntry.h"
#include "history/TranscriptionHistory.h"

#include <QAbstractListModel>
#include <QPointer>

// The entries of a TranscriptionHistory as a list model, newest first. Follows the store: every
// change of its entries resets the model. Main thread.
class HistoryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, TimestampRole, LanguageRole, IdRole };

    explicit HistoryListModel(TranscriptionHistory* history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    TranscriptionEntry entry(int row) const { return m_entries.value(row); }
    int rowOf(const QUuid& id) const;

private:
    void reload();

    QPointer<TranscriptionHistory> m_history;
    QList<TranscriptionEntry> m_entries;
};
