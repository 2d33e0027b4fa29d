#include "transcription/WhisperModel.h"

#include <QHashFunctions>

namespace {
struct ModelRow
{
    const char* rawValue;
    const char* hubFileName;
    const char* nameKey;
    const char* descriptionKey;
};

// Indexed by WhisperModel::Value. The large model's keys use the plain word "large".
constexpr ModelRow rows[] = {
    {"openai_whisper-tiny", "ggml-tiny.bin", "model.tiny.name", "model.tiny.desc"},
    {"openai_whisper-base", "ggml-base.bin", "model.base.name", "model.base.desc"},
    {"openai_whisper-small", "ggml-small.bin", "model.small.name", "model.small.desc"},
    {"openai_whisper-medium", "ggml-medium.bin", "model.medium.name", "model.medium.desc"},
    {"openai_whisper-large-v3", "ggml-large-v3.bin", "model.large.name", "model.large.desc"},
    {"openai_whisper-large-v3-turbo", "ggml-large-v3-turbo.bin", "model.turbo.name", "model.turbo.desc"},
};
} // namespace

QList<WhisperModel> WhisperModel::allCases()
{
    return {tiny, base, small, medium, largeV3, largeV3Turbo};
}

std::optional<WhisperModel> WhisperModel::fromRawValue(QStringView rawValue)
{
    for (WhisperModel model : allCases()) {
        if (rawValue == QLatin1String(rows[model.m_value].rawValue))
            return model;
    }
    return std::nullopt;
}

QString WhisperModel::rawValue() const
{
    return QString::fromLatin1(rows[m_value].rawValue);
}

QString WhisperModel::hubFileName() const
{
    return QString::fromLatin1(rows[m_value].hubFileName);
}

const char* WhisperModel::nameKey() const
{
    return rows[m_value].nameKey;
}

const char* WhisperModel::descriptionKey() const
{
    return rows[m_value].descriptionKey;
}

QString WhisperModel::displayName() const
{
    return qtTrId(nameKey());
}

QString WhisperModel::descriptionText() const
{
    return qtTrId(descriptionKey());
}

size_t qHash(WhisperModel model, size_t seed)
{
    return qHash(model.rawValue(), seed);
}
