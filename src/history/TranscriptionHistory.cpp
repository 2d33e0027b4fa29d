#include "history/TranscriptionHistory.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

TranscriptionHistory::TranscriptionHistory(QObject* parent) : QObject(parent)
{
    load();
}

void TranscriptionHistory::setEntries(const QList<TranscriptionEntry>& entries)
{
    const bool changed = m_entries != entries;
    m_entries = entries;
    if (changed)
        emit entriesChanged();
    save();
}

void TranscriptionHistory::replaceEntries(QList<TranscriptionEntry> entries)
{
    m_entries = std::move(entries);
    emit entriesChanged();
    save();
}

void TranscriptionHistory::addEntry(const QString& text, const QString& language)
{
    if (text.trimmed().isEmpty())
        return;
    QList<TranscriptionEntry> entries = m_entries;
    entries.prepend(TranscriptionEntry::make(text, language));
    replaceEntries(std::move(entries));
    if (m_entries.size() > maxEntries) {
        entries = m_entries;
        entries.removeLast();
        replaceEntries(std::move(entries));
    }
    Log::info(LogCategory::history(), LogLine::historyEntryAdded(int(m_entries.size()), maxEntries));
}

void TranscriptionHistory::deleteEntry(const TranscriptionEntry& entry)
{
    QList<TranscriptionEntry> entries = m_entries;
    entries.removeIf([&](const TranscriptionEntry& candidate) { return candidate.id == entry.id; });
    replaceEntries(std::move(entries));
}

void TranscriptionHistory::clearAll()
{
    replaceEntries({});
    Log::info(LogCategory::history(), LogLine::historyCleared);
}

void TranscriptionHistory::save()
{
    SettingsStore::write(SettingsKeys::transcriptionHistory, TranscriptionEntries::toJson(m_entries));
    // The settings file is replaced atomically, so a failed write leaves the previous document.
    if (!SettingsStore::save())
        Log::error(LogCategory::history(), LogLine::historySaveFailed);
}

void TranscriptionHistory::load()
{
    const std::optional<QByteArray> data = SettingsStore::read(SettingsKeys::transcriptionHistory);
    if (!data)
        return;
    const std::optional<QList<TranscriptionEntry>> entries = TranscriptionEntries::fromJson(*data);
    if (!entries) {
        // The history starts empty, and the next save would overwrite the user's past
        // transcriptions for good; keep the document where it can still be recovered.
        const QString asideKey = SettingsStore::keepAside(SettingsKeys::transcriptionHistory.key(), *data);
        Log::warning(LogCategory::history(),
                     QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter ") + asideKey);
        return;
    }
    setEntries(*entries);
    Log::info(LogCategory::history(), LogLine::historyLoaded(int(m_entries.size())));
}
