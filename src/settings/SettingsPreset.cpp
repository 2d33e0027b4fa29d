/*
 * Ties each SettingsPreset case to its stored raw text and its two translation ids through one
 * constant table. Parsing, the raw value, the case list and the key lookups all hand that table to
 * RawValueTable helpers. The display texts are the qtTrId lookups of those ids. qHash hashes the
 * enum's integer value, which matches operator== comparing only that value.
 */
#include "settings/SettingsPreset.h"

#include "settings/RawValueTable.h"

#include <QHashFunctions>

#include <array>

namespace {
struct PresetRow
{
    SettingsPreset value;
    const char* raw;
    const char* nameKey;
    const char* descriptionKey;
};

constexpr std::array<PresetRow, 4> rows{{
    {SettingsPreset::Fast, "fast", "preset.fast", "preset.fast.desc"},
    {SettingsPreset::Standard, "standard", "preset.standard", "preset.standard.desc"},
    {SettingsPreset::Quality, "quality", "preset.quality", "preset.quality.desc"},
    {SettingsPreset::Custom, "custom", "preset.custom", "preset.custom.desc"},
}};
// Compile-time check of the table with RawValueTable::hasDistinctRows, so a bad edit to the rows
// fails the build.
static_assert(RawValueTable::hasDistinctRows(rows));
} // namespace

QList<SettingsPreset> SettingsPreset::allCases()
{
    return RawValueTable::allCases(rows);
}

std::optional<SettingsPreset> SettingsPreset::fromRawValue(QStringView rawValue)
{
    return RawValueTable::fromRawValue(rows, rawValue);
}

QString SettingsPreset::rawValue() const
{
    return RawValueTable::rawValue(rows, *this);
}

const char* SettingsPreset::nameKey() const
{
    return RawValueTable::rowOf(rows, *this).nameKey;
}

const char* SettingsPreset::descriptionKey() const
{
    return RawValueTable::rowOf(rows, *this).descriptionKey;
}

QString SettingsPreset::displayName() const
{
    return qtTrId(nameKey());
}

QString SettingsPreset::descriptionText() const
{
    return qtTrId(descriptionKey());
}

size_t qHash(SettingsPreset preset, size_t seed)
{
    return qHash(int(preset.value()), seed);
}
