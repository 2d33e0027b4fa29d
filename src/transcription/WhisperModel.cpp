/*
 * Describes every WhisperModel value through one constexpr table: its raw variant name, its hub
 * weights file and its translation ids. Every lookup goes through the RawValueTable helpers on
 * that table. Localized texts come from qtTrId with the row's keys.
 */
#include "transcription/WhisperModel.h"

#include "settings/RawValueTable.h"

#include <QHashFunctions>

#include <array>

namespace {
// One row per enum value. The strings are string literals with static storage, so the returned
// pointers stay valid.
struct ModelRow
{
    WhisperModel value;
    const char* raw;
    const char* hubFileName;
    const char* nameKey;
    const char* descriptionKey;
};

// The large model's keys use the plain word "large".
constexpr std::array<ModelRow, 6> rows{{
    {WhisperModel::Tiny, "openai_whisper-tiny", "ggml-tiny.bin", "model.tiny.name", "model.tiny.desc"},
    {WhisperModel::Base, "openai_whisper-base", "ggml-base.bin", "model.base.name", "model.base.desc"},
    {WhisperModel::Small, "openai_whisper-small", "ggml-small.bin", "model.small.name", "model.small.desc"},
    {WhisperModel::Medium, "openai_whisper-medium", "ggml-medium.bin", "model.medium.name",
     "model.medium.desc"},
    {WhisperModel::LargeV3, "openai_whisper-large-v3", "ggml-large-v3.bin", "model.large.name",
     "model.large.desc"},
    {WhisperModel::LargeV3Turbo, "openai_whisper-large-v3-turbo", "ggml-large-v3-turbo.bin",
     "model.turbo.name", "model.turbo.desc"},
}};
// The table is checked at compile time with RawValueTable::hasDistinctRows, so a bad edit of the
// rows fails the build.
static_assert(RawValueTable::hasDistinctRows(rows));
} // namespace

// The list follows the row order of the table.
QList<WhisperModel> WhisperModel::allCases()
{
    return RawValueTable::allCases(rows);
}

std::optional<WhisperModel> WhisperModel::fromRawValue(QStringView rawValue)
{
    return RawValueTable::fromRawValue(rows, rawValue);
}

QString WhisperModel::rawValue() const
{
    return RawValueTable::rawValue(rows, m_value);
}

QString WhisperModel::hubFileName() const
{
    return QString::fromLatin1(RawValueTable::rowOf(rows, m_value).hubFileName);
}

const char* WhisperModel::nameKey() const
{
    return RawValueTable::rowOf(rows, m_value).nameKey;
}

const char* WhisperModel::descriptionKey() const
{
    return RawValueTable::rowOf(rows, m_value).descriptionKey;
}

QString WhisperModel::displayName() const
{
    return qtTrId(nameKey());
}

QString WhisperModel::descriptionText() const
{
    return qtTrId(descriptionKey());
}

// Equal models share one row and so one raw value, which keeps this hash consistent with
// operator==.
size_t qHash(WhisperModel model, size_t seed)
{
    return qHash(model.rawValue(), seed);
}
