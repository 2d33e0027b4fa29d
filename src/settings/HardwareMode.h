#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// How much of the machine the speech engine may use: `efficiency` runs it on half of the cores
// (at least one), `performance` on all of them. Stored as its raw value ("efficiency",
// "performance").
class HardwareMode
{
public:
    enum Value
    {
        Efficiency,
        Performance
    };

    constexpr HardwareMode() = default; // efficiency
    constexpr HardwareMode(Value value) : m_value(value) {}

    static QList<HardwareMode> allCases();
    static std::optional<HardwareMode> fromRawValue(QStringView rawValue);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;

    // Translation id ("hardware.efficiency", "hardware.performance") and its localized text.
    const char* nameKey() const;
    QString displayName() const;

    friend constexpr bool operator==(HardwareMode a, HardwareMode b) { return a.m_value == b.m_value; }

private:
    Value m_value = Efficiency;
};

size_t qHash(HardwareMode mode, size_t seed = 0);
