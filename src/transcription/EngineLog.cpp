/*
 * Routes every engine log line into the application log's engine category at info level, decoded
 * as UTF-8.
 */
#include "transcription/EngineLog.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "whisper/LogSink.h"

#include <QString>

void EngineLog::install()
{
    whisper::setLogSink([](std::string_view line) {
        Log::info(LogCategory::engine(), QString::fromUtf8(line.data(), qsizetype(line.size())));
    });
}
