#pragma once

#include "settings/SettingKey.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The typed accessor of the settings file (SettingsFile::standard()) for the entries of
// SettingsKeys. Main thread only.
//
// read() gives nothing for a missing key and for a value that cannot be read: a wrong type, text
// that does not parse, a text or data value longer than the key's maxSize, text that was not valid
// UTF-8 in the file, or a stored type Qt does not know. Such a value is first kept aside with
// keepAside() and logged ("⚠️ Einstellung <key> nicht lesbar - gesichert unter <aside key>"), so
// the next save of the key loses nothing. A number outside the key's range reads as the nearest
// end of it, with a log line. value() is read() with the key's default.
namespace SettingsStore {

std::optional<bool> read(const SettingKey<bool>& key);
std::optional<qint64> read(const SettingKey<qint64>& key);
std::optional<float> read(const SettingKey<float>& key);
std::optional<QString> read(const SettingKey<QString>& key);
// Data; text is taken as its UTF-8 bytes.
std::optional<QByteArray> read(const SettingKey<QByteArray>& key);
// A map whose values are all valid date-times; any other map is unreadable as a whole.
std::optional<QVariantMap> read(const SettingKey<QVariantMap>& key);

template <typename T> T value(const SettingKey<T>& key)
{
    return read(key).value_or(key.defaultValue);
}

// Each stores the value in the form earlier versions wrote (floats as their shortest text, see
// StoredValue::fromFloat); save() writes it to disk.
void write(const SettingKey<bool>& key, bool value);
void write(const SettingKey<qint64>& key, qint64 value);
void write(const SettingKey<float>& key, float value);
void write(const SettingKey<QString>& key, const QString& value);
void write(const SettingKey<QByteArray>& key, const QByteArray& value);
void write(const SettingKey<QVariantMap>& key, const QVariantMap& value);

// Writes all pending changes to disk. False when this write failed (an earlier failure, or a file
// that was read with errors, does not count).
bool save();

// Keeps a stored value its owner cannot use under "<key>.unreadable" (or "<key>.unreadable.2",
// ".3", ... when that already holds a different one): `value` itself, or, when Qt could not parse
// it or lost bytes of it (text that is not valid UTF-8), the value's text exactly as the settings
// file held it when it was opened, as data. A value already kept aside is not stored twice. Saves,
// and returns the key used.
QString keepAside(const QString& key, const QVariant& value);

} // namespace SettingsStore
