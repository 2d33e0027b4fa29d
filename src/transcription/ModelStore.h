#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class ModelStoreLayout;

// The downloaded models on disk and the dates of their last successful load. No state is kept
// between calls. The files lie below modelsDirectory() (the speech engine's download base) as
// ModelStoreLayout describes; a variant counts as downloaded when its marker exists (file or
// folder).
//
// Threads: downloadedModels() and totalSize() walk whole folders and belong on a worker thread;
// they and every other function here may run on any thread. (When each variant's download finished
// is kept by the settings object.) File-system errors are
// swallowed as each function describes; none reaches the caller.
namespace ModelStore {

// The hub repository the variants come from, two path components.
QString repositoryId(); // "ggerganov/whisper.cpp"

// $XDG_DATA_HOME/Quillo/Models (~/.local/share/Quillo/Models); created with all missing parents
// on every call.
QString modelsDirectory();

// modelsDirectory()/models/<owner>/<name>; not created.
QString repositoryDirectory();

// The variant folder, its marker and its download bookkeeping folder; not created.
QString variantDirectory(const QString& name);
QString markerPath(const QString& name);
QString downloadMetadataDirectory(const QString& name);

// The weights file of a variant that is whole on disk in `layout` (its marker exists and the file
// is a regular file), or empty.
QString installedWeightsPath(const ModelStoreLayout& layout, const QString& name);

// Whether the marker of the variant exists.
bool isModelDownloaded(const QString& name);

// Names of the non-hidden folders of the repository folder that hold a marker, in directory
// listing order (folders that are no catalogue variant included). Empty when the repository
// folder is missing or cannot be listed.
QStringList downloadedModels();

// Bytes of all files below the variant folders of downloadedModels(), hidden items skipped; the
// download bookkeeping is not counted. Unreadable items count nothing.
qint64 totalSize();

// Removes the variant folder and its download bookkeeping, ignoring failures, and logs
// "🗑️ Modell gelöscht: <name>". A name that is not a single plain path component (empty, ".",
// "..", or containing a slash) removes nothing and logs a warning instead. The stored date of the
// variant stays.
void deleteModel(const QString& name);

} // namespace ModelStore
