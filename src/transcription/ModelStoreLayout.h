#pragma once

#include <QString>

// Where the model store keeps its files below a download base: ModelStore::modelsDirectory() for
// Quillo (standard()), a folder of its own for a test or a tool. The one place that knows the
// layout; the store, the hub client, model import and the engine all ask it.
//
//   models/<owner>/<name>/<variant>/<weights file>            the weights ("ggml-base.bin")
//   models/<owner>/<name>/<variant>/AudioEncoder.mlmodelc     marker, written last: a variant
//                                                             counts as downloaded when it exists
//   models/<owner>/<name>/.cache/huggingface/download/<variant>/<weights file>.incomplete
//                                                             a download in progress
//   models/<owner>/<name>/.cache/huggingface/download/<variant>/<weights file>.json
//                                                             the version that download fetches
// where <owner>/<name> is the hub repository. Paths only: nothing here touches the disk.
class ModelStoreLayout
{
public:
    // An empty `repository` stands for ModelStore::repositoryId().
    explicit ModelStoreLayout(QString downloadBase, QString repository = QString());

    // Quillo's own store: ModelStore::modelsDirectory() (created on the way) and the default
    // repository.
    static ModelStoreLayout standard();

    static QString markerName(); // "AudioEncoder.mlmodelc"
    // The name of a catalogue variant's weights file ("ggml-base.bin"); empty for any other name.
    static QString weightsFileName(const QString& variant);

    const QString& downloadBase() const { return m_downloadBase; }
    const QString& repository() const { return m_repository; }

    QString repositoryDirectory() const;
    QString variantDirectory(const QString& variant) const;
    QString markerPath(const QString& variant) const;
    // Empty for a variant outside the catalogue, as are the two download paths below.
    QString weightsPath(const QString& variant) const;
    QString downloadMetadataDirectory(const QString& variant) const;
    QString partialDownloadPath(const QString& variant) const;
    QString downloadInfoPath(const QString& variant) const;

private:
    QString m_downloadBase;
    QString m_repository;
};
