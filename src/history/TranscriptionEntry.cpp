/*
 * Converts history entries to and from the stored JSON text. Reading is all or nothing: an entry
 * with a missing field, a wrong type, a malformed id or an out-of-range timestamp reads as
 * nothing. A single such entry makes the whole document read as nothing, so no partial list is
 * ever returned.
 */
#include "history/TranscriptionEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch: timestamps are stored as seconds
// since then.
constexpr qint64 referenceDateMsecs = 978307200000;

// Roughly ±300,000 years: far beyond any real timestamp, well inside what QDateTime can hold.
constexpr double maxTimestampSeconds = 1e13;

QString uuidText(const QUuid& id)
{
    // Gives the 36-character upper-case form written to the file, such as
    // "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9".
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // Accepts only the bare 36-character form, in either case; braced or otherwise shaped text is
    // refused before QUuid::fromString sees it.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}
} // namespace

TranscriptionEntry TranscriptionEntry::make(const QString& text, const QString& language)
{
    return {QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), language};
}

QJsonObject TranscriptionEntry::toJson() const
{
    // A millisecond difference divided by 1000: an entry stamped 1.5 seconds after the reference
    // date stores 1.5, and earlier ones store negative values.
    const double seconds = double(timestamp.toMSecsSinceEpoch() - referenceDateMsecs) / 1000.0;
    return {
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("text"), text},
        {QStringLiteral("timestamp"), seconds},
        {QStringLiteral("language"), language},
    };
}

std::optional<TranscriptionEntry> TranscriptionEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
    const QJsonValue language = object.value(QLatin1String("language"));
    // isDouble holds for every JSON number, so whole-number timestamps read as well.
    if (!id.isString() || !text.isString() || !timestamp.isDouble() || !language.isString())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFromText(id.toString());
    const double seconds = timestamp.toDouble();
    // The bound keeps the conversion in range: 1e13 seconds is 1e16 milliseconds, far below
    // qint64's limit of about 9.2e18.
    if (!uuid || !std::isfinite(seconds) || std::abs(seconds) > maxTimestampSeconds)
        return std::nullopt;
    // Rounds to the nearest millisecond: 1.0004 seconds gives 1000 ms, 1.0006 gives 1001.
    const qint64 msecs = referenceDateMsecs + qint64(std::llround(seconds * 1000.0));
    return TranscriptionEntry{*uuid, text.toString(), QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC),
                              language.toString()};
}

QByteArray TranscriptionEntries::toJson(const QList<TranscriptionEntry>& entries)
{
    QJsonArray array;
    for (const TranscriptionEntry& entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<TranscriptionEntry>> TranscriptionEntries::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error or a top-level object reads as nothing; an empty array reads as an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<TranscriptionEntry> entries;
    for (const QJsonValue& value : document.array()) {
        std::optional<TranscriptionEntry> entry = TranscriptionEntry::fromJson(value);
        // One unreadable entry discards the entries already read.
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}
