/*
 * Builds each store path by joining strings, one on top of another: the repository folder from the
 * download base and repository, then the variant folder, then its marker or weights file. The
 * download bookkeeping hangs off the repository folder instead.
 */
#include "transcription/ModelStoreLayout.h"

#include "transcription/ModelStore.h"
#include "transcription/WhisperModel.h"

ModelStoreLayout::ModelStoreLayout(QString downloadBase, QString repository)
    : m_downloadBase(std::move(downloadBase)),
      m_repository(repository.isEmpty() ? ModelStore::repositoryId() : std::move(repository))
{
}

ModelStoreLayout ModelStoreLayout::standard()
{
    return ModelStoreLayout(ModelStore::modelsDirectory());
}

QString ModelStoreLayout::markerName()
{
    return QStringLiteral("AudioEncoder.mlmodelc");
}

QString ModelStoreLayout::weightsFileName(const QString& variant)
{
    // A name outside the catalogue gives no model and so an empty file name, which weightsPath and
    // both download paths pass on as an empty path.
    const std::optional<WhisperModel> model = WhisperModel::fromRawValue(variant);
    return model ? model->hubFileName() : QString();
}

QString ModelStoreLayout::repositoryDirectory() const
{
    // With base "/d" and the default repository this is "/d/models/ggerganov/whisper.cpp".
    return m_downloadBase + QStringLiteral("/models/") + m_repository;
}

QString ModelStoreLayout::variantDirectory(const QString& variant) const
{
    return repositoryDirectory() + QLatin1Char('/') + variant;
}

QString ModelStoreLayout::markerPath(const QString& variant) const
{
    return variantDirectory(variant) + QLatin1Char('/') + markerName();
}

QString ModelStoreLayout::weightsPath(const QString& variant) const
{
    const QString fileName = weightsFileName(variant);
    return fileName.isEmpty() ? QString() : variantDirectory(variant) + QLatin1Char('/') + fileName;
}

QString ModelStoreLayout::downloadMetadataDirectory(const QString& variant) const
{
    // The bookkeeping sits in a hidden ".cache" folder beside the variant folders, so listings
    // that skip hidden names never take it for a variant.
    return repositoryDirectory() + QStringLiteral("/.cache/huggingface/download/") + variant;
}

QString ModelStoreLayout::partialDownloadPath(const QString& variant) const
{
    const QString fileName = weightsFileName(variant);
    return fileName.isEmpty() ? QString()
                              : downloadMetadataDirectory(variant) + QLatin1Char('/') + fileName +
                                    QStringLiteral(".incomplete");
}

QString ModelStoreLayout::downloadInfoPath(const QString& variant) const
{
    const QString fileName = weightsFileName(variant);
    return fileName.isEmpty()
               ? QString()
               : downloadMetadataDirectory(variant) + QLatin1Char('/') + fileName + QStringLiteral(".json");
}
