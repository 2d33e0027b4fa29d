/*
 * Reads and writes typed settings in the standard settings file. Each read takes the same path:
 * storedValue, then a StoredValue conversion, then the checks for invalid UTF-8, range or length.
 * Any failure goes through keepAsideAndLog, which writes a ".unreadable" entry and saves at once
 * before returning nothing, so the caller's default applies. Writes first call
 * SettingsFile::forgetStoredText for the key, because the file's old text no longer describes the
 * value. They stay pending until save().
 */
#include "settings/SettingsStore.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "settings/SettingsFile.h"
#include "settings/StoredValue.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>

namespace {
QSettings& settings()
{
    return SettingsFile::standard();
}

// An empty reason is logged as "nicht lesbar"; a length failure passes its own wording.
void keepAsideAndLog(const QString& key, const QVariant& value, const QString& reason = QString())
{
    const QString aside = SettingsStore::keepAside(key, value);
    Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellung ") + key + QLatin1Char(' ') +
                                              (reason.isEmpty() ? QStringLiteral("nicht lesbar") : reason) +
                                              QStringLiteral(" - gesichert unter ") + aside);
}

// The whole array is decoded, and the answer depends only on whether the decoder reported an
// error, so an empty array counts as valid.
bool isValidUtf8(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(text);
    return !decoder.hasError();
}

// Qt reads text that is not valid UTF-8 with replacement characters; the bytes in the file are
// what the user had.
bool wasInvalidUtf8(const QString& key, const QString& text)
{
    // The file lookup is done only when Qt inserted a replacement character. Text that
    // legitimately holds U+FFFD still passes, because its raw bytes decode cleanly.
    if (!text.contains(QChar::ReplacementCharacter))
        return false;
    // Without file text for the key (for example after a write in this session), the text is not
    // treated as lost.
    const std::optional<QByteArray> raw = SettingsFile::storedText(key);
    return raw && !isValidUtf8(*raw);
}

// The stored value when there is one Qt could parse; nothing for a missing key. A stored value Qt
// could not parse (a type it does not know) is kept aside here.
std::optional<QVariant> storedValue(const QString& key)
{
    const QVariant value = settings().value(key);
    if (value.isValid())
        return value;
    // An invalid QVariant for a key that exists means Qt could not parse the stored type, so it is
    // kept aside. A missing key returns nothing silently.
    if (settings().contains(key))
        keepAsideAndLog(key, value);
    return std::nullopt;
}

template <typename T>
std::optional<T> readOrKeepAside(const QString& key, std::optional<T> (*convert)(const QVariant&))
{
    const std::optional<QVariant> value = storedValue(key);
    if (!value)
        return std::nullopt;
    std::optional<T> result = convert(*value);
    // Both a failed conversion and a string whose file bytes were not UTF-8 keep the value aside,
    // and the read gives nothing.
    if (!result || (value->typeId() == QMetaType::QString && wasInvalidUtf8(key, value->toString()))) {
        keepAsideAndLog(key, *value);
        return std::nullopt;
    }
    return result;
}

template <typename T> T clampLogged(const SettingKey<T>& key, T number)
{
    // std::clamp needs minimum <= maximum. Example: with range 1 to 10, a stored 15 reads as 10
    // with a warning, and an in-range value is not logged.
    const T clamped = std::clamp(number, key.minimum, key.maximum);
    if (clamped != number)
        Log::warning(LogCategory::settings(),
                     QStringLiteral("⚠️ Einstellung %1 = %2 außerhalb von %3 bis %4 - verwende %5")
                         .arg(key.key())
                         .arg(number)
                         .arg(key.minimum)
                         .arg(key.maximum)
                         .arg(clamped));
    return clamped;
}

template <typename T>
std::optional<T> refuseLonger(const QString& key, const QVariant& stored, T value, qsizetype maxSize)
{
    // QString size counts UTF-16 units and QByteArray size counts bytes. Example: maxSize 3 and
    // "abcd" keeps the value aside with "zu lang (4 statt höchstens 3)".
    if (value.size() <= maxSize)
        return value;
    keepAsideAndLog(key, stored,
                    QStringLiteral("zu lang (%1 statt höchstens %2)").arg(value.size()).arg(maxSize));
    return std::nullopt;
}

std::optional<QVariantMap> toDateMap(const QVariant& value)
{
    // Only a QVariantMap whose every value is a valid QDateTime passes. One bad entry rejects the
    // whole map, and an empty map is accepted.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    for (const QVariant& date : map) {
        if (date.typeId() != QMetaType::QDateTime || !date.toDateTime().isValid())
            return std::nullopt;
    }
    return map;
}

void store(const QString& key, const QVariant& value)
{
    SettingsFile::forgetStoredText(key);
    settings().setValue(key, value);
}
} // namespace

std::optional<bool> SettingsStore::read(const SettingKey<bool>& key)
{
    return readOrKeepAside<bool>(key.key(), &StoredValue::toBool);
}

std::optional<qint64> SettingsStore::read(const SettingKey<qint64>& key)
{
    const std::optional<qint64> number = readOrKeepAside<qint64>(key.key(), &StoredValue::toInteger);
    if (!number)
        return std::nullopt;
    // Clamping happens after conversion, so a text value such as "15" is clamped like a number.
    return clampLogged(key, *number);
}

std::optional<float> SettingsStore::read(const SettingKey<float>& key)
{
    const std::optional<float> number = readOrKeepAside<float>(key.key(), &StoredValue::toFloat);
    if (!number)
        return std::nullopt;
    return clampLogged(key, *number);
}

std::optional<QString> SettingsStore::read(const SettingKey<QString>& key)
{
    const std::optional<QString> text = readOrKeepAside<QString>(key.key(), &StoredValue::toString);
    if (!text)
        return std::nullopt;
    // The text is passed twice: once as the variant to keep aside and once as the value to
    // measure.
    return refuseLonger(key.key(), *text, *text, key.maxSize);
}

std::optional<QByteArray> SettingsStore::read(const SettingKey<QByteArray>& key)
{
    // The stored variant is fetched separately so that a too-long value is kept aside in its
    // original form (for example the string), not as its converted bytes.
    const std::optional<QVariant> stored = storedValue(key.key());
    if (!stored)
        return std::nullopt;
    const std::optional<QByteArray> data = readOrKeepAside<QByteArray>(key.key(), &StoredValue::toData);
    if (!data)
        return std::nullopt;
    return refuseLonger(key.key(), *stored, *data, key.maxSize);
}

std::optional<QVariantMap> SettingsStore::read(const SettingKey<QVariantMap>& key)
{
    return readOrKeepAside<QVariantMap>(key.key(), &toDateMap);
}

void SettingsStore::write(const SettingKey<bool>& key, bool value)
{
    store(key.key(), value);
}

void SettingsStore::write(const SettingKey<qint64>& key, qint64 value)
{
    store(key.key(), value);
}

void SettingsStore::write(const SettingKey<float>& key, float value)
{
    // Written as shortest text through fromFloat, so 0.6f is stored as "0.6".
    store(key.key(), StoredValue::fromFloat(value));
}

void SettingsStore::write(const SettingKey<QString>& key, const QString& value)
{
    store(key.key(), value);
}

void SettingsStore::write(const SettingKey<QByteArray>& key, const QByteArray& value)
{
    store(key.key(), value);
}

void SettingsStore::write(const SettingKey<QVariantMap>& key, const QVariantMap& value)
{
    store(key.key(), value);
}

bool SettingsStore::save()
{
    return SettingsFile::save();
}

QString SettingsStore::keepAside(const QString& key, const QVariant& value)
{
    // What Qt parsed is kept as it is, since Qt writes it back unchanged; where Qt could not parse
    // the value, or lost bytes of it, the text from the file is kept instead.
    const std::optional<QByteArray> text = SettingsFile::storedText(key);
    // When file text exists and Qt either produced no value or lost bytes, the raw file bytes are
    // kept as a QByteArray; otherwise Qt's parsed value is kept.
    const bool lostByQt = text && (!value.isValid() || !isValidUtf8(*text));
    const QVariant kept = lostByQt ? QVariant(*text) : value;
    const QString base = key + QStringLiteral(".unreadable");
    // Walks "key.unreadable", "key.unreadable.2", and so on. A slot already holding an equal value
    // is returned without a write. The first slot that is absent is filled. A slot holding an
    // unparseable value counts as present and is skipped. Example: if ".unreadable" holds
    // something else and ".2" is absent, the value goes to ".2".
    for (int number = 1;; ++number) {
        const QString asideKey = number == 1 ? base : base + QLatin1Char('.') + QString::number(number);
        const QVariant existing = settings().value(asideKey);
        if (existing.isValid() && existing == kept)
            return asideKey;
        if (!existing.isValid() && !settings().contains(asideKey)) {
            settings().setValue(asideKey, kept);
            // Saved at once so the aside copy is on disk before the original key is next written.
            save();
            return asideKey;
        }
    }
}
