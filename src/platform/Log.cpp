/*
 * Writes each log line as UTF-8 to standard output under one mutex, then hands it to the observer
 * under the same lock. Lines from different threads therefore never interleave, and setObserver
 * never swaps the observer while it runs.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}
Log::Observer& observer()
{
    static Log::Observer instance;
    return instance;
}
} // namespace

void Log::write(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::lock_guard lock(logMutex());
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The observer runs while the non-recursive mutex is held, so it must not call Log::write or
    // setObserver itself, or that thread deadlocks.
    if (observer())
        observer()(line);
}

void Log::setObserver(Observer newObserver)
{
    std::lock_guard lock(logMutex());
    observer() = std::move(newObserver);
}
