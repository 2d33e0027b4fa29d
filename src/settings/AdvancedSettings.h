#pragma once

#include "settings/HardwareMode.h"
#include "settings/HotkeyConfig.h"
#include "settings/SettingsPreset.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The user's recognition settings, personal dictionary and push-to-talk hotkey, stored under the
// "advanced.*" entries of SettingsKeys. The six tuning values (hardwareMode, pauseSensitivity,
// filterArtifacts, temperature, retryAttempts, parallelWorkers) are kept in step with `preset`:
// applyPreset() writes a preset's values, and changing any of them re-derives the preset they now
// equal, or `custom`.
//
// Stored values are read through SettingsStore: numbers outside the range the settings window
// offers are brought into it, and values that cannot be read are kept aside, with a log line,
// before the loading saves replace them; so is hotkey or dictionary data that does not decode (a
// hotkey key code outside 0 to 65535 included).
//
// Every assignment saves all keys at once, whether or not the value changed; the change signal
// fires only when it did. Creating an instance loads the stored values (a value that is missing or
// does not read keeps its default) and saves, so all keys exist afterwards.
//
// Main thread only. The application owns one.
class AdvancedSettings : public QObject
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
    Q_PROPERTY(QString customPromptTemplate READ customPromptTemplate WRITE setCustomPromptTemplate NOTIFY
                   customPromptTemplateChanged)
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
    explicit AdvancedSettings(QObject* parent = nullptr);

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
    QString customPromptTemplate() const { return m_customPromptTemplate; }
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
    void setCustomPromptTemplate(const QString& text);

    // Each stores the value, re-derives the preset, then saves.
    void setHardwareMode(HardwareMode mode);
    void setPauseSensitivity(float value);
    void setFilterArtifacts(bool enabled);
    void setTemperature(float value);
    void setRetryAttempts(qint64 count);
    void setParallelWorkers(qint64 count);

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
    void customPromptTemplateChanged();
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
        explicit SaveBatch(AdvancedSettings& settings);
        ~SaveBatch();
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

    private:
        AdvancedSettings& m_settings;
    };

    void load();
    void flush();

    HotkeyConfig m_hotkeyConfig;
    SettingsPreset m_preset = SettingsPreset::standard;
    QStringList m_dictionaryWords;
    bool m_dictionaryAsContext = true;
    QStringList m_pasteChordRules;
    bool m_spaceBetweenDictations = true;
    bool m_restoreClipboard = false;
    QString m_customPromptTemplate;
    HardwareMode m_hardwareMode = HardwareMode::efficiency;
    float m_pauseSensitivity = 0.6f;
    bool m_filterArtifacts = true;
    float m_temperature = 0.0f;
    qint64 m_retryAttempts = 5;
    qint64 m_parallelWorkers = 0;
    int m_batchDepth = 0;
    bool m_unflushed = false;
    bool m_saveFailed = false;
};
