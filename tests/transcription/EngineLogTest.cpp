// The speech engine's lines inside Quillo: in the application log under quillo.engine, word for
// word, and subject to the logging rules like any other category.
#include "transcription/EngineLog.h"
#include "support/LogCapture.h"
#include "whisper/KernelDispatch.h"
#include "whisper/LogSink.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

TEST(EngineLog, EngineLinesJoinTheApplicationLogUnderTheirCategory)
{
    EngineLog::install();
    LogCapture log;
    // This process has not used the kernels yet: their choice is written now.
    const QString kernels = QString::fromLatin1(whisper::kernels::activeKernelsName());
    EXPECT_TRUE(
        log.containsPrefix(QStringLiteral("speech engine: ") + kernels + QStringLiteral(" kernels (")))
        << log.lines().join(u'\n').toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("quillo.engine.info=false"));
    whisper::logInfo("speech engine: muted");
    QLoggingCategory::setFilterRules(QString());
    whisper::logInfo("speech engine: ümlaut");
    EXPECT_FALSE(log.contains(QStringLiteral("speech engine: muted")));
    EXPECT_TRUE(log.contains(QStringLiteral("speech engine: ümlaut")));
    whisper::setLogSink(nullptr);
}
