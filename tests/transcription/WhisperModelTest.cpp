/*
 * Pins the model catalogue. allCases yields six models in list order, each with its raw id and
 * name and description keys, and a default-constructed model is tiny. Models compare and hash by
 * case, so a QSet holds each case at most once.
 */
#include "transcription/WhisperModel.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(WhisperModel, CatalogueInListOrderWithItsKeys)
{
    QStringList rows;
    for (WhisperModel model : WhisperModel::allCases())
        rows << model.rawValue() + QLatin1Char(' ') + QString::fromLatin1(model.nameKey()) +
                    QLatin1Char(' ') + QString::fromLatin1(model.descriptionKey());
    EXPECT_EQ(rows, (QStringList{
                        "openai_whisper-tiny model.tiny.name model.tiny.desc",
                        "openai_whisper-base model.base.name model.base.desc",
                        "openai_whisper-small model.small.name model.small.desc",
                        "openai_whisper-medium model.medium.name model.medium.desc",
                        "openai_whisper-large-v3 model.large.name model.large.desc",
                        "openai_whisper-large-v3-turbo model.turbo.name model.turbo.desc",
                    }));
    // Without a loaded translation the id itself is the text.
    EXPECT_EQ(WhisperModel(WhisperModel::LargeV3).displayName(), QStringLiteral("model.large.name"));
    EXPECT_EQ(WhisperModel().rawValue(), QStringLiteral("openai_whisper-tiny"));
}

TEST(WhisperModel, EqualAndHashedByCase)
{
    QSet<WhisperModel> set;
    for (WhisperModel model : WhisperModel::allCases())
        set.insert(model);
    // Adding Base a second time leaves the size at 6, so equal cases hash alike.
    set.insert(WhisperModel::Base);
    EXPECT_EQ(set.size(), 6);
    EXPECT_NE(WhisperModel(WhisperModel::Small), WhisperModel(WhisperModel::Medium));
}
