#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One past transcription: what was recognized, when, and with which spoken-language setting.
// Entries are identified by `id`; two entries are equal when all four fields are.
struct TranscriptionEntry
{
    QUuid id;
    QString text;        // as transcribed, not trimmed
    QDateTime timestamp; // when the entry was added
    QString language;    // the input language code in force ("auto", "de", ...)

    // A new entry with a random id, stamped now.
    static TranscriptionEntry make(const QString& text, const QString& language);

    // The JSON object of the stored history:
    // {"id":"<UUID, 36 characters, upper case>","language":"de","text":"...","timestamp":<seconds
    // since 2001-01-01 00:00:00 UTC, with fraction>}.
    QJsonObject toJson() const;

    // All four members are required and must have their types; anything else reads as nothing.
    static std::optional<TranscriptionEntry> fromJson(const QJsonValue& value);

    friend bool operator==(const TranscriptionEntry&, const TranscriptionEntry&) = default;
};

// The stored document: a compact JSON array of entries in list order.
namespace TranscriptionEntries {
QByteArray toJson(const QList<TranscriptionEntry>& entries);
// Nothing when the document is not such an array or any one entry in it does not read.
std::optional<QList<TranscriptionEntry>> fromJson(const QByteArray& json);
} // namespace TranscriptionEntries
