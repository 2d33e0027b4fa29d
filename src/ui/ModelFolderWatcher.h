#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches the model store on disk (the Models folder, its repository folder and each variant's
// folder) and reports a change once things settle, so a model copied in or deleted by hand shows
// up in the list. Folders that appear later are watched as they appear. Main thread.
class ModelFolderWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ModelFolderWatcher(QString modelsDirectory, QObject* parent = nullptr);

    QStringList watchedFolders() const { return m_watcher.directories(); }

signals:
    void changed();

private:
    void rewatch();

    QString m_base;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
