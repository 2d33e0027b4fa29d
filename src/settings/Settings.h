#pragma once

#include "settings/HardwareMode.h"
#include "settings/HotkeyConfig.h"
#include "settings/RecognitionSettings.h"
#include "settings/Setting.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsPreset.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The settings object: the one owner of every entry of SettingsKeys. The composition root makes one
// and hands it, or the Setting a class needs, to whoever needs it; nothing else reads or writes
// the settings file.
//
// Plain entries are public Setting members (a typed value with its default, range and change
// signal). The recognition settings, the personal dictionary and the push-to-talk hotkey, stored
// under the "advanced.*" entries, are properties of their own because they are decoded (JSON,
// enumerations) and tied together: the six tuning values (hardwareMode, pauseSensitivity,
// filterArtifacts, temperature, retryAttempts, parallelWorkers) are kept in step with `preset`:
// applyPreset() writes a preset's values, and changing any of them re-derives the preset they now
// equal, or `Custom`.
//
// Stored values are read through SettingsStore: numbers outside the range the settings window
// offers are brought into it, and values that cannot be read are kept aside, with a log line,
// before the loading saves replace them; so is hotkey or dictionary data that does not decode (a
// hotkey key code outside 0 to 65535 included).
//
// Every assignment of these saves all of them at once, whether or not the value changed; the
// change signal fires only when it did. Creating an instance loads the stored values (a value that
// is missing or does not read keeps its default) and saves, so all of them exist afterwards.
//
// Main thread only.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(HotkeyConfig hotkeyConfig READ hotkeyConfig WRITE setHotkeyConfig NOTIFY hotkeyConfigChanged)
    Q_PROPERTY(SettingsPreset preset READ preset WRITE setPreset NOTIFY presetChanged)
    Q_PROPERTY(QStringList dictionaryWords READ dictionaryWords WRITE setDictionaryWords NOTIFY
                   dictionaryWordsChanged)
    Q_PROPERTY(bool dictionaryAsContext READ dictionaryAsContext WRITE setDictionaryAsContext NOTIFY
                   dictionaryAsContextChanged)
    // The user's additions to the paste chord table, "windowclass=chord" each (see PasteChord.h).
    Q_PROPERTY(QStringList pasteChordRules READ pasteChordRules WRITE setPasteChordRules NOTIFY
                   pasteChordRulesChanged)
    Q_PROPERTY(bool spaceBetweenDictations READ spaceBetweenDictations WRITE setSpaceBetweenDictations NOTIFY
                   spaceBetweenDictationsChanged)
    Q_PROPERTY(
        bool restoreClipboard READ restoreClipboard WRITE setRestoreClipboard NOTIFY restoreClipboardChanged)
    Q_PROPERTY(HardwareMode hardwareMode READ hardwareMode WRITE setHardwareMode NOTIFY hardwareModeChanged)
    Q_PROPERTY(
        float pauseSensitivity READ pauseSensitivity WRITE setPauseSensitivity NOTIFY pauseSensitivityChanged)
    Q_PROPERTY(
        bool filterArtifacts READ filterArtifacts WRITE setFilterArtifacts NOTIFY filterArtifactsChanged)
    Q_PROPERTY(float temperature READ temperature WRITE setTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(qint64 retryAttempts READ retryAttempts WRITE setRetryAttempts NOTIFY retryAttemptsChanged)
    Q_PROPERTY(
        qint64 parallelWorkers READ parallelWorkers WRITE setParallelWorkers NOTIFY parallelWorkersChanged)
    Q_PROPERTY(
        QString pauseSensitivityDescription READ pauseSensitivityDescription NOTIFY pauseSensitivityChanged)

public:
    // Takes the defaults, then loads the stored values.
    explicit Settings(QObject* parent = nullptr);

    // Application and onboarding.
    Setting<bool> onboardingCompleted{SettingsKeys::onboardingCompleted};
    Setting<bool> showRecordingOverlay{SettingsKeys::showRecordingOverlay};
    Setting<QByteArray> historyWindowGeometry{SettingsKeys::historyWindowGeometry};
    // Transcription and models.
    Setting<QString> lastUsedModel{SettingsKeys::lastUsedModel};
    Setting<bool> translateToEnglish{SettingsKeys::translateToEnglish};
    // The raw value of an InputLanguage; its owner checks it.
    Setting<QString> inputLanguage{SettingsKeys::inputLanguage};
    // Push-to-talk read from the keyboards under /dev/input (opt-in).
    Setting<bool> inputDeviceHotkey{SettingsKeys::inputDeviceHotkey};
    // The restore token of the RemoteDesktop portal session.
    Setting<QString> remoteDesktopRestoreToken{SettingsKeys::remoteDesktopRestoreToken};

    // When the download of the model `name` finished (UTC); nothing when none was recorded (also
    // when the stored map holds anything but date-times).
    std::optional<QDateTime> modelDownloadDate(const QString& name) const;
    // Records now as the time the download of `name` finished, and saves. A stored map holding
    // anything but date-times is replaced by a one-entry map.
    void recordModelDownloadDate(const QString& name);

    // The history earlier versions kept in the settings file, read once to move it to its own
    // file: its data, or nothing when there is none (a value that cannot be read at all is kept
    // aside and removed here).
    std::optional<QByteArray> legacyHistory();
    // Keeps `data` aside under a key of its own and returns that key.
    QString keepLegacyHistoryAside(const QByteArray& data);
    // Removes the old history value and saves.
    void removeLegacyHistory();

    HotkeyConfig hotkeyConfig() const { return m_hotkeyConfig; }
    SettingsPreset preset() const { return m_preset; }
    QStringList dictionaryWords() const { return m_dictionaryWords; }
    // Whether transcriptions are given the dictionary's words as context (on by default).
    bool dictionaryAsContext() const { return m_dictionaryAsContext; }
    // Entries "windowclass=chord" the paste consults before its built-in table (none by default).
    QStringList pasteChordRules() const { return m_pasteChordRules; }
    // Whether a dictation pasted right after another into the same window starts with a space
    // (on by default).
    bool spaceBetweenDictations() const { return m_spaceBetweenDictations; }
    // Whether the clipboard's earlier contents come back after a paste (off by default).
    bool restoreClipboard() const { return m_restoreClipboard; }
    HardwareMode hardwareMode() const { return m_hardwareMode; }
    float pauseSensitivity() const { return m_pauseSensitivity; }
    bool filterArtifacts() const { return m_filterArtifacts; }
    float temperature() const { return m_temperature; }
    qint64 retryAttempts() const { return m_retryAttempts; }
    qint64 parallelWorkers() const { return m_parallelWorkers; }

    // Each stores the value and saves.
    void setHotkeyConfig(const HotkeyConfig& config);
    void setPreset(SettingsPreset preset);
    void setDictionaryWords(const QStringList& words);
    void setDictionaryAsContext(bool enabled);
    void setPasteChordRules(const QStringList& rules);
    void setSpaceBetweenDictations(bool enabled);
    void setRestoreClipboard(bool enabled);

    // Each stores the value, re-derives the preset, then saves.
    void setHardwareMode(HardwareMode mode);
    void setPauseSensitivity(float value);
    void setFilterArtifacts(bool enabled);
    void setTemperature(float value);
    void setRetryAttempts(qint64 count);
    void setParallelWorkers(qint64 count);

    // The recognition values for a transcription; the dictionary's words only while they are to be
    // given as context.
    RecognitionSettings recognition() const;

    // Writes the preset's six values and selects it. `custom` changes and writes nothing.
    void applyPreset(SettingsPreset preset);

    // Whether all six values equal the preset's row (floats compared bit for bit as 32-bit values,
    // no tolerance). Always false for `custom`.
    bool matchesPreset(SettingsPreset preset) const;

    // Selects the first of fast, standard, quality that the values match, or `custom`.
    void updatePresetFromValues();

    // Writes all keys and flushes the settings file to disk. Within one operation that saves
    // several times (a knob assignment, applyPreset, loading) the file is flushed once, at its end.
    // A file that cannot be written is logged ("❌ Einstellungen: Speichern fehlgeschlagen") once.
    void save();

    // "sensitivity.sensitive" below 0.4, "sensitivity.balanced" below 0.7, "sensitivity.relaxed"
    // from 0.7 and for anything that is not a number; and its localized text.
    const char* pauseSensitivityDescriptionKey() const;
    QString pauseSensitivityDescription() const;

signals:
    void hotkeyConfigChanged();
    void presetChanged();
    void dictionaryWordsChanged();
    void dictionaryAsContextChanged();
    void pasteChordRulesChanged();
    void spaceBetweenDictationsChanged();
    void restoreClipboardChanged();
    void hardwareModeChanged();
    void pauseSensitivityChanged();
    void filterArtifactsChanged();
    void temperatureChanged();
    void retryAttemptsChanged();
    void parallelWorkersChanged();

private:
    // Defers flushing the settings file to the end of the outermost batch.
    class SaveBatch
    {
    public:
        explicit SaveBatch(Settings& settings);
        ~SaveBatch();
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

    private:
        Settings& m_settings;
    };

    void load();
    void flush();

    HotkeyConfig m_hotkeyConfig;
    SettingsPreset m_preset = SettingsPreset::Standard;
    QStringList m_dictionaryWords;
    bool m_dictionaryAsContext = SettingsKeys::dictionaryAsContext.defaultValue;
    QStringList m_pasteChordRules;
    bool m_spaceBetweenDictations = SettingsKeys::spaceBetweenDictations.defaultValue;
    bool m_restoreClipboard = SettingsKeys::restoreClipboard.defaultValue;
    HardwareMode m_hardwareMode = HardwareMode::Efficiency;
    float m_pauseSensitivity = SettingsKeys::pauseSensitivity.defaultValue;
    bool m_filterArtifacts = SettingsKeys::filterArtifacts.defaultValue;
    float m_temperature = SettingsKeys::temperature.defaultValue;
    qint64 m_retryAttempts = SettingsKeys::retryAttempts.defaultValue;
    qint64 m_parallelWorkers = SettingsKeys::parallelWorkers.defaultValue;
    int m_batchDepth = 0;
    bool m_unflushed = false;
    bool m_saveFailed = false;
};
