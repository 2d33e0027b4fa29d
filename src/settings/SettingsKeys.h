#pragma once

#include "settings/SettingKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Every key of the settings file, with its type, default and valid range. Values are read and
// written only through SettingsStore with these entries; the names are the ones earlier versions
// stored, so their files keep loading. Text entries whose value is a raw value of an enumeration
// (preset, hardware mode, input language) are checked against it by their owner.
namespace SettingsKeys {

inline constexpr qsizetype kilobyte = 1024;
inline constexpr qsizetype megabyte = 1024 * kilobyte;

// Application and onboarding.
inline const SettingKey<bool> onboardingCompleted{.name = "onboardingCompleted", .defaultValue = false};
inline const SettingKey<bool> showRecordingOverlay{.name = "showRecordingOverlay", .defaultValue = true};
inline const SettingKey<QByteArray> historyWindowGeometry{.name = "HistoryWindow", .maxSize = 16 * kilobyte};

// Transcription and models.
inline const SettingKey<QString> lastUsedModel{.name = "lastUsedModel", .maxSize = 255};
inline const SettingKey<bool> translateToEnglish{.name = "translateToEnglish", .defaultValue = false};
inline const SettingKey<QString> inputLanguage{.name = "inputLanguage", .maxSize = 16};
// Model name to the UTC time its download finished.
inline const SettingKey<QVariantMap> modelDownloadDates{.name = "modelDownloadDates",
                                                        .maxSize = 64 * kilobyte};

// Where earlier versions kept the history (one compact JSON document); read once, to move it to
// its own file.
inline const SettingKey<QByteArray> transcriptionHistory{.name = "transcriptionHistory",
                                                         .maxSize = 3 * megabyte};

// Advanced settings.
inline const SettingKey<QString> preset{.name = "advanced.preset", .maxSize = 16};
inline const SettingKey<QString> hardwareMode{.name = "advanced.hardwareMode", .maxSize = 16};
inline const SettingKey<float> pauseSensitivity{
    .name = "advanced.pauseSensitivity", .defaultValue = 0.6f, .minimum = 0.2f, .maximum = 0.9f};
inline const SettingKey<bool> filterArtifacts{.name = "advanced.filterArtifacts", .defaultValue = true};
inline const SettingKey<float> temperature{
    .name = "advanced.temperature", .defaultValue = 0.0f, .minimum = 0.0f, .maximum = 1.0f};
inline const SettingKey<qint64> retryAttempts{
    .name = "advanced.retryAttempts", .defaultValue = 5, .minimum = 1, .maximum = 10};
inline const SettingKey<qint64> parallelWorkers{
    .name = "advanced.parallelWorkers", .defaultValue = 0, .minimum = 0, .maximum = 8};
// Written by earlier versions and never used for anything; no longer read or written, so a stored
// value stays in the file as it is.
inline const SettingKey<QString> customPromptTemplate{.name = "advanced.customPromptTemplate",
                                                      .maxSize = 64 * kilobyte};
// JSON array of strings.
inline const SettingKey<QByteArray> dictionaryWords{.name = "advanced.dictionaryWords", .maxSize = megabyte};
// JSON object {"keyCode", "modifiers"}.
inline const SettingKey<QByteArray> hotkeyConfig{.name = "advanced.hotkeyConfig", .maxSize = 4 * kilobyte};
inline const SettingKey<bool> dictionaryAsContext{.name = "advanced.dictionaryAsContext",
                                                  .defaultValue = true};
// JSON array of "window class = chord" lines, the user's additions to the built-in table.
inline const SettingKey<QByteArray> pasteChordRules{.name = "advanced.pasteChordRules",
                                                    .maxSize = 64 * kilobyte};
inline const SettingKey<bool> spaceBetweenDictations{.name = "advanced.spaceBetweenDictations",
                                                     .defaultValue = true};
inline const SettingKey<bool> restoreClipboard{.name = "advanced.restoreClipboard", .defaultValue = false};
// Push-to-talk read from the keyboards under /dev/input (opt-in).
inline const SettingKey<bool> inputDeviceHotkey{.name = "advanced.inputDeviceHotkey", .defaultValue = false};

// Platform.
// The restore token of the RemoteDesktop portal session, so that the desktop does not ask again.
inline const SettingKey<QString> remoteDesktopRestoreToken{.name = "remoteDesktopRestoreToken",
                                                           .maxSize = 4 * kilobyte};

// The names of all entries above, for checks over the whole table.
QStringList names();

} // namespace SettingsKeys
