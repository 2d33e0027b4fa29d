#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The history's own file beside the settings file: History.json in the settings folder, one
// compact JSON document. Main thread only.
namespace HistoryFile {

// Larger files are not read: no history of 25 entries comes near it.
inline constexpr qint64 maxFileSize = 8 * 1024 * 1024;

QString filePath();

// Whether anything stands at filePath() (a file, a folder, a named pipe, a dangling link).
bool exists();

// The file's bytes; nothing when it is no regular file, is larger than maxFileSize or cannot be
// read. Never blocks on a named pipe.
std::optional<QByteArray> read();

// Replaces the file atomically (a temporary file renamed over it), readable by the owner only.
// False when it could not be written; the previous file then stays as it was.
bool write(const QByteArray& document);

// Moves whatever stands at filePath() to "History.json.unreadable" (".unreadable.2", ... when
// taken), so that the next write destroys nothing. Returns the new file name, or nothing when it
// could not be moved.
std::optional<QString> keepAside();

} // namespace HistoryFile
