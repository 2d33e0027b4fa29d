#pragma once

#include "transcription/InputLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// The recognition settings a transcription request reads, taken from the advanced settings.
struct RecognitionSettings
{
    float temperature = 0.0f;
    qint64 retryAttempts = 5;
    bool filterArtifacts = true;
    float pauseSensitivity = 0.6f;
    qint64 parallelWorkers = 0;
    QStringList dictionaryWords; // given as context; empty when the dictionary is not to be used
};

enum class DecodingTask
{
    transcribe,
    translate
};

// The options of one transcription call. Items left empty are the engine's own defaults.
struct DecodeOptions
{
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<QString> language; // language code; empty for automatic
    std::optional<bool> detectLanguage;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    QList<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<QList<int>> promptTokens;
    std::optional<QList<int>> prefixTokens;
    QStringList promptWords; // words given as the first window's context
    // Set to stop the transcription early; it then fails. Null: it always runs to the end.
    std::shared_ptr<const std::atomic_bool> cancel;
    bool suppressBlank = true;
    std::optional<QList<int>> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    int concurrentWorkerCount = 0; // 0: as many as the engine's thread policy allows
    std::optional<QString> chunkingStrategy;

    // The options for a request in `language`, translating when asked, with the recognition
    // settings: temperature, retries as fallbacks, pause sensitivity as no-speech threshold, the
    // artifact filter as blank suppression, parallel workers as concurrent workers and the
    // dictionary's words as prompt words.
    static DecodeOptions make(InputLanguage language, bool translateToEnglish,
                              const RecognitionSettings& settings);
};
