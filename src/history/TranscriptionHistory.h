#pragma once

#include "history/TranscriptionEntry.h"

#include <QList>
#include <QObject>
#include <QString>

class Settings;

// The most recent transcriptions across launches, newest first, at most 25 added through
// addEntry(). The whole list is stored as one compact JSON document in its own file (HistoryFile)
// and rewritten after every change. A history that earlier versions kept in the settings file
// moves to the file when the history is made with the settings object and has no file yet.
//
// A stored document that cannot be read leaves the history empty; it is first kept aside (see
// HistoryFile::keepAside, Settings::keepLegacyHistoryAside), so the next save destroys nothing.
//
// Main thread only. The application owns one.
class TranscriptionHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<TranscriptionEntry> entries READ entries WRITE setEntries NOTIFY entriesChanged)

public:
    static constexpr int maxEntries = 25;

    // Starts empty, then loads the stored history; with no file yet, the history `settings` still
    // holds from an earlier version, if any, moves to the file.
    explicit TranscriptionHistory(Settings* settings = nullptr, QObject* parent = nullptr);

    QList<TranscriptionEntry> entries() const { return m_entries; }

    // Stores the list and saves it, whether or not it changed; notifies only when it did.
    void setEntries(const QList<TranscriptionEntry>& entries);

    // Adds a new entry at the front unless `text` is empty or only white space, drops the oldest
    // entry beyond 25, and logs the new count.
    void addEntry(const QString& text, const QString& language);

    // Removes every entry with the id of `entry` and saves (also when there was none).
    void deleteEntry(const TranscriptionEntry& entry);

    // Empties the list, saves and logs.
    void clearAll();

    // Writes the list to its file; logs
    // "❌ Historie: Speichern fehlgeschlagen" when the file cannot be written.
    void save();

signals:
    void entriesChanged();

private:
    void load(Settings* settings);
    void migrateFrom(Settings& settings);
    void replaceEntries(QList<TranscriptionEntry> entries); // always notifies

    QList<TranscriptionEntry> m_entries;
};
