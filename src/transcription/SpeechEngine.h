#pragma once

#include "core/Error.h"
#include "transcription/EngineConfig.h"
#include "transcription/RecognitionRequest.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <variant>

// One recognized piece of an audio file, in order.
struct TranscriptionSegment
{
    QString text;
    double start = 0.0; // seconds
    double end = 0.0;
};

// What an engine call yields, or why it failed: engineFailed (the engine's own words),
// invalidModelFile, noModel, or a download's failure as the hub client reports it.
template <typename T> using EngineResult = std::variant<T, Error>;

struct EngineDone
{
};

// The on-device speech recognizer: created (downloading the variant when needed), then loaded,
// then asked to transcribe files. Its methods are called on the main thread; they return tasks that
// suspend while the work runs on worker threads, and never block the main thread. An engine stays
// valid while a shared reference to it is held, so a transcription in flight is never cut short.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // Loads the model files into memory (prewarming off).
    virtual QCoro::Task<EngineResult<EngineDone>> loadModels() = 0;

    // Transcribes the audio file at `path`. Requires loadModels() to have succeeded.
    virtual QCoro::Task<EngineResult<QList<TranscriptionSegment>>> transcribe(QString path,
                                                                              RecognitionRequest options) = 0;
};

// Creates engines. When the call completes the variant's files are on disk in the model store's
// layout (fetched from the model hub when they were missing).
class SpeechEngineFactory
{
public:
    virtual ~SpeechEngineFactory() = default;

    virtual QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig config) = 0;
};
