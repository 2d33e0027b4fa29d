#pragma once

#include "settings/SettingsKeys.h"

#include <QStringList>

// The recognition values of the settings as one transcription uses them (Settings::recognition()).
// The speech engine turns them into its own options.
struct RecognitionSettings
{
    float temperature = SettingsKeys::temperature.defaultValue;
    qint64 retryAttempts = SettingsKeys::retryAttempts.defaultValue;      // temperature fallbacks
    bool filterArtifacts = SettingsKeys::filterArtifacts.defaultValue;    // blank suppression
    float pauseSensitivity = SettingsKeys::pauseSensitivity.defaultValue; // no-speech threshold
    qint64 parallelWorkers = SettingsKeys::parallelWorkers.defaultValue;  // 0: as the policy allows
    QStringList dictionaryWords; // given as context; empty when the dictionary is not to be used
};
