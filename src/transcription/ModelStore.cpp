#include "transcription/ModelStore.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "transcription/ModelStoreLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace {
bool isPlainPathComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

QString ModelStore::repositoryId()
{
    return QStringLiteral("ggerganov/whisper.cpp");
}

QString ModelStore::modelsDirectory()
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString directory = dataHome + QStringLiteral("/Quillo/Models");
    QDir().mkpath(directory);
    return directory;
}

QString ModelStore::repositoryDirectory()
{
    return ModelStoreLayout::standard().repositoryDirectory();
}

QString ModelStore::variantDirectory(const QString& name)
{
    return ModelStoreLayout::standard().variantDirectory(name);
}

QString ModelStore::markerPath(const QString& name)
{
    return ModelStoreLayout::standard().markerPath(name);
}

QString ModelStore::downloadMetadataDirectory(const QString& name)
{
    return ModelStoreLayout::standard().downloadMetadataDirectory(name);
}

QString ModelStore::installedWeightsPath(const ModelStoreLayout& layout, const QString& name)
{
    const QString path = layout.weightsPath(name);
    if (path.isEmpty() || !QFileInfo::exists(layout.markerPath(name)))
        return QString();
    return QFileInfo(path).isFile() ? path : QString();
}

bool ModelStore::isModelDownloaded(const QString& name)
{
    if (!isPlainPathComponent(name))
        return false;
    // exists() follows symbolic links; a dangling link counts as an existing item as well.
    const QFileInfo marker(markerPath(name));
    return marker.exists() || marker.isSymLink();
}

QStringList ModelStore::downloadedModels()
{
    // QDir lists nothing for a missing or unreadable folder; without QDir::Hidden it also leaves
    // out every name beginning with "." (the ".cache" folder among them).
    const QDir repository(repositoryDirectory());
    QStringList names;
    for (const QString& name : repository.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!name.startsWith(QLatin1Char('.')) && isModelDownloaded(name))
            names.append(name);
    }
    return names;
}

qint64 ModelStore::totalSize()
{
    qint64 total = 0;
    for (const QString& name : downloadedModels()) {
        // Hidden items are skipped, and so is everything below a hidden folder. Links are not
        // followed, so nothing outside the variant folder is counted.
        QDirIterator it(variantDirectory(name), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isFile() && !info.isSymLink())
                total += info.size();
        }
    }
    return total;
}

void ModelStore::deleteModel(const QString& name)
{
    if (!isPlainPathComponent(name)) {
        Log::warning(LogCategory::models(),
                     QStringLiteral("⚠️ Modell nicht gelöscht, ungültiger Name: ") + name);
        return;
    }
    for (const QString& path : {variantDirectory(name), downloadMetadataDirectory(name)}) {
        // A link is removed itself; following it would empty a folder outside the store.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }
    Log::info(LogCategory::models(), LogLine::modelDeleted + name);
}
