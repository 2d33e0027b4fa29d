#include "transcription/WorkerThreads.h"

#include <QThread>
#include <QThreadPool>

QThreadPool* WorkerThreads::engine()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return pool;
}

QThreadPool* WorkerThreads::background()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setThreadPriority(QThread::IdlePriority);
        return created;
    }();
    return pool;
}
