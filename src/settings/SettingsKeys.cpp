#include "settings/SettingsKeys.h"

QStringList SettingsKeys::names()
{
    return {onboardingCompleted.key(),
            showRecordingOverlay.key(),
            historyWindowGeometry.key(),
            lastUsedModel.key(),
            translateToEnglish.key(),
            inputLanguage.key(),
            modelDownloadDates.key(),
            transcriptionHistory.key(),
            preset.key(),
            hardwareMode.key(),
            pauseSensitivity.key(),
            filterArtifacts.key(),
            temperature.key(),
            retryAttempts.key(),
            parallelWorkers.key(),
            customPromptTemplate.key(),
            dictionaryWords.key(),
            hotkeyConfig.key(),
            dictionaryAsContext.key(),
            pasteChordRules.key(),
            spaceBetweenDictations.key(),
            restoreClipboard.key(),
            inputDeviceHotkey.key(),
            remoteDesktopRestoreToken.key()};
}
