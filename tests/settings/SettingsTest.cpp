/*
 * Tests the Settings object against its on-disk store: first-start defaults, the stored form of
 * each key, round-trips across a restart, and how the preset is derived from the six knob values.
 * It also checks how loading handles bad or undecodable stored values, when setters signal versus
 * save, the pause-sensitivity buckets, a failing save, the enum translation keys and the plain
 * Setting entries. Each test reads raw values through store(). It calls
 * SettingsFile::reloadForTests() before inspecting what was persisted or building a second
 * Settings. Parameterised tests seed raw values with storeAndRestart before constructing Settings,
 * so loading sees them.
 */
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace SettingsFixture;

namespace {
// The exact key set a first start must leave in the store; the test sorts both lists, so order
// here is irrelevant. Plain entries and the old prompt template are absent, so any new key
// Settings writes on construction must be added here or the first-start test fails.
const QStringList allKeys = {
    SettingsKeys::preset.key(),           SettingsKeys::hardwareMode.key(),
    SettingsKeys::pauseSensitivity.key(), SettingsKeys::filterArtifacts.key(),
    SettingsKeys::temperature.key(),      SettingsKeys::retryAttempts.key(),
    SettingsKeys::parallelWorkers.key(),  SettingsKeys::dictionaryWords.key(),
    SettingsKeys::hotkeyConfig.key(),     SettingsKeys::dictionaryAsContext.key(),
    SettingsKeys::pasteChordRules.key(),  SettingsKeys::spaceBetweenDictations.key(),
    SettingsKeys::restoreClipboard.key(),
};

// The six values one preset row fixes. Field order matches the brace initialisers used with
// expectKnobs throughout the tests.
struct Knobs
{
    HardwareMode hardwareMode;
    bool filterArtifacts;
    float temperature;
    qint64 retryAttempts;
    qint64 parallelWorkers;
    float pauseSensitivity;
};

// Compares each knob with EXPECT_EQ, which uses == on floats, so a restored float must match to
// the last bit; -0.0f would still pass for 0.0f.
void expectKnobs(const Settings& settings, const Knobs& knobs)
{
    EXPECT_EQ(settings.hardwareMode(), knobs.hardwareMode);
    EXPECT_EQ(settings.filterArtifacts(), knobs.filterArtifacts);
    EXPECT_EQ(settings.temperature(), knobs.temperature);
    EXPECT_EQ(settings.retryAttempts(), knobs.retryAttempts);
    EXPECT_EQ(settings.parallelWorkers(), knobs.parallelWorkers);
    EXPECT_EQ(settings.pauseSensitivity(), knobs.pauseSensitivity);
}

// The Standard row: the first-start defaults and what applyPreset(SettingsPreset::Standard) writes
// back.
const Knobs standardKnobs{HardwareMode::Efficiency, true, 0.0f, 5, 0, 0.6f};

// Empty subclass so the plain tests group under one suite name; the parameterised fixtures below
// derive from it and so share its setup.
class SettingsTest : public FreshSettingsTest
{
};
} // namespace

TEST_F(SettingsTest, FirstStartHasDefaultsAndWritesAllKeysInTheirStoredForms)
{
    Settings settings;
    EXPECT_EQ(settings.preset(), SettingsPreset::Standard);
    expectKnobs(settings, standardKnobs);
    EXPECT_EQ(settings.hotkeyConfig(), HotkeyConfig::defaultConfig());
    EXPECT_TRUE(settings.dictionaryWords().isEmpty());
    EXPECT_TRUE(settings.pasteChordRules().isEmpty());
    EXPECT_TRUE(settings.spaceBetweenDictations());
    EXPECT_FALSE(settings.restoreClipboard());

    // Reloading first means the key list and values below come from what was written out, not only
    // from the object in memory.
    SettingsFile::reloadForTests();
    QStringList keys = store().allKeys();
    keys.sort();
    QStringList expected = allKeys;
    expected.sort();
    EXPECT_EQ(keys, expected);
    // Enums are stored as lowercase raw values, floats as their shortest text ("0.6", not a long
    // expansion), booleans as "true" and integers as decimal text; toString() is compared, so the
    // exact text matters.
    EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), QStringLiteral("standard"));
    EXPECT_EQ(store().value(SettingsKeys::hardwareMode.key()).toString(), QStringLiteral("efficiency"));
    EXPECT_EQ(store().value(SettingsKeys::pauseSensitivity.key()).toString(), QStringLiteral("0.6"));
    EXPECT_EQ(store().value(SettingsKeys::filterArtifacts.key()).toString(), QStringLiteral("true"));
    EXPECT_EQ(store().value(SettingsKeys::temperature.key()).toString(), QStringLiteral("0"));
    EXPECT_EQ(store().value(SettingsKeys::retryAttempts.key()).toString(), QStringLiteral("5"));
    EXPECT_EQ(store().value(SettingsKeys::parallelWorkers.key()).toString(), QStringLiteral("0"));
    EXPECT_TRUE(settings.dictionaryAsContext());
    EXPECT_EQ(store().value(SettingsKeys::dictionaryAsContext.key()).toString(), QStringLiteral("true"));
    // Data values come back as data, holding compact JSON.
    EXPECT_EQ(store().value(SettingsKeys::dictionaryWords.key()).typeId(), QMetaType::QByteArray);
    // Data-valued entries are stored as a QByteArray of compact JSON with no whitespace; an empty
    // dictionary is "[]".
    EXPECT_EQ(store().value(SettingsKeys::dictionaryWords.key()).toByteArray(), QByteArray("[]"));
    EXPECT_EQ(store().value(SettingsKeys::hotkeyConfig.key()).typeId(), QMetaType::QByteArray);
    // The default hotkey's JSON, with keyCode before modifiers; the undecodable-data test expects
    // exactly these bytes after a bad hotkey is replaced.
    EXPECT_EQ(store().value(SettingsKeys::hotkeyConfig.key()).toByteArray(),
              QByteArray(R"({"keyCode":49,"modifiers":524288})"));
}

TEST_F(SettingsTest, RestartRestoresEverythingIncludingTheLastBitOfFloats)
{
    // One float step above 0.6f; if the stored text dropped any bits, reading back would give 0.6f
    // and expectKnobs at the end would fail.
    const float oddSensitivity = std::nextafter(0.6f, 1.0f);
    // A float sum that must also survive the text round-trip exactly.
    const float oddTemperature = 0.1f + 0.2f;
    // A prompt template earlier versions stored is no longer used; it stays in the file as it is.
    store().setValue(SettingsKeys::customPromptTemplate.key(),
                     QStringLiteral("Fachbegriffe, bitte = genau; [x]"));
    {
        // The inner scope destroys this Settings before the reload, so `restored` can only see
        // what this instance saved.
        Settings settings;
        settings.setHotkeyConfig({40, HotkeyConfig::superModifier | HotkeyConfig::shiftModifier});
        // Contains non-ASCII letters, double quotes and a comma; the check below expects them
        // stored as raw UTF-8 inside the JSON, with only the quotes escaped.
        settings.setDictionaryWords({QStringLiteral("Kubernetes"), QStringLiteral("Grüße \"Ä\", ok")});
        settings.setDictionaryAsContext(false);
        settings.setHardwareMode(HardwareMode::Performance);
        settings.setFilterArtifacts(false);
        settings.setTemperature(oddTemperature);
        settings.setRetryAttempts(3);
        settings.setParallelWorkers(4);
        settings.setPauseSensitivity(oddSensitivity);
        // Performance, no filtering, retries 3 and four workers match no row, so each setter's
        // re-derivation lands on Custom.
        EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
        EXPECT_EQ(store().value(SettingsKeys::dictionaryWords.key()).toByteArray(),
                  QByteArray(R"(["Kubernetes","Grüße \"Ä\", ok"])"));
        EXPECT_EQ(store().value(SettingsKeys::hotkeyConfig.key()).toByteArray(),
                  QByteArray(R"({"keyCode":40,"modifiers":1179648})"));
    }
    // Reload plus a new Settings stands for an application restart.
    SettingsFile::reloadForTests();
    Settings restored;
    EXPECT_EQ(restored.hotkeyConfig(),
              (HotkeyConfig{40, HotkeyConfig::superModifier | HotkeyConfig::shiftModifier}));
    EXPECT_EQ(restored.dictionaryWords(),
              (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Grüße \"Ä\", ok")}));
    // Settings neither reads nor removes this key; its text, with the comma, equals sign and
    // brackets, comes back unchanged.
    EXPECT_EQ(store().value(SettingsKeys::customPromptTemplate.key()).toString(),
              QStringLiteral("Fachbegriffe, bitte = genau; [x]"));
    EXPECT_FALSE(restored.dictionaryAsContext());
    expectKnobs(restored, {HardwareMode::Performance, false, oddTemperature, 3, 4, oddSensitivity});
    // Not read from the stored preset alone: the restored knobs still match no row, so derivation
    // also yields Custom.
    EXPECT_EQ(restored.preset(), SettingsPreset::Custom);
}

// Each knob setter re-derives the preset from all six values. Starting from Standard, temperature
// 0.2 and retries 8 match no row, and sensitivity 0.4 completes the Quality row (Efficiency, true,
// 0.2, 8, 0, 0.4). The derived preset is saved as well.
TEST_F(SettingsTest, ChangingKnobsReDerivesThePreset)
{
    Settings settings;
    settings.setTemperature(0.2f);
    EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
    settings.setRetryAttempts(8);
    EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
    settings.setPauseSensitivity(0.4f);
    EXPECT_EQ(settings.preset(), SettingsPreset::Quality);
    EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), QStringLiteral("quality"));

    // Derivation is not sticky: leaving the row gives Custom, and returning workers to 0 gives
    // Quality again.
    settings.setParallelWorkers(2);
    EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
    settings.setParallelWorkers(0);
    EXPECT_EQ(settings.preset(), SettingsPreset::Quality);
}

TEST_F(SettingsTest, FloatsMatchAPresetOnlyWhenExactlyEqual)
{
    // Each row changes one knob from the Standard row. One float step up or down gives Custom.
    // float(0.6) rounds to the same float as 0.6f, so it stays Standard. The smallest subnormal
    // temperature is nonzero, so it gives Custom. -0.0f equals 0.0f under ==, so it stays
    // Standard. NaN equals nothing, so it gives Custom.
    const struct
    {
        const char* name;
        std::function<void(Settings&)> change;
        SettingsPreset expected;
    } cases[] = {
        {"sensitivity one bit up", [](auto& s) { s.setPauseSensitivity(std::nextafter(0.6f, 1.0f)); },
         SettingsPreset::Custom},
        {"sensitivity one bit down", [](auto& s) { s.setPauseSensitivity(std::nextafter(0.6f, 0.0f)); },
         SettingsPreset::Custom},
        {"sensitivity as double 0.6", [](auto& s) { s.setPauseSensitivity(float(0.6)); },
         SettingsPreset::Standard},
        {"smallest temperature", [](auto& s) { s.setTemperature(std::numeric_limits<float>::denorm_min()); },
         SettingsPreset::Custom},
        {"negative zero temperature", [](auto& s) { s.setTemperature(-0.0f); }, SettingsPreset::Standard},
        {"NaN sensitivity", [](auto& s) { s.setPauseSensitivity(std::nanf("")); }, SettingsPreset::Custom},
    };
    // Each case builds a fresh Settings and applies Standard first, so it starts from the exact
    // row whatever the earlier case left in the shared store.
    for (const auto& c : cases) {
        Settings settings;
        settings.applyPreset(SettingsPreset::Standard);
        c.change(settings);
        EXPECT_EQ(settings.preset(), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, ApplyPresetWritesTheRowAndCustomWritesNothing)
{
    Settings settings;
    // Set before any preset is applied, so the end of the test can show that presets leave the
    // hotkey and dictionary alone.
    settings.setHotkeyConfig({9, HotkeyConfig::controlModifier});
    settings.setDictionaryWords({QStringLiteral("Quillo")});

    // The check below only requires at least one presetChanged emission, not exactly one.
    QSignalSpy presetSpy(&settings, &Settings::presetChanged);
    settings.applyPreset(SettingsPreset::Fast);
    EXPECT_EQ(settings.preset(), SettingsPreset::Fast);
    // The Fast row: Performance, no filtering, temperature 0, two retries, automatic workers,
    // sensitivity 0.8.
    expectKnobs(settings, {HardwareMode::Performance, false, 0.0f, 2, 0, 0.8f});
    EXPECT_GE(presetSpy.count(), 1);
    EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), QStringLiteral("fast"));

    settings.applyPreset(SettingsPreset::Quality);
    EXPECT_EQ(settings.preset(), SettingsPreset::Quality);
    expectKnobs(settings, {HardwareMode::Efficiency, true, 0.2f, 8, 0, 0.4f});

    // custom: no value changes, no signal, no write (a value planted behind the store's back stays).
    settings.setRetryAttempts(11);
    // Written straight into the store, bypassing Settings; if applyPreset(Custom) saved the
    // preset, this text would be replaced.
    store().setValue(SettingsKeys::preset.key(), QStringLiteral("planted"));
    // retryAttemptsChanged stands in for all knob signals; only this one is checked.
    QSignalSpy anyKnob(&settings, &Settings::retryAttemptsChanged);
    presetSpy.clear();
    settings.applyPreset(SettingsPreset::Custom);
    EXPECT_EQ(settings.retryAttempts(), 11);
    EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
    EXPECT_EQ(presetSpy.count(), 0);
    EXPECT_EQ(anyKnob.count(), 0);
    EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), QStringLiteral("planted"));

    // The reset keeps the hotkey and the dictionary.
    settings.applyPreset(SettingsPreset::Standard);
    // Standard overwrites the retries value of 11 along with the other knobs.
    expectKnobs(settings, standardKnobs);
    EXPECT_EQ(settings.preset(), SettingsPreset::Standard);
    EXPECT_EQ(settings.hotkeyConfig(), (HotkeyConfig{9, HotkeyConfig::controlModifier}));
    EXPECT_EQ(settings.dictionaryWords(), QStringList{QStringLiteral("Quillo")});
}

namespace {
// Rows of the parameterised tests below: `name` names the row.
template <typename Row> std::string rowName(const testing::TestParamInfo<Row>& info)
{
    // gtest appends this string to the test name, so each row's name must consist only of letters,
    // digits and underscores, as the CamelCase names below do.
    return info.param.name;
}

// One loading scenario: raw values seeded into the store before Settings is built, and the preset
// that loading must derive from them and then save.
struct DerivedPresetCase
{
    const char* name;
    QVariantMap stored;
    SettingsPreset expected;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const DerivedPresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsDerivedPresetTest : public SettingsTest, public testing::WithParamInterface<DerivedPresetCase>
{
};
} // namespace

TEST_P(SettingsDerivedPresetTest, LoadingEndsWithThePresetDerivedFromTheStoredValues)
{
    const DerivedPresetCase& c = GetParam();
    storeAndRestart(c.stored);
    Settings settings;
    EXPECT_EQ(settings.preset(), c.expected);
    SettingsFile::reloadForTests();
    // Compares the stored preset text after a reload, so loading must also overwrite a stale
    // stored preset with the derived one.
    EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), c.expected.rawValue());
}

// A stored "custom" with Standard values becomes Standard, and a stored "fast" with values of no
// row becomes Custom. "quality" alone falls back to default knobs, giving Standard. With no preset
// stored, Fast values written as text parse, and the missing temperature and workers default to 0,
// which completes the Fast row.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, SettingsDerivedPresetTest,
    testing::Values(DerivedPresetCase{"CustomWithStandardValues",
                                      {{SettingsKeys::preset.key(), QStringLiteral("custom")},
                                       {SettingsKeys::hardwareMode.key(), QStringLiteral("efficiency")},
                                       {SettingsKeys::pauseSensitivity.key(), 0.6f},
                                       {SettingsKeys::filterArtifacts.key(), true},
                                       {SettingsKeys::temperature.key(), 0.0f},
                                       {SettingsKeys::retryAttempts.key(), 5},
                                       {SettingsKeys::parallelWorkers.key(), 0}},
                                      SettingsPreset::Standard},
                    DerivedPresetCase{"FastWithValuesOfNoRow",
                                      {{SettingsKeys::preset.key(), QStringLiteral("fast")},
                                       {SettingsKeys::hardwareMode.key(), QStringLiteral("performance")},
                                       {SettingsKeys::retryAttempts.key(), 7}},
                                      SettingsPreset::Custom},
                    DerivedPresetCase{"QualityAloneValuesMissing",
                                      {{SettingsKeys::preset.key(), QStringLiteral("quality")}},
                                      SettingsPreset::Standard},
                    DerivedPresetCase{"FastValuesStoredAsTextPresetMissing",
                                      {{SettingsKeys::hardwareMode.key(), QStringLiteral("performance")},
                                       {SettingsKeys::pauseSensitivity.key(), QStringLiteral("0.8")},
                                       {SettingsKeys::filterArtifacts.key(), QStringLiteral("false")},
                                       {SettingsKeys::retryAttempts.key(), QStringLiteral("2")}},
                                      SettingsPreset::Fast}),
    rowName<DerivedPresetCase>);

namespace {
// One bad stored value: keptDefault checks that the getter for `key` still returns its default
// after loading.
struct BadValueCase
{
    const char* name;
    QString key;
    QVariant stored;
    std::function<bool(const Settings&)> keptDefault;
};

void PrintTo(const BadValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsBadValueTest : public SettingsTest, public testing::WithParamInterface<BadValueCase>
{
};
} // namespace

TEST_P(SettingsBadValueTest, KeepsTheDefault)
{
    const BadValueCase& c = GetParam();
    storeAndRestart({{c.key, c.stored}});
    Settings settings;
    EXPECT_TRUE(c.keptDefault(settings));
    // The one bad value falls back and every other knob is at its default, so the derived preset
    // is Standard in every row.
    EXPECT_EQ(settings.preset(), SettingsPreset::Standard);
}

// Raw values match case-sensitively, so "PERFORMANCE" is rejected. NaN, text beyond float range
// (1e60 exceeds the float maximum) and lists are rejected for floats. Integers must be the whole
// text, with no fraction or trailing letters. A 20-digit number overflows qint64 and keeps the
// default rather than being clamped.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, SettingsBadValueTest,
    testing::Values(BadValueCase{"UnknownPreset", SettingsKeys::preset.key(), QStringLiteral("turbo"),
                                 [](auto& s) { return s.preset() == SettingsPreset::Standard; }},
                    BadValueCase{"UnknownHardwareMode", SettingsKeys::hardwareMode.key(),
                                 QStringLiteral("gpu"),
                                 [](auto& s) { return s.hardwareMode() == HardwareMode::Efficiency; }},
                    BadValueCase{"HardwareModeInUpperCase", SettingsKeys::hardwareMode.key(),
                                 QStringLiteral("PERFORMANCE"),
                                 [](auto& s) { return s.hardwareMode() == HardwareMode::Efficiency; }},
                    BadValueCase{"SensitivityNotANumber", SettingsKeys::pauseSensitivity.key(),
                                 QStringLiteral("abc"), [](auto& s) { return s.pauseSensitivity() == 0.6f; }},
                    BadValueCase{"SensitivityNan", SettingsKeys::pauseSensitivity.key(),
                                 QStringLiteral("nan"), [](auto& s) { return s.pauseSensitivity() == 0.6f; }},
                    BadValueCase{"SensitivityOutOfFloatRange", SettingsKeys::pauseSensitivity.key(),
                                 QStringLiteral("1e60"),
                                 [](auto& s) { return s.pauseSensitivity() == 0.6f; }},
                    BadValueCase{"SensitivityAList", SettingsKeys::pauseSensitivity.key(),
                                 QStringList{"1", "2"}, [](auto& s) { return s.pauseSensitivity() == 0.6f; }},
                    BadValueCase{"FilterNotABoolean", SettingsKeys::filterArtifacts.key(),
                                 QStringLiteral("abc"), [](auto& s) { return s.filterArtifacts(); }},
                    BadValueCase{"TemperatureNotANumber", SettingsKeys::temperature.key(),
                                 QStringLiteral("warm"), [](auto& s) { return s.temperature() == 0.0f; }},
                    BadValueCase{"RetriesWithAFraction", SettingsKeys::retryAttempts.key(),
                                 QStringLiteral("5.5"), [](auto& s) { return s.retryAttempts() == 5; }},
                    BadValueCase{"RetriesWithTrailingText", SettingsKeys::retryAttempts.key(),
                                 QStringLiteral("8x"), [](auto& s) { return s.retryAttempts() == 5; }},
                    BadValueCase{"WorkersTooLarge", SettingsKeys::parallelWorkers.key(),
                                 QStringLiteral("99999999999999999999"),
                                 [](auto& s) { return s.parallelWorkers() == 0; }},
                    BadValueCase{"DictionaryContextNotABoolean", SettingsKeys::dictionaryAsContext.key(),
                                 QStringLiteral("maybe"), [](auto& s) { return s.dictionaryAsContext(); }}),
    rowName<BadValueCase>);

namespace {
// A stored value for a JSON-valued entry that cannot be decoded into the expected shape.
struct UndecodableDataCase
{
    const char* name;
    QString key;
    QVariant stored;
};

void PrintTo(const UndecodableDataCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsUndecodableDataTest : public SettingsTest,
                                    public testing::WithParamInterface<UndecodableDataCase>
{
};
} // namespace

TEST_P(SettingsUndecodableDataTest, KeepsDefaultsAndIsKeptAside)
{
    const UndecodableDataCase& c = GetParam();
    storeAndRestart({{c.key, c.stored}});
    // Created before Settings, so the warning logged during loading is captured.
    LogCapture log;
    Settings settings;
    EXPECT_EQ(settings.hotkeyConfig(), HotkeyConfig::defaultConfig());
    EXPECT_TRUE(settings.dictionaryWords().isEmpty());

    SettingsFile::reloadForTests();
    // The rejected value is moved to the entry's key plus ".unreadable", unchanged, so the stored
    // value is not lost when the default overwrites the key.
    const QString aside = c.key + QStringLiteral(".unreadable");
    EXPECT_EQ(store().value(aside), c.stored) << aside.toStdString();
    // The log line names both the original key and the key it was set aside under.
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Einstellung ") + c.key +
                             QStringLiteral(" nicht lesbar - gesichert unter ") + aside));
    // The saves made while loading replaced the bad value with the default's JSON.
    const QByteArray expected = c.key == SettingsKeys::hotkeyConfig.key()
                                    ? QByteArray(R"({"keyCode":49,"modifiers":524288})")
                                    : QByteArray("[]");
    EXPECT_EQ(store().value(c.key).toByteArray(), expected);
}

// Rejected shapes: text that is not JSON, a keyCode given as a string, a bare number instead of
// data, a keyCode of 65536, a dictionary holding a number, and an object instead of an array.
INSTANTIATE_TEST_SUITE_P(
    StoredData, SettingsUndecodableDataTest,
    testing::Values(UndecodableDataCase{"HotkeyNotJson", SettingsKeys::hotkeyConfig.key(),
                                        QByteArray("{not json")},
                    UndecodableDataCase{"HotkeyKeyCodeAsText", SettingsKeys::hotkeyConfig.key(),
                                        QByteArray(R"({"keyCode":"49","modifiers":524288})")},
                    UndecodableDataCase{"HotkeyANumber", SettingsKeys::hotkeyConfig.key(), 17},
                    UndecodableDataCase{"HotkeyKeyCodeOutOfRange", SettingsKeys::hotkeyConfig.key(),
                                        QByteArray(R"({"keyCode":65536,"modifiers":524288})")},
                    UndecodableDataCase{"DictionaryWithANumber", SettingsKeys::dictionaryWords.key(),
                                        QByteArray(R"(["ok",3])")},
                    UndecodableDataCase{"DictionaryAnObject", SettingsKeys::dictionaryWords.key(),
                                        QByteArray(R"({"words":[]})")}),
    rowName<UndecodableDataCase>);

// Every setter saves even when the value is unchanged, but it signals only when the value actually
// differs.
TEST_F(SettingsTest, SignalsOnlyOnChangeButSavesOnEveryAssignment)
{
    Settings settings;
    // `assign` re-sets the current value and `assignOther` sets a different one. The cases share
    // one Settings and run in order, so each other value must differ from whatever earlier cases
    // left.
    const struct
    {
        const char* name;
        std::function<void()> assign;
        std::function<void()> assignOther;
        // A pointer to the signal member, which QSignalSpy accepts directly.
        void (Settings::*signal)();
    } cases[] = {
        {"hotkey", [&] { settings.setHotkeyConfig(HotkeyConfig::defaultConfig()); },
         [&] {
             settings.setHotkeyConfig({9, HotkeyConfig::altModifier});
         },
         &Settings::hotkeyConfigChanged},
        {"preset", [&] { settings.setPreset(settings.preset()); },
         [&] { settings.setPreset(SettingsPreset::Quality); }, &Settings::presetChanged},
        {"words", [&] { settings.setDictionaryWords(settings.dictionaryWords()); },
         [&] { settings.setDictionaryWords({QStringLiteral("a")}); }, &Settings::dictionaryWordsChanged},
        {"hardware", [&] { settings.setHardwareMode(settings.hardwareMode()); },
         [&] { settings.setHardwareMode(HardwareMode::Performance); }, &Settings::hardwareModeChanged},
        {"sensitivity", [&] { settings.setPauseSensitivity(settings.pauseSensitivity()); },
         [&] { settings.setPauseSensitivity(0.3f); }, &Settings::pauseSensitivityChanged},
        {"filter", [&] { settings.setFilterArtifacts(settings.filterArtifacts()); },
         [&] { settings.setFilterArtifacts(false); }, &Settings::filterArtifactsChanged},
        {"temperature", [&] { settings.setTemperature(settings.temperature()); },
         [&] { settings.setTemperature(0.5f); }, &Settings::temperatureChanged},
        {"retries", [&] { settings.setRetryAttempts(settings.retryAttempts()); },
         [&] { settings.setRetryAttempts(1); }, &Settings::retryAttemptsChanged},
        {"workers", [&] { settings.setParallelWorkers(settings.parallelWorkers()); },
         [&] { settings.setParallelWorkers(3); }, &Settings::parallelWorkersChanged},
    };
    for (const auto& c : cases) {
        QSignalSpy spy(&settings, c.signal);
        // Planting a foreign preset text first shows that the same-value assignment still saved:
        // the check expects it replaced by the current preset's raw value.
        store().setValue(SettingsKeys::preset.key(), QStringLiteral("planted"));
        c.assign();
        EXPECT_EQ(spy.count(), 0) << c.name;
        EXPECT_EQ(store().value(SettingsKeys::preset.key()).toString(), settings.preset().rawValue())
            << c.name;
        // The first call changes the value and signals once; the second sets the same value again,
        // so the count must stay at 1.
        c.assignOther();
        EXPECT_EQ(spy.count(), 1) << c.name;
        c.assignOther();
        EXPECT_EQ(spy.count(), 1) << c.name;
    }
    // NaN assigned again is no change either.
    settings.setPauseSensitivity(std::nanf(""));
    QSignalSpy spy(&settings, &Settings::pauseSensitivityChanged);
    // NaN == NaN is false, yet reassigning NaN must not count as a change.
    settings.setPauseSensitivity(std::nanf(""));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(SettingsTest, PauseSensitivityDescription)
{
    Settings settings;
    const struct
    {
        float value;
        const char* key;
    } cases[] = {
        {0.0f, "sensitivity.sensitive"}, {0.39f, "sensitivity.sensitive"},
        {0.4f, "sensitivity.balanced"},  {0.6f, "sensitivity.balanced"},
        {0.69f, "sensitivity.balanced"}, {0.7f, "sensitivity.relaxed"},
        {0.8f, "sensitivity.relaxed"},   {std::nanf(""), "sensitivity.relaxed"},
    };
    for (const auto& c : cases) {
        settings.setPauseSensitivity(c.value);
        // The key is a const char*, so EXPECT_STREQ compares text; EXPECT_EQ would compare
        // addresses.
        EXPECT_STREQ(settings.pauseSensitivityDescriptionKey(), c.key) << c.value;
        // Without a loaded translation the id itself is the text.
        EXPECT_EQ(settings.pauseSensitivityDescription(), QString::fromLatin1(c.key));
    }
}

TEST_F(SettingsTest, UnwritableSettingsFileIsReportedOnceAndNothingCrashes)
{
    UnwritableSettingsFolder unwritable;
    // ASSERT stops the test here if the folder could not be made unwritable, since the checks
    // below would be meaningless.
    ASSERT_TRUE(unwritable.isReady());

    LogCapture log;
    {
        // Construction writes all keys and setTemperature saves again, so several saves fail in
        // this scope.
        Settings settings;
        settings.setTemperature(0.3f);
        EXPECT_EQ(settings.preset(), SettingsPreset::Custom);
    }
    // Counts matching log lines: many failed saves must still produce exactly one report.
    EXPECT_EQ(log.lines().count(QStringLiteral("❌ Einstellungen: Speichern fehlgeschlagen")), 1);
}

TEST(SettingsEnums, TranslationKeysInOrder)
{
    QStringList presets;
    for (SettingsPreset preset : SettingsPreset::allCases())
        presets << preset.rawValue() + QLatin1Char('=') + QString::fromLatin1(preset.nameKey()) +
                       QLatin1Char('/') + QString::fromLatin1(preset.descriptionKey());
    // allCases() order is fast, standard, quality, custom; each preset's name and description keys
    // derive from its raw value.
    EXPECT_EQ(presets, (QStringList{"fast=preset.fast/preset.fast.desc",
                                    "standard=preset.standard/preset.standard.desc",
                                    "quality=preset.quality/preset.quality.desc",
                                    "custom=preset.custom/preset.custom.desc"}));
    QStringList modes;
    for (HardwareMode mode : HardwareMode::allCases())
        modes << mode.rawValue() + QLatin1Char('=') + QString::fromLatin1(mode.nameKey());
    EXPECT_EQ(modes, (QStringList{"efficiency=hardware.efficiency", "performance=hardware.performance"}));
}

// The plain entries of the settings object: typed, with the key table's default and range, and a
// change signal that fires only for a different value.
TEST_F(SettingsTest, PlainEntriesReadTheirDefaultsAndRangesAndSignalOnlyChanges)
{
    Settings settings;
    EXPECT_FALSE(settings.onboardingCompleted.value());
    EXPECT_TRUE(settings.showRecordingOverlay.value());
    // The last used model has no value in the store yet.
    EXPECT_FALSE(settings.lastUsedModel.stored());

    QSignalSpy changed(&settings.showRecordingOverlay, &SettingSignal::changed);
    // Setting the default again while nothing is stored is not a change.
    settings.showRecordingOverlay.set(true);
    EXPECT_EQ(changed.count(), 0) << "the default again is no change";
    settings.showRecordingOverlay.set(false);
    EXPECT_EQ(changed.count(), 1);
    SettingsFile::reloadForTests();
    // A fresh Settings after a reload reads false, so set() wrote to the store immediately.
    EXPECT_FALSE(Settings().showRecordingOverlay.value()) << "saved at once";
    // Resetting to the default signals a change and removes the key instead of storing the default
    // value.
    settings.showRecordingOverlay.reset();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(settings.showRecordingOverlay.value());
    EXPECT_FALSE(store().contains(SettingsKeys::showRecordingOverlay.key()));

    // A value that does not read is the default, kept aside; a number outside its range reads as
    // its nearest end.
    store().setValue(SettingsKeys::onboardingCompleted.key(), QStringLiteral("vielleicht"));
    // The existing object reads the planted text, rejects it and sets it aside, so the store is
    // consulted on read.
    EXPECT_FALSE(settings.onboardingCompleted.value());
    EXPECT_TRUE(store().contains(SettingsKeys::onboardingCompleted.key() + QStringLiteral(".unreadable")));
    // A standalone entry bound to the same key-table row as the workers knob. Unlike the 20-digit
    // overflow row above, 99 is a valid integer, so it is clamped to the row's maximum rather than
    // rejected.
    Setting<qint64> workers(SettingsKeys::parallelWorkers);
    store().setValue(SettingsKeys::parallelWorkers.key(), 99);
    EXPECT_EQ(workers.value(), SettingsKeys::parallelWorkers.maximum);

    // Model download dates: recorded per model, nothing for another.
    settings.recordModelDownloadDate(QStringLiteral("openai_whisper-base"));
    // The date lookup is truthy only for the model that was recorded.
    EXPECT_TRUE(settings.modelDownloadDate(QStringLiteral("openai_whisper-base")));
    EXPECT_FALSE(settings.modelDownloadDate(QStringLiteral("openai_whisper-tiny")));
}
