#include "settings/SettingsPreset.h"

#include <QHashFunctions>

namespace {
struct PresetRow
{
    const char* rawValue;
    const char* nameKey;
    const char* descriptionKey;
};

constexpr PresetRow rows[] = {
    {"fast", "preset.fast", "preset.fast.desc"},
    {"standard", "preset.standard", "preset.standard.desc"},
    {"quality", "preset.quality", "preset.quality.desc"},
    {"custom", "preset.custom", "preset.custom.desc"},
};
} // namespace

QList<SettingsPreset> SettingsPreset::allCases()
{
    return {fast, standard, quality, custom};
}

std::optional<SettingsPreset> SettingsPreset::fromRawValue(QStringView rawValue)
{
    for (SettingsPreset preset : allCases()) {
        if (rawValue == QLatin1String(rows[preset.m_value].rawValue))
            return preset;
    }
    return std::nullopt;
}

QString SettingsPreset::rawValue() const
{
    return QString::fromLatin1(rows[m_value].rawValue);
}

const char* SettingsPreset::nameKey() const
{
    return rows[m_value].nameKey;
}

const char* SettingsPreset::descriptionKey() const
{
    return rows[m_value].descriptionKey;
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
