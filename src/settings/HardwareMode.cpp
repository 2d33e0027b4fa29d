#include "settings/HardwareMode.h"

#include <QHashFunctions>

QList<HardwareMode> HardwareMode::allCases()
{
    return {efficiency, performance};
}

std::optional<HardwareMode> HardwareMode::fromRawValue(QStringView rawValue)
{
    for (HardwareMode mode : allCases()) {
        if (rawValue == mode.rawValue())
            return mode;
    }
    return std::nullopt;
}

QString HardwareMode::rawValue() const
{
    return m_value == performance ? QStringLiteral("performance") : QStringLiteral("efficiency");
}

const char* HardwareMode::nameKey() const
{
    return m_value == performance ? "hardware.performance" : "hardware.efficiency";
}

QString HardwareMode::displayName() const
{
    return qtTrId(nameKey());
}

size_t qHash(HardwareMode mode, size_t seed)
{
    return qHash(int(mode.value()), seed);
}
