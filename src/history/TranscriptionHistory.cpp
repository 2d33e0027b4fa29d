#include "history/TranscriptionHistory.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "settings/StoredValue.h"

TranscriptionHistory& TranscriptionHistory::shared()
{
    static TranscriptionHistory* const instance = new TranscriptionHistory;
    return *instance;
}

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
    Log::write(
        QStringLiteral("📝 Historie: Eintrag hinzugefügt (%1/%2)").arg(m_entries.size()).arg(maxEntries));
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
    Log::write(QStringLiteral("🗑️ Historie: Alle Einträge gelöscht"));
}

void TranscriptionHistory::save()
{
    QSettings& settings = UserDefaults::standard();
    settings.setValue(storageKey, TranscriptionEntries::toJson(m_entries));
    settings.sync();
    // The settings file is replaced atomically, so a failed write leaves the previous document.
    if (settings.status() != QSettings::NoError)
        Log::write(QStringLiteral("❌ Historie: Speichern fehlgeschlagen"));
}

void TranscriptionHistory::load()
{
    QSettings& settings = UserDefaults::standard();
    const QVariant stored = settings.value(storageKey);
    if (!stored.isValid())
        return;
    std::optional<QList<TranscriptionEntry>> entries;
    if (const std::optional<QByteArray> data = StoredValue::toData(stored))
        entries = TranscriptionEntries::fromJson(*data);
    if (!entries) {
        // The history starts empty, and the next save would overwrite the user's past
        // transcriptions for good; keep the document where it can still be recovered.
        const QString asideKey = StoredValue::keepUnreadableAside(settings, storageKey, stored);
        Log::write(QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter ") + asideKey);
        return;
    }
    setEntries(*entries);
    Log::write(QStringLiteral("📂 Historie: %1 Einträge geladen").arg(m_entries.size()));
}
