#pragma once

#include "support/FakeRecordingCollaborators.h"
#include "transcription/SpeechEngine.h"
#include "transcription/TranscriptionService.h"
#include "ui/Localization.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

// An engine that loads at once.
class InstantEngine : public SpeechEngine
{
public:
    QCoro::Task<EngineResult<EngineDone>> loadModels() override { co_return EngineDone{}; }
    QCoro::Task<EngineResult<QList<TranscriptionSegment>>> transcribe(QString, RecognitionRequest) override
    {
        co_return QList<TranscriptionSegment>{};
    }
};

// Creates engines, failing the first `failures` times like a download that cannot reach the hub.
class ScriptedEngineFactory : public SpeechEngineFactory
{
public:
    int failures = 0;
    int delayMs = 10;
    QStringList requested;

    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig config) override
    {
        requested << config.model;
        // Like a real download, the answer comes on a later turn of the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (failures > 0) {
            --failures;
            co_return Error(
                Error::Kind::Network,
                QStringLiteral(
                    "Could not reach the model server. Check the internet connection and try again."),
                QStringLiteral("connection refused"));
        }
        co_return std::shared_ptr<SpeechEngine>(std::make_shared<InstantEngine>());
    }
};

inline void useEnglish()
{
    Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Lets queued events, zero timers and posted status changes run.
inline void settle(int ms = 20)
{
    QTest::qWait(ms);
}
