#include "transcription/WorkerThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

std::atomic<QThreadPool*> s_engine{nullptr};
std::atomic<QThreadPool*> s_background{nullptr};

// As QCoreApplication does for Qt's global pool: work still running when the application object
// goes away finishes first, instead of reporting its result into a Qt that is being torn down.
void waitForWorkers()
{
    for (QThreadPool* pool : {s_engine.load(), s_background.load()})
        if (pool)
            pool->waitForDone();
}

QThreadPool* waitedForAtExit(std::atomic<QThreadPool*>& slot, QThreadPool* pool)
{
    static const bool registered = (qAddPostRoutine(waitForWorkers), true);
    (void)registered;
    slot.store(pool);
    return pool;
}

} // namespace

QThreadPool* WorkerThreads::engine()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return waitedForAtExit(s_engine, created);
    }();
    return pool;
}

QThreadPool* WorkerThreads::background()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setThreadPriority(QThread::IdlePriority);
        return waitedForAtExit(s_background, created);
    }();
    return pool;
}
