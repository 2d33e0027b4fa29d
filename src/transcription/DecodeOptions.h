#pragma once

#include "transcription/InputLanguage.h"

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

// What the application decides for one transcription call: the spoken language, translation and
// the recognition settings. Every other option of the call is the engine's own default (sample
// length 224, top-k 5, fallback increment 0.2, thresholds 2.4 / -1.0 / -1.5, timestamps on), which
// is what a dictation asks for; the speech engine turns these into its own options.
struct DecodeOptions
{
    bool translateToEnglish = false;
    std::optional<QString> language; // language code; empty for automatic
    float temperature = 0.0f;
    int temperatureFallbackCount = 5;
    bool suppressBlank = true;
    float noSpeechThreshold = 0.6f;
    int concurrentWorkerCount = 0; // 0: as many as the engine's thread policy allows
    QStringList promptWords;       // words given as the first window's context
    // Set to stop the transcription early; it then fails. Null: it always runs to the end.
    std::shared_ptr<const std::atomic_bool> cancel;

    // The options for a request in `language`, translating when asked, with the recognition
    // settings: temperature, retries as fallbacks, pause sensitivity as no-speech threshold, the
    // artifact filter as blank suppression, parallel workers as concurrent workers and the
    // dictionary's words as prompt words.
    static DecodeOptions make(InputLanguage language, bool translateToEnglish,
                              const RecognitionSettings& settings);
};
