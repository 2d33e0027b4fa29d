/*
 * Builds the options for one transcription call from the chosen language, the translation flag and
 * the recognition settings, mapping each setting onto the engine option it feeds.
 */
#include "transcription/DecodeOptions.h"

#include <limits>

DecodeOptions DecodeOptions::make(InputLanguage language, bool translateToEnglish,
                                  const RecognitionSettings& settings)
{
    DecodeOptions options;
    options.translateToEnglish = translateToEnglish;
    // Automatic leaves language unset, so the engine detects it.
    if (language != InputLanguage::automatic)
        options.language = InputLanguages::rawValue(language);
    options.temperature = settings.temperature;
    // Stored counts are 64-bit; anything beyond int range is clamped rather than wrapped.
    const auto clampToInt = [](qint64 value) {
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (value < 0)
            return 0;
        return static_cast<int>(value);
    };
    options.temperatureFallbackCount = clampToInt(settings.retryAttempts);
    options.suppressBlank = settings.filterArtifacts;
    options.noSpeechThreshold = settings.pauseSensitivity;
    options.concurrentWorkerCount = clampToInt(settings.parallelWorkers);
    options.promptWords = settings.dictionaryWords;
    return options;
}
