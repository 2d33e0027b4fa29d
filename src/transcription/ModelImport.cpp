#include "transcription/ModelImport.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "transcription/ModelStoreLayout.h"
#include "transcription/WhisperModel.h"
#include "whisper/Model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Shape
{
    int audioState;
    int textLayers;
    int mels;
    WhisperModel model;
};

// The encoder width, the number of decoder layers and the mel bands tell the sizes apart.
constexpr Shape kShapes[] = {
    {384, 4, 80, WhisperModel::tiny},       {512, 6, 80, WhisperModel::base},
    {768, 12, 80, WhisperModel::small},     {1024, 24, 80, WhisperModel::medium},
    {1280, 32, 128, WhisperModel::largeV3}, {1280, 4, 128, WhisperModel::largeV3Turbo},
};

Error writeError(const QString& reason)
{
    //% "The model file could not be copied: %1"
    return Error(Error::Kind::fileSystem, qtTrId("import.error.write").arg(reason), reason);
}

} // namespace

namespace ModelImport {

std::optional<WhisperModel> matchingModel(const whisper::Hparams& hparams)
{
    for (const Shape& shape : kShapes) {
        if (hparams.n_audio_state == shape.audioState && hparams.n_text_layer == shape.textLayers &&
            hparams.n_mels == shape.mels)
            return shape.model;
    }
    return std::nullopt;
}

Result<WhisperModel> importFile(const QString& sourcePath, const QString& downloadBase)
{
    std::string loaderError;
    std::unique_ptr<whisper::Model> loaded =
        whisper::Model::load(QFile::encodeName(sourcePath).toStdString(), loaderError);
    if (!loaded) {
        Log::error(LogCategory::models(), QStringLiteral("❌ Modell-Import abgelehnt: ") + sourcePath +
                                              QStringLiteral(": ") + QString::fromStdString(loaderError));
        //% "This is not a usable Whisper model file: %1"
        return Error(Error::Kind::invalidModelFile,
                     qtTrId("import.error.invalid").arg(QString::fromStdString(loaderError)),
                     QString::fromStdString(loaderError));
    }
    const whisper::Hparams hparams = loaded->hparams();
    loaded.reset();
    const std::optional<WhisperModel> model = matchingModel(hparams);
    if (!model) {
        const QString shape = QStringLiteral("%1, %2 Schichten, %3 Mel")
                                  .arg(hparams.n_audio_state)
                                  .arg(hparams.n_text_layer)
                                  .arg(hparams.n_mels);
        Log::error(LogCategory::models(),
                   QStringLiteral("❌ Modell-Import abgelehnt: unbekannte Größe (%1)").arg(shape));
        //% "The file is a Whisper model, but not one of the sizes Quillo offers."
        return Error(Error::Kind::unknownModelSize, qtTrId("import.error.unknownSize"), shape);
    }

    const QString variant = model->rawValue();
    const ModelStoreLayout layout(downloadBase);
    const QString folder = layout.variantDirectory(variant);
    const QString target = layout.weightsPath(variant);
    const QString marker = layout.markerPath(variant);
    if (!QDir().mkpath(folder))
        return writeError(QString::fromLocal8Bit(std::strerror(errno)));
    if (QFileInfo(sourcePath).canonicalFilePath() == QFileInfo(target).canonicalFilePath() &&
        QFileInfo::exists(marker))
        return *model;

    const qint64 needed = QFileInfo(sourcePath).size();
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && needed > available) {
        //% "Not enough free disk space to import the model."
        return Error(Error::Kind::diskFull, qtTrId("import.error.diskFull"),
                     QStringLiteral("%1 bytes needed, %2 available").arg(needed).arg(available));
    }

    // Copied beside the target and renamed over it, so an earlier copy (even one a running engine
    // maps) stays whole until the new one is.
    const QString part = target + QStringLiteral(".importing");
    QFile::remove(part);
    QFile source(sourcePath);
    if (!source.copy(part)) {
        const QString reason = source.errorString();
        QFile::remove(part);
        return writeError(reason);
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return writeError(reason);
    }
    QSaveFile markerFile(marker);
    if (!markerFile.open(QIODevice::WriteOnly) ||
        markerFile.write(QStringLiteral("%1 imported from %2\n")
                             .arg(QFileInfo(target).fileName(), QFileInfo(sourcePath).fileName())
                             .toUtf8()) < 0 ||
        !markerFile.commit())
        return writeError(markerFile.errorString());
    Log::info(LogCategory::models(),
              QStringLiteral("📥 Modell importiert: ") + variant + QStringLiteral(" aus ") + sourcePath);
    return *model;
}

} // namespace ModelImport
