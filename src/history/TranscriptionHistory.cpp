/*
 * Keeps the history list in memory and copies every change to the history file. Each method that
 * changes the list hands a new list to setEntries or replaceEntries, which store it, notify and
 * save. The constructor runs load once. Load reads the file, or moves an old settings value into a
 * new file, or, when the stored document cannot be parsed, keeps that document aside and leaves
 * the list empty without saving.
 */
#include "history/TranscriptionHistory.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "history/HistoryFile.h"
#include "settings/Settings.h"

TranscriptionHistory::TranscriptionHistory(Settings* settings, QObject* parent) : QObject(parent)
{
    load(settings);
}

void TranscriptionHistory::setEntries(const QList<TranscriptionEntry>& entries)
{
    // Compared before assigning, because afterwards the two lists are equal; the save below still
    // runs when nothing changed.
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
    // At most one entry is dropped per call: with 25 stored, the new one makes 26 and the last
    // (oldest) goes, back to 25. This second replace notifies and saves a second time.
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
    // Only ids are compared, so every entry sharing the id goes; an unknown id leaves the list as
    // it was but still notifies and saves.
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
    // The file is replaced atomically, so a failed write leaves the previous document.
    if (!HistoryFile::write(TranscriptionEntries::toJson(m_entries)))
        Log::error(LogCategory::history(), LogLine::historySaveFailed);
}

void TranscriptionHistory::load(Settings* settings)
{
    // With no file and a settings object, the old value is migrated; without a settings object the
    // history simply stays empty.
    if (!HistoryFile::exists()) {
        if (settings)
            migrateFrom(*settings);
        return;
    }
    const std::optional<QByteArray> data = HistoryFile::read();
    // A read failure and a parse failure both end in the branch below.
    const std::optional<QList<TranscriptionEntry>> entries =
        data ? TranscriptionEntries::fromJson(*data) : std::nullopt;
    if (!entries) {
        // The history starts empty, and the next save would overwrite the user's past
        // transcriptions for good; keep the file where it can still be recovered.
        const std::optional<QString> aside = HistoryFile::keepAside();
        if (aside)
            Log::warning(LogCategory::history(),
                         QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter ") + *aside);
        else
            Log::error(LogCategory::history(),
                       QStringLiteral("❌ Verlauf nicht lesbar und nicht zu sichern - ") +
                           HistoryFile::filePath());
        return;
    }
    // setEntries also writes the parsed list straight back to the file.
    setEntries(*entries);
    Log::info(LogCategory::history(), LogLine::historyLoaded(int(m_entries.size())));
}

void TranscriptionHistory::migrateFrom(Settings& settings)
{
    // Earlier versions kept the history as one value of the settings file, which every dictation
    // then rewrote whole. It moves to its own file once; the value goes only when the file holds it.
    const std::optional<QByteArray> data = settings.legacyHistory();
    if (!data)
        return;
    const std::optional<QList<TranscriptionEntry>> entries = TranscriptionEntries::fromJson(*data);
    if (!entries) {
        const QString asideKey = settings.keepLegacyHistoryAside(*data);
        settings.removeLegacyHistory();
        Log::warning(LogCategory::history(),
                     QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter ") + asideKey);
        return;
    }
    // Assigned directly rather than through setEntries, so that the result of the write below
    // decides whether the settings value is removed.
    m_entries = *entries;
    emit entriesChanged();
    // On a failed write the settings value stays, so the old history is not lost with it.
    if (!HistoryFile::write(TranscriptionEntries::toJson(m_entries))) {
        Log::error(LogCategory::history(), LogLine::historySaveFailed);
        return;
    }
    settings.removeLegacyHistory();
    Log::info(LogCategory::history(), LogLine::historyLoaded(int(m_entries.size())));
    Log::info(LogCategory::history(), QStringLiteral("ℹ️ Verlauf aus der Einstellungsdatei nach ") +
                                          HistoryFile::filePath() + QStringLiteral(" übernommen"));
}
