#include "ui/ModelFolderWatcher.h"

#include "transcription/ModelStoreLayout.h"

#include <QDir>
#include <QFileInfo>

ModelFolderWatcher::ModelFolderWatcher(QString modelsDirectory, QObject* parent)
    : QObject(parent), m_base(std::move(modelsDirectory))
{
    // A download writes many times; one report after it has been quiet for a moment.
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        rewatch();
        emit changed();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    QDir().mkpath(m_base);
    rewatch();
}

void ModelFolderWatcher::rewatch()
{
    QStringList folders{m_base};
    const QString repository = ModelStoreLayout(m_base).repositoryDirectory();
    // The store's folders sit a few levels below the base; each level on the way is watched too,
    // so the first download's folders are noticed when they are made.
    for (QString folder = repository; folder.startsWith(m_base) && folder != m_base;
         folder = QFileInfo(folder).path()) {
        if (QFileInfo(folder).isDir())
            folders << folder;
    }
    if (QFileInfo(repository).isDir()) {
        for (const QFileInfo& entry : QDir(repository).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << entry.filePath();
    }
    const QStringList current = m_watcher.directories();
    QStringList added;
    for (const QString& folder : folders) {
        if (!current.contains(folder))
            added << folder;
    }
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}
