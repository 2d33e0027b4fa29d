#pragma once

#include "transcription/SpeechEngine.h"

#include <memory>

namespace whisper {
class Model;
struct DecodeOptions;
} // namespace whisper

// The speech engine on our Whisper implementation: maps the model file on a worker thread and
// transcribes on worker threads with the thread count of its compute policy.
class WhisperSpeechEngine : public SpeechEngine
{
public:
    WhisperSpeechEngine(QString weightsPath, int threads);
    ~WhisperSpeechEngine() override;

    // The engine's options for a request; 0 concurrent workers become `policyThreads`.
    static whisper::DecodeOptions engineOptions(const RecognitionRequest& options, int policyThreads);

    QString weightsPath() const { return m_weightsPath; }
    int threads() const { return m_threads; }

    QCoro::Task<EngineResult<EngineDone>> loadModels() override;
    QCoro::Task<EngineResult<QList<TranscriptionSegment>>> transcribe(QString path,
                                                                      RecognitionRequest options) override;

private:
    QString m_weightsPath;
    int m_threads;
    std::shared_ptr<const whisper::Model> m_model;
};

// Creates WhisperSpeechEngines, fetching the variant from the model hub first when it is not on
// disk (or always, for a refresh).
class WhisperEngineFactory : public SpeechEngineFactory
{
public:
    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig config) override;
};
