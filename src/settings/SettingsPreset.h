#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// A named set of recognition values, or `custom` when the values match none. The declaration
// order is the order in which presets are tried when the selection is re-derived, and the order
// of the preset buttons. Stored as its raw value ("fast", "standard", "quality", "custom").
class SettingsPreset
{
public:
    enum Value
    {
        Fast,
        Standard,
        Quality,
        Custom
    };

    constexpr SettingsPreset() = default; // standard
    constexpr SettingsPreset(Value value) : m_value(value) {}

    static QList<SettingsPreset> allCases();
    static std::optional<SettingsPreset> fromRawValue(QStringView rawValue);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;

    // Translation ids ("preset.fast", "preset.fast.desc") and their localized texts.
    const char* nameKey() const;
    const char* descriptionKey() const;
    QString displayName() const;
    QString descriptionText() const;

    friend constexpr bool operator==(SettingsPreset a, SettingsPreset b) { return a.m_value == b.m_value; }

private:
    Value m_value = Standard;
};

size_t qHash(SettingsPreset preset, size_t seed = 0);
