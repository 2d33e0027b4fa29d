#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <optional>

// The application's persistent key/value store: QSettings in the native format on
// <XDG config home>/Quillo/Quillo.conf. Main thread only. Values are read and written through
// SettingsStore; this is the file underneath.
//
// Opening the file (the first standard()) refuses what cannot be a settings file: anything but a
// regular file (a named pipe would block the start) and a file larger than maxFileSize are renamed
// to "Quillo.conf.unreadable" (or ".unreadable.2", ...) with a log line, and the settings start
// empty. A file Qt reads with errors is copied there byte for byte before the first save drops
// what did not parse. The file is created with mode 0600, and an existing one loses any group and
// other permissions: it holds the history.
namespace SettingsFile {

inline constexpr qint64 maxFileSize = 8 * 1024 * 1024;

QSettings& standard();

QString filePath();

// The text of `key`'s value (after "key=") in the file as it was when opened; nothing when the
// file did not hold the key or the key has been written since. Keys of the [General] section.
std::optional<QByteArray> storedText(const QString& key);
void forgetStoredText(const QString& key);

// Writes the pending changes to disk; false when this write failed. The sticky status of the
// QSettings object (a read error stays in it) does not count.
bool save();

// Drops the cached QSettings object after syncing it, so the next standard() opens the file anew
// (as a restarted process would). For tests.
void reloadForTests();

} // namespace SettingsFile
