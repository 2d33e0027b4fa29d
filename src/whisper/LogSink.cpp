/*
 * Keeps the installed sink in an atomic so any thread may swap it while others log; with none
 * installed, logInfo writes the line to standard error.
 */
#include "whisper/LogSink.h"

#include <atomic>
#include <cstdio>

namespace whisper {

namespace {
std::atomic<LogSink> installedSink{nullptr};
} // namespace

void setLogSink(LogSink sink)
{
    installedSink.store(sink);
}

void logInfo(std::string_view line)
{
    if (const LogSink sink = installedSink.load()) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

} // namespace whisper
