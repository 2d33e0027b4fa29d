/*
 * Scriptable speech engines and a factory for transcription tests. The factory records each
 * config, may wait at a per-variant gate, then either fails or writes the variant's marker and
 * hands out a FakeSpeechEngine wired with that variant's load gate, load error and the shared
 * segments. Each engine records every transcription request before waiting at its own gate, then
 * returns a copy of its error or its segments. Gates are held by shared_ptr, so one Gate kept by
 * the test can hold several creations or engines at once, and opening it releases them all.
 */
#pragma once

#include "support/Gate.h"
#include "transcription/ModelStore.h"
#include "transcription/SpeechEngine.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QObject>

#include <map>

// An engine failure with the user's words and the log's.
inline Error engineError(const QString& userText, const QString& detail,
                         Error::Kind kind = Error::Kind::EngineFailed)
{
    return Error(kind, userText, detail);
}

struct FakeTranscription
{
    QString path;
    RecognitionRequest options;
};

// An engine whose load and transcription results the test chooses.
class FakeSpeechEngine : public SpeechEngine
{
public:
    explicit FakeSpeechEngine(QString variant) : variant(std::move(variant)) {}

    QString variant;
    std::shared_ptr<Gate> loadGate;
    std::optional<Error> loadError;
    bool loaded = false;

    std::shared_ptr<Gate> transcribeGate;
    QList<TranscriptionSegment> segments;
    std::optional<Error> transcribeError;
    QList<FakeTranscription> transcriptions;

    QCoro::Task<EngineResult<EngineDone>> loadModels() override
    {
        // Without a gate the load finishes without suspending.
        if (auto gate = loadGate) {
            QCoro::Task<> passing = gate->pass();
            co_await passing;
        }
        // Copies: QCoro moves from an lvalue handed to co_return.
        if (loadError)
            co_return Error(*loadError);
        // loaded turns true only on success; a failed load leaves it false.
        loaded = true;
        co_return EngineDone{};
    }

    QCoro::Task<EngineResult<QList<TranscriptionSegment>>> transcribe(QString path,
                                                                      RecognitionRequest options) override
    {
        // The request is recorded before the gate, so a test can see it while the transcription is
        // held.
        transcriptions.append({path, options});
        if (auto gate = transcribeGate) {
            QCoro::Task<> passing = gate->pass();
            co_await passing;
        }
        if (transcribeError)
            co_return Error(*transcribeError);
        co_return QList<TranscriptionSegment>(segments);
    }
};

// Creates FakeSpeechEngines. A creation for a variant waits at that variant's gate (the
// "download"), may fail, and on success puts the variant's marker on disk as a real download would.
class FakeEngineFactory : public SpeechEngineFactory
{
public:
    std::map<QString, std::shared_ptr<Gate>> createGates;
    std::map<QString, std::optional<Error>> createErrors;
    std::map<QString, std::optional<Error>> loadErrors;
    std::map<QString, std::shared_ptr<Gate>> loadGates;
    QList<TranscriptionSegment> segments; // given to every engine created
    QList<EngineConfig> configs;
    QList<std::shared_ptr<FakeSpeechEngine>> engines;

    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig config) override
    {
        configs.append(config);
        const QString variant = config.model;
        if (auto gate = createGates.find(variant); gate != createGates.end()) {
            QCoro::Task<> passing = gate->second->pass();
            co_await passing;
        }
        // A variant listed in createErrors with an empty optional is created normally.
        if (auto error = createErrors.find(variant); error != createErrors.end() && error->second)
            co_return Error(*error->second);
        QDir().mkpath(ModelStore::variantDirectory(variant));
        QFile marker(ModelStore::markerPath(variant));
        // Opening WriteOnly creates the marker empty; nothing is written to it and the open result
        // is not checked.
        marker.open(QIODevice::WriteOnly);
        auto engine = std::make_shared<FakeSpeechEngine>(variant);
        if (auto gate = loadGates.find(variant); gate != loadGates.end())
            engine->loadGate = gate->second;
        if (auto error = loadErrors.find(variant); error != loadErrors.end())
            engine->loadError = error->second;
        // Segments are copied when the engine is created, so changing the factory's segments later
        // does not reach engines already made.
        engine->segments = segments;
        engines.append(engine);
        co_return std::shared_ptr<SpeechEngine>(engine);
    }
};
