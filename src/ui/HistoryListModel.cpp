/*
 * Mirrors a TranscriptionHistory's entries as a flat list model. It copies the entries at
 * construction and again on every entriesChanged, each time as a full reset, and answers the text,
 * timestamp, language and id roles from that copy.
 */
#include "ui/HistoryListModel.h"

#include "history/TranscriptionHistory.h"

HistoryListModel::HistoryListModel(TranscriptionHistory* history, QObject* parent)
    : QAbstractListModel(parent), m_history(history)
{
    if (m_history) {
        m_entries = m_history->entries();
        connect(m_history, &TranscriptionHistory::entriesChanged, this, &HistoryListModel::reload);
    }
}

void HistoryListModel::reload()
{
    beginResetModel();
    // The store is held through a QPointer, so a reload after the store is gone leaves the model
    // empty.
    m_entries = m_history ? m_history->entries() : QList<TranscriptionEntry>();
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int HistoryListModel::rowOf(const QUuid& id) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return i;
    }
    return -1;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    const TranscriptionEntry& e = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    // Accessible text is the entry text, so screen readers announce the transcription.
    case Qt::AccessibleTextRole:
    case TextRole:
        return e.text;
    case TimestampRole:
        return e.timestamp;
    case LanguageRole:
        return e.language;
    case IdRole:
        return e.id;
    default:
        return QVariant();
    }
}
