/*
 * Maps each HardwareMode case to its stored string and its translation id through one constexpr
 * row table. Every conversion simply hands that table to the RawValueTable helpers.
 */
#include "settings/HardwareMode.h"

#include "settings/RawValueTable.h"

#include <QHashFunctions>

#include <array>

namespace {
struct ModeRow
{
    HardwareMode value;
    const char* raw;
    const char* nameKey;
};

constexpr std::array<ModeRow, 2> rows{{
    {HardwareMode::Efficiency, "efficiency", "hardware.efficiency"},
    {HardwareMode::Performance, "performance", "hardware.performance"},
}};
// The build fails if two rows share a case or a raw string, or if a raw string is empty, so
// fromRawValue can never be ambiguous.
static_assert(RawValueTable::hasDistinctRows(rows));
} // namespace

QList<HardwareMode> HardwareMode::allCases()
{
    return RawValueTable::allCases(rows);
}

std::optional<HardwareMode> HardwareMode::fromRawValue(QStringView rawValue)
{
    return RawValueTable::fromRawValue(rows, rawValue);
}

QString HardwareMode::rawValue() const
{
    return RawValueTable::rawValue(rows, *this);
}

const char* HardwareMode::nameKey() const
{
    return RawValueTable::rowOf(rows, *this).nameKey;
}

QString HardwareMode::displayName() const
{
    return qtTrId(nameKey());
}

size_t qHash(HardwareMode mode, size_t seed)
{
    return qHash(int(mode.value()), seed);
}
