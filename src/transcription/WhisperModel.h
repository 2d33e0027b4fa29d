#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One of the Whisper model sizes the user can choose. Its raw value is the variant name
// ("openai_whisper-base"), which identifies the model everywhere: in the settings
// (SettingsKeys::lastUsedModel), on disk (the variant folder of the model store) and towards the
// speech engine. Equality and hashing follow the raw value.
class WhisperModel
{
public:
    enum Value
    {
        Tiny,
        Base,
        Small,
        Medium,
        LargeV3,
        LargeV3Turbo
    };

    constexpr WhisperModel() = default; // tiny, the fallback variant
    constexpr WhisperModel(Value value) : m_value(value) {}

    // All models in the order the model list shows them: tiny, base, small, medium, largeV3,
    // largeV3Turbo.
    static QList<WhisperModel> allCases();

    // The model whose raw value is `rawValue` exactly, or nothing.
    static std::optional<WhisperModel> fromRawValue(QStringView rawValue);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;

    // The variant's weights file in the hub repository ("ggml-base.bin").
    QString hubFileName() const;

    // Translation ids ("model.tiny.name", "model.large.desc", ...) and their localized texts.
    const char* nameKey() const;
    const char* descriptionKey() const;
    QString displayName() const;
    QString descriptionText() const;

    friend constexpr bool operator==(WhisperModel a, WhisperModel b) { return a.m_value == b.m_value; }

private:
    Value m_value = Tiny;
};

size_t qHash(WhisperModel model, size_t seed = 0);
