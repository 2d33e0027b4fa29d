// The stored forms of every enumeration kept by raw value: the exact strings, their order, and that
// only those strings read back.
#include "settings/RawValueTable.h"
#include "settings/HardwareMode.h"
#include "settings/SettingsPreset.h"
#include "transcription/InputLanguage.h"
#include "transcription/WhisperModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Lets one parameterized test cover enumerations with different interfaces. Class-style ones offer
// allCases, fromRawValue and a rawValue member; InputLanguage uses free functions in
// InputLanguages. Both are adapted to the same two callbacks.
struct Enumeration
{
    const char* name;
    // The exact strings a settings file holds, in the order allCases() must give them.
    QStringList storedValues;
    // Every case's raw value, in the order of allCases().
    std::function<QStringList()> rawValues;
    // The raw value of the case read from `raw`, or nothing.
    std::function<std::optional<QString>(const QString&)> reread;
};

// Builds the callbacks for any Case type with a static allCases(), a static fromRawValue()
// returning an optional, and a member rawValue().
template <typename Case> Enumeration classEnumeration(const char* name, QStringList storedValues)
{
    return {name, storedValues,
            [] {
                QStringList raw;
                for (Case value : Case::allCases())
                    raw << value.rawValue();
                return raw;
            },
            [](const QString& raw) -> std::optional<QString> {
                // Turns the case read back into its raw value again, so the test compares strings
                // and needs no equality operator on Case.
                if (const auto value = Case::fromRawValue(raw))
                    return value->rawValue();
                return std::nullopt;
            }};
}

Enumeration inputLanguages()
{
    return {"InputLanguage",
            {"auto", "de", "en", "fr", "es", "it", "pt", "nl", "pl", "ru", "ja", "zh"},
            [] {
                QStringList raw;
                for (InputLanguage language : InputLanguages::allCases())
                    raw << InputLanguages::rawValue(language);
                return raw;
            },
            [](const QString& raw) -> std::optional<QString> {
                if (const auto language = InputLanguages::fromRawValue(raw))
                    return InputLanguages::rawValue(*language);
                return std::nullopt;
            }};
}

class RawValues : public testing::TestWithParam<Enumeration>
{
};

TEST_P(RawValues, StoredValuesInOrderReadBackExactlyAndNothingElseDoes)
{
    const Enumeration& e = GetParam();
    // Checks both the exact strings and their order against allCases().
    EXPECT_EQ(e.rawValues(), e.storedValues);
    for (const QString& stored : e.storedValues) {
        EXPECT_EQ(e.reread(stored), stored);
        // Near misses must fail: upper case, a space on either side, and the last character
        // dropped. So matching is exact and case-sensitive.
        for (const QString& near : {stored.toUpper(), stored + QLatin1Char(' '), QLatin1Char(' ') + stored,
                                    stored.left(stored.size() - 1)})
            EXPECT_EQ(e.reread(near), std::nullopt) << '"' << near.toStdString() << '"';
    }
    // Values that are themselves stored for this enumeration are skipped, since they must read
    // back.
    for (const char* unknown : {"", "unknown", "openai_whisper-large", "performance ", "AUTO", "0"})
        if (!e.storedValues.contains(QLatin1String(unknown))) {
            EXPECT_EQ(e.reread(QLatin1String(unknown)), std::nullopt) << unknown;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Enumerations, RawValues,
    testing::Values(
        classEnumeration<WhisperModel>("WhisperModel",
                                       {"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small",
                                        "openai_whisper-medium", "openai_whisper-large-v3",
                                        "openai_whisper-large-v3-turbo"}),
        classEnumeration<SettingsPreset>("SettingsPreset", {"fast", "standard", "quality", "custom"}),
        classEnumeration<HardwareMode>("HardwareMode", {"efficiency", "performance"}), inputLanguages()),
    [](const testing::TestParamInfo<Enumeration>& info) { return std::string(info.param.name); });

// A table that repeats a raw value or a case, or leaves one empty, is refused at compile time.
struct Row
{
    // Any row type with value and raw members works with hasDistinctRows; this one exists only for
    // the compile-time checks below.
    int value;
    const char* raw;
};
static_assert(RawValueTable::hasDistinctRows(std::array<Row, 2>{{{0, "a"}, {1, "b"}}}));
// The same raw string for two values is refused.
static_assert(!RawValueTable::hasDistinctRows(std::array<Row, 2>{{{0, "a"}, {1, "a"}}}));
// The same value twice is refused, even with different strings.
static_assert(!RawValueTable::hasDistinctRows(std::array<Row, 2>{{{0, "a"}, {0, "b"}}}));
// An empty raw string is refused.
static_assert(!RawValueTable::hasDistinctRows(std::array<Row, 1>{{{0, ""}}}));

} // namespace
