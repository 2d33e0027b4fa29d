/*
 * Keeps every user setting as a member of Settings, loaded from SettingsStore in the constructor
 * and written back in full after each change. Each setter assigns, emits its signal only on a real
 * change, then calls save(), which writes all keys and flushes unless a SaveBatch is open. The six
 * recognition setters also re-derive the preset by matching the current values against the Fast,
 * Standard and Quality tables, so preset and values stay consistent. applyPreset runs those
 * setters inside one batch, and load() does the same, so each flushes the store once.
 */
#include "settings/Settings.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <bit>
#include <optional>

namespace {
struct PresetValues
{
    HardwareMode hardwareMode;
    bool filterArtifacts;
    float temperature;
    qint64 retryAttempts;
    qint64 parallelWorkers;
    float pauseSensitivity;
};

std::optional<PresetValues> presetValues(SettingsPreset preset)
{
    // Custom has no table of values, so it yields nothing and can never be matched or applied.
    switch (preset.value()) {
    case SettingsPreset::Fast:
        // The fields follow PresetValues: mode, artifact filter, temperature, retries, workers,
        // pause sensitivity.
        return PresetValues{HardwareMode::Performance, false, 0.0f, 2, 0, 0.8f};
    case SettingsPreset::Standard:
        // The defaults of the key table.
        return PresetValues{HardwareMode::Efficiency,
                            SettingsKeys::filterArtifacts.defaultValue,
                            SettingsKeys::temperature.defaultValue,
                            SettingsKeys::retryAttempts.defaultValue,
                            SettingsKeys::parallelWorkers.defaultValue,
                            SettingsKeys::pauseSensitivity.defaultValue};
    case SettingsPreset::Quality:
        return PresetValues{HardwareMode::Efficiency, true, 0.2f, 8, 0, 0.4f};
    case SettingsPreset::Custom:
        break;
    }
    return std::nullopt;
}

// Change detection for floats goes by the bits, so that assigning NaN again is no change.
bool sameFloat(float a, float b)
{
    // Bits also tell 0.0f from -0.0f, so that switch emits a change signal even though
    // matchesPreset counts the two as equal.
    return std::bit_cast<quint32>(a) == std::bit_cast<quint32>(b);
}

std::optional<QStringList> decodeWords(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Text that fails to parse, or parses to anything but a JSON array, is rejected whole.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList words;
    for (const QJsonValue& value : document.array()) {
        // One non-string element rejects the whole list rather than being skipped; an empty array
        // decodes to an empty list.
        if (!value.isString())
            return std::nullopt;
        words.append(value.toString());
    }
    return words;
}

QByteArray encodeWords(const QStringList& words)
{
    // Compact output has no spaces or line breaks, e.g. ["a","b"].
    return QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact);
}

// A stored document that does not decode is about to be replaced by the first save; keep it
// under a key of its own, so that a damaged dictionary can still be recovered by hand.
void keepAside(const QString& key, const QByteArray& value)
{
    // The returned key names where the value went, and the warning names both keys.
    const QString asideKey = SettingsStore::keepAside(key, value);
    Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellung ") + key +
                                              QStringLiteral(" nicht lesbar - gesichert unter ") + asideKey);
}
} // namespace

// Loading in the constructor means each new instance reads the store and then writes it back.
Settings::Settings(QObject* parent) : QObject(parent)
{
    load();
}

std::optional<QDateTime> Settings::modelDownloadDate(const QString& name) const
{
    // Uses read() rather than value(), so a missing or unreadable map gives nothing instead of a
    // default map.
    const std::optional<QVariantMap> dates = SettingsStore::read(SettingsKeys::modelDownloadDates);
    if (!dates || !dates->contains(name))
        return std::nullopt;
    return dates->value(name).toDateTime();
}

void Settings::recordModelDownloadDate(const QString& name)
{
    // Recording a name again replaces its earlier date, and the time is taken in UTC.
    QVariantMap dates = SettingsStore::value(SettingsKeys::modelDownloadDates);
    dates.insert(name, QDateTime::currentDateTimeUtc());
    SettingsStore::write(SettingsKeys::modelDownloadDates, dates);
    SettingsStore::save();
}

std::optional<QByteArray> Settings::legacyHistory()
{
    // read() returns nothing both for a missing key and for one it could not read; the file lookup
    // below tells the two cases apart.
    const std::optional<QByteArray> data = SettingsStore::read(SettingsKeys::transcriptionHistory);
    // A value the store could not read at all it has kept aside already; the key goes, so that it
    // is not found again at every start.
    if (!data && SettingsFile::standard().contains(SettingsKeys::transcriptionHistory.key()))
        removeLegacyHistory();
    return data;
}

QString Settings::keepLegacyHistoryAside(const QByteArray& data)
{
    // Returns the key under which the data now lies, so the caller can report it.
    return SettingsStore::keepAside(SettingsKeys::transcriptionHistory.key(), data);
}

void Settings::removeLegacyHistory()
{
    // Saved at once, so the key is gone from the file even when no other setting changes
    // afterwards.
    SettingsStore::remove(SettingsKeys::transcriptionHistory);
    SettingsStore::save();
}

void Settings::setHotkeyConfig(const HotkeyConfig& config)
{
    // Compared before assigning, so the signal fires only for a new value, while save() runs every
    // time.
    const bool changed = m_hotkeyConfig != config;
    m_hotkeyConfig = config;
    if (changed)
        emit hotkeyConfigChanged();
    save();
}

void Settings::setPreset(SettingsPreset preset)
{
    const bool changed = m_preset != preset;
    m_preset = preset;
    if (changed)
        emit presetChanged();
    save();
}

void Settings::setDictionaryWords(const QStringList& words)
{
    const bool changed = m_dictionaryWords != words;
    m_dictionaryWords = words;
    if (changed)
        emit dictionaryWordsChanged();
    save();
}

void Settings::setDictionaryAsContext(bool enabled)
{
    const bool changed = m_dictionaryAsContext != enabled;
    m_dictionaryAsContext = enabled;
    if (changed)
        emit dictionaryAsContextChanged();
    save();
}

void Settings::setPasteChordRules(const QStringList& rules)
{
    const bool changed = m_pasteChordRules != rules;
    m_pasteChordRules = rules;
    if (changed)
        emit pasteChordRulesChanged();
    save();
}

void Settings::setSpaceBetweenDictations(bool enabled)
{
    const bool changed = m_spaceBetweenDictations != enabled;
    m_spaceBetweenDictations = enabled;
    if (changed)
        emit spaceBetweenDictationsChanged();
    save();
}

void Settings::setRestoreClipboard(bool enabled)
{
    const bool changed = m_restoreClipboard != enabled;
    m_restoreClipboard = enabled;
    if (changed)
        emit restoreClipboardChanged();
    save();
}

void Settings::setHardwareMode(HardwareMode mode)
{
    // The batch makes the save inside updatePresetFromValues and the one below flush the store
    // once, not twice.
    const SaveBatch batch(*this);
    const bool changed = m_hardwareMode != mode;
    m_hardwareMode = mode;
    if (changed)
        emit hardwareModeChanged();
    // Example: with every value on the Fast table except the mode, switching to Performance makes
    // the preset Fast.
    updatePresetFromValues();
    save();
}

void Settings::setPauseSensitivity(float value)
{
    const SaveBatch batch(*this);
    const bool changed = !sameFloat(m_pauseSensitivity, value);
    m_pauseSensitivity = value;
    if (changed)
        emit pauseSensitivityChanged();
    updatePresetFromValues();
    save();
}

void Settings::setFilterArtifacts(bool enabled)
{
    const SaveBatch batch(*this);
    const bool changed = m_filterArtifacts != enabled;
    m_filterArtifacts = enabled;
    if (changed)
        emit filterArtifactsChanged();
    updatePresetFromValues();
    save();
}

void Settings::setTemperature(float value)
{
    const SaveBatch batch(*this);
    const bool changed = !sameFloat(m_temperature, value);
    m_temperature = value;
    if (changed)
        emit temperatureChanged();
    updatePresetFromValues();
    save();
}

void Settings::setRetryAttempts(qint64 count)
{
    const SaveBatch batch(*this);
    const bool changed = m_retryAttempts != count;
    m_retryAttempts = count;
    if (changed)
        emit retryAttemptsChanged();
    updatePresetFromValues();
    save();
}

void Settings::setParallelWorkers(qint64 count)
{
    const SaveBatch batch(*this);
    const bool changed = m_parallelWorkers != count;
    m_parallelWorkers = count;
    if (changed)
        emit parallelWorkersChanged();
    updatePresetFromValues();
    save();
}

void Settings::applyPreset(SettingsPreset preset)
{
    const SaveBatch batch(*this);
    // The batch still closes on this early return and flushes nothing, since no save ran.
    const std::optional<PresetValues> values = presetValues(preset);
    if (!values)
        return;
    // Each setter re-derives the preset from half-applied values, so presetChanged may fire for
    // other presets along the way. The closing setPreset pins the requested preset even where a
    // table earlier in the matching order would match first.
    setHardwareMode(values->hardwareMode);
    setFilterArtifacts(values->filterArtifacts);
    setTemperature(values->temperature);
    setRetryAttempts(values->retryAttempts);
    setParallelWorkers(values->parallelWorkers);
    setPauseSensitivity(values->pauseSensitivity);
    setPreset(preset);
}

RecognitionSettings Settings::recognition() const
{
    RecognitionSettings recognition;
    recognition.temperature = m_temperature;
    recognition.retryAttempts = m_retryAttempts;
    recognition.filterArtifacts = m_filterArtifacts;
    recognition.pauseSensitivity = m_pauseSensitivity;
    recognition.parallelWorkers = m_parallelWorkers;
    if (m_dictionaryAsContext)
        recognition.dictionaryWords = m_dictionaryWords;
    return recognition;
}

bool Settings::matchesPreset(SettingsPreset preset) const
{
    const std::optional<PresetValues> values = presetValues(preset);
    // Custom fails here, which is what lets updatePresetFromValues fall through to Custom.
    if (!values)
        return false;
    // Plain == on the 32-bit floats: exact, no tolerance (and -0.0 equals 0.0).
    return m_hardwareMode == values->hardwareMode && m_filterArtifacts == values->filterArtifacts &&
           m_temperature == values->temperature && m_retryAttempts == values->retryAttempts &&
           m_parallelWorkers == values->parallelWorkers && m_pauseSensitivity == values->pauseSensitivity;
}

void Settings::updatePresetFromValues()
{
    SettingsPreset derived = SettingsPreset::Custom;
    // The first match in this order wins, so if two tables held equal values Fast would be chosen
    // over the others; no match leaves Custom.
    for (SettingsPreset candidate :
         {SettingsPreset::Fast, SettingsPreset::Standard, SettingsPreset::Quality}) {
        if (matchesPreset(candidate)) {
            derived = candidate;
            break;
        }
    }
    // setPreset saves even when the derived preset is unchanged.
    setPreset(derived);
}

void Settings::save()
{
    // Every key is written on each call, not only the one that changed, so the store always
    // mirrors all thirteen members.
    SettingsStore::write(SettingsKeys::preset, m_preset.rawValue());
    SettingsStore::write(SettingsKeys::hardwareMode, m_hardwareMode.rawValue());
    SettingsStore::write(SettingsKeys::pauseSensitivity, m_pauseSensitivity);
    SettingsStore::write(SettingsKeys::filterArtifacts, m_filterArtifacts);
    SettingsStore::write(SettingsKeys::temperature, m_temperature);
    SettingsStore::write(SettingsKeys::retryAttempts, m_retryAttempts);
    SettingsStore::write(SettingsKeys::parallelWorkers, m_parallelWorkers);
    SettingsStore::write(SettingsKeys::dictionaryWords, encodeWords(m_dictionaryWords));
    SettingsStore::write(SettingsKeys::hotkeyConfig, m_hotkeyConfig.toJson());
    SettingsStore::write(SettingsKeys::dictionaryAsContext, m_dictionaryAsContext);
    SettingsStore::write(SettingsKeys::pasteChordRules, encodeWords(m_pasteChordRules));
    SettingsStore::write(SettingsKeys::spaceBetweenDictations, m_spaceBetweenDictations);
    SettingsStore::write(SettingsKeys::restoreClipboard, m_restoreClipboard);
    // Marked before the depth check so that an open batch knows to flush when it closes.
    m_unflushed = true;
    if (m_batchDepth == 0)
        flush();
}

void Settings::flush()
{
    // Cleared even when the save below fails; a failed write is tried again only by a later
    // save().
    m_unflushed = false;
    // A settings file that cannot be written is reported once, not on every save.
    const bool failed = !SettingsStore::save();
    if (failed && !m_saveFailed)
        Log::error(LogCategory::settings(), QStringLiteral("❌ Einstellungen: Speichern fehlgeschlagen"));
    // Remembering the outcome lets a success rearm the log, so the next failure after it is
    // reported again.
    m_saveFailed = failed;
}

Settings::SaveBatch::SaveBatch(Settings& settings) : m_settings(settings)
{
    // Batches nest: only the counter changes here, and save() defers flushing while it is above
    // zero.
    ++m_settings.m_batchDepth;
}

Settings::SaveBatch::~SaveBatch()
{
    // Only the outermost batch flushes, and only if some save() ran inside it.
    if (--m_settings.m_batchDepth == 0 && m_settings.m_unflushed)
        m_settings.flush();
}

void Settings::load()
{
    // All the setter calls below save; the batch turns them into one flush when load returns.
    const SaveBatch batch(*this);

    // Everything is read before anything is assigned: the assignments save, and would otherwise
    // overwrite keys not yet read.
    const std::optional<QString> presetText = SettingsStore::read(SettingsKeys::preset);
    const std::optional<QString> hardwareModeText = SettingsStore::read(SettingsKeys::hardwareMode);
    const std::optional<float> pauseSensitivity = SettingsStore::read(SettingsKeys::pauseSensitivity);
    const std::optional<bool> filterArtifacts = SettingsStore::read(SettingsKeys::filterArtifacts);
    // Temperature and worker count use value(), so they are assigned even when missing. Because
    // setTemperature always saves, every load ends with a flush of the store.
    const float temperature = SettingsStore::value(SettingsKeys::temperature);
    const std::optional<qint64> retryAttempts = SettingsStore::read(SettingsKeys::retryAttempts);
    const qint64 parallelWorkers = SettingsStore::value(SettingsKeys::parallelWorkers);
    const std::optional<bool> dictionaryAsContext = SettingsStore::read(SettingsKeys::dictionaryAsContext);

    const std::optional<bool> spaceBetweenDictations =
        SettingsStore::read(SettingsKeys::spaceBetweenDictations);
    const std::optional<bool> restoreClipboard = SettingsStore::read(SettingsKeys::restoreClipboard);
    std::optional<QStringList> pasteChordRules;
    if (const std::optional<QByteArray> data = SettingsStore::read(SettingsKeys::pasteChordRules)) {
        pasteChordRules = decodeWords(*data);
        // Only a stored value that fails to decode is kept aside; a missing key leaves the member
        // at its initial value.
        if (!pasteChordRules)
            keepAside(SettingsKeys::pasteChordRules.key(), *data);
    }

    std::optional<QStringList> words;
    if (const std::optional<QByteArray> data = SettingsStore::read(SettingsKeys::dictionaryWords)) {
        words = decodeWords(*data);
        if (!words)
            keepAside(SettingsKeys::dictionaryWords.key(), *data);
    }

    std::optional<HotkeyConfig> hotkey;
    if (const std::optional<QByteArray> data = SettingsStore::read(SettingsKeys::hotkeyConfig)) {
        hotkey = HotkeyConfig::fromJson(*data);
        // Key events carry 16-bit key codes: a stored code outside them could never be pressed,
        // and the default hotkey at least works.
        if (hotkey && (hotkey->keyCode < 0 || hotkey->keyCode > 0xFFFF))
            hotkey.reset();
        // A key code outside that range is kept aside like an unparsable document, and the member
        // keeps its initial hotkey.
        if (!hotkey)
            keepAside(SettingsKeys::hotkeyConfig.key(), *data);
    }

    // Assigned in this order, each with its usual hook: since temperature is always assigned after
    // the preset, the final preset is the one the loaded values derive, whatever string was stored.
    if (presetText) {
        // An unknown preset or mode string is skipped without being kept aside; only the JSON
        // documents get that treatment.
        if (const std::optional<SettingsPreset> preset = SettingsPreset::fromRawValue(*presetText))
            setPreset(*preset);
    }
    if (hardwareModeText) {
        if (const std::optional<HardwareMode> mode = HardwareMode::fromRawValue(*hardwareModeText))
            setHardwareMode(*mode);
    }
    if (pauseSensitivity)
        setPauseSensitivity(*pauseSensitivity);
    if (filterArtifacts)
        setFilterArtifacts(*filterArtifacts);
    setTemperature(temperature);
    if (retryAttempts)
        setRetryAttempts(*retryAttempts);
    setParallelWorkers(parallelWorkers);
    // A list replaces the member only if it decoded. Otherwise the initial value stays and the
    // next save overwrites the stored text, which has already been kept aside.
    if (words)
        setDictionaryWords(*words);
    if (hotkey)
        setHotkeyConfig(*hotkey);
    if (dictionaryAsContext)
        setDictionaryAsContext(*dictionaryAsContext);
    if (pasteChordRules)
        setPasteChordRules(*pasteChordRules);
    if (spaceBetweenDictations)
        setSpaceBetweenDictations(*spaceBetweenDictations);
    if (restoreClipboard)
        setRestoreClipboard(*restoreClipboard);
}

const char* Settings::pauseSensitivityDescriptionKey() const
{
    // Float limits, so that the preset values 0.4 and 0.7 fall on the upper side; NaN fails both
    // comparisons and reads as relaxed.
    if (m_pauseSensitivity < 0.4f)
        return "sensitivity.sensitive";
    // Example: 0.39 reads sensitive, 0.4 and 0.69 read balanced, and 0.7 and above read relaxed.
    if (m_pauseSensitivity < 0.7f)
        return "sensitivity.balanced";
    return "sensitivity.relaxed";
}

QString Settings::pauseSensitivityDescription() const
{
    // qtTrId maps the id to its translated text through the installed translators.
    return qtTrId(pauseSensitivityDescriptionKey());
}
