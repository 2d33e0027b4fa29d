#include "transcription/ModelImport.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/UniqueFd.h"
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    {384, 4, 80, WhisperModel::Tiny},       {512, 6, 80, WhisperModel::Base},
    {768, 12, 80, WhisperModel::Small},     {1024, 24, 80, WhisperModel::Medium},
    {1280, 32, 128, WhisperModel::LargeV3}, {1280, 4, 128, WhisperModel::LargeV3Turbo},
};

Error writeError(const QString& reason)
{
    //% "The model file could not be copied: %1"
    return Error(Error::Kind::FileSystem, qtTrId("import.error.write").arg(reason), reason);
}

// Copies the whole file behind `fd` to `target`; an empty text, or the reason it failed.
QString copyFrom(int fd, const QString& target)
{
    QFile source;
    QFile copy(target);
    if (::lseek(fd, 0, SEEK_SET) != 0 || !source.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return copy.errorString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(block.data(), block.size());
        if (got < 0)
            return source.errorString();
        if (got == 0)
            break;
        if (copy.write(block.constData(), got) != got)
            return copy.errorString();
    }
    if (!copy.flush())
        return copy.errorString();
    return QString();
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
    // Opened once, without waiting on a named pipe, and checked and copied through the same
    // descriptor: what was checked is what gets copied.
    std::string loaderError;
    const UniqueFd sourceFd(
        ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::unique_ptr<whisper::Model> loaded;
    if (!sourceFd)
        loaderError = "cannot open model file: " + std::string(std::strerror(errno));
    else
        loaded = whisper::Model::loadOpened(sourceFd.get(), loaderError);
    if (!loaded) {
        Log::error(LogCategory::models(), QStringLiteral("❌ Modell-Import abgelehnt: ") + sourcePath +
                                              QStringLiteral(": ") + QString::fromStdString(loaderError));
        //% "This is not a usable Whisper model file: %1"
        return Error(Error::Kind::InvalidModelFile,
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
        return Error(Error::Kind::UnknownModelSize, qtTrId("import.error.unknownSize"), shape);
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

    struct stat sourceStatus = {};
    const qint64 needed = ::fstat(sourceFd.get(), &sourceStatus) == 0 ? qint64(sourceStatus.st_size) : 0;
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && needed > available) {
        //% "Not enough free disk space to import the model."
        return Error(Error::Kind::DiskFull, qtTrId("import.error.diskFull"),
                     QStringLiteral("%1 bytes needed, %2 available").arg(needed).arg(available));
    }

    // Copied beside the target and renamed over it, so an earlier copy (even one a running engine
    // maps) stays whole until the new one is.
    const QString part = target + QStringLiteral(".importing");
    QFile::remove(part);
    if (const QString reason = copyFrom(sourceFd.get(), part); !reason.isEmpty()) {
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
