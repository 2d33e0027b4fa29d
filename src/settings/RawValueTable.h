#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The stored form of a closed set of cases: a constexpr array of rows, each naming a case (`value`)
// and the exact string that stands for it in the settings and on disk (`raw`). A row may carry
// further columns of its own. The array's order is the order of allCases(); every case appears
// once, and no two rows share a raw value (checked at compile time with hasDistinctRows()).
// Raw values compare exactly: no folding of case or white space.
namespace RawValueTable {

template <typename Row> using CaseOf = decltype(Row::value);

template <typename Row, std::size_t N> constexpr bool hasDistinctRows(const std::array<Row, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (std::string_view(rows[i].raw).empty())
            return false;
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].value == rows[j].value ||
                std::string_view(rows[i].raw) == std::string_view(rows[j].raw))
                return false;
        }
    }
    return true;
}

// The row of `value`; the first row for a value the table does not list.
template <typename Row, std::size_t N>
constexpr const Row& rowOf(const std::array<Row, N>& rows, CaseOf<Row> value)
{
    static_assert(N > 0);
    for (const Row& row : rows) {
        if (row.value == value)
            return row;
    }
    return rows.front();
}

template <typename Row, std::size_t N> QString rawValue(const std::array<Row, N>& rows, CaseOf<Row> value)
{
    return QString::fromLatin1(rowOf(rows, value).raw);
}

// The case whose raw value is exactly `raw`, or nothing.
template <typename Row, std::size_t N>
std::optional<CaseOf<Row>> fromRawValue(const std::array<Row, N>& rows, QStringView raw)
{
    for (const Row& row : rows) {
        if (raw == QLatin1String(row.raw))
            return row.value;
    }
    return std::nullopt;
}

template <typename Row, std::size_t N> QList<CaseOf<Row>> allCases(const std::array<Row, N>& rows)
{
    QList<CaseOf<Row>> cases;
    cases.reserve(qsizetype(N));
    for (const Row& row : rows)
        cases.append(row.value);
    return cases;
}

} // namespace RawValueTable
