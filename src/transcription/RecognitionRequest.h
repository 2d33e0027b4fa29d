#pragma once

#include "settings/RecognitionSettings.h"
#include "transcription/InputLanguage.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// What the application asks of one transcription: the spoken language, translation and the
// recognition settings. Every other option of the call is the engine's own default (sample length
// 224, top-k 5, fallback increment 0.2, thresholds 2.4 / -1.0 / -1.5, timestamps on), which is
// what a dictation asks for; the speech engine turns the request into its own options.
struct RecognitionRequest
{
    bool translateToEnglish = false;
    std::optional<QString> language; // language code; empty for automatic
    RecognitionSettings settings;
    // Set to stop the transcription early; it then fails. Null: it always runs to the end.
    std::shared_ptr<const std::atomic_bool> cancel;

    // The request for `language` (automatic: no code), translating when asked.
    static RecognitionRequest make(InputLanguage language, bool translateToEnglish,
                                   RecognitionSettings settings);
};
