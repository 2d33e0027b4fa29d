/*
 * Backs the import command. The file dialog opens in the Downloads folder with a .bin filter and
 * an all-files filter. The import copies the file on a worker thread and then makes the result
 * current. resultText gives the line shown afterwards.
 */
#include "ui/ModelImportAction.h"

#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include <QCoro/QCoroFuture>
#include <QFileDialog>
#include <QStandardPaths>
#include <QtConcurrent>

namespace ModelImportAction {

QString chooseFile(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, qtTrId("models.importTitle"),
                                        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                        qtTrId("models.importFilter") + QStringLiteral(" (*.bin);;") +
                                            qtTrId("models.importAllFiles") + QStringLiteral(" (*)"));
}

QCoro::Task<Result<WhisperModel>> run(QPointer<TranscriptionService> service, QString path)
{
    const QString base = ModelStore::modelsDirectory();
    QFuture<Result<WhisperModel>> importing =
        QtConcurrent::run([path, base] { return ModelImport::importFile(path, base); });
    // The worker copies path and base by value. Awaiting the future suspends the coroutine without
    // blocking the main thread.
    const Result<WhisperModel> result = co_await importing;
    // The import's own result is returned unchanged when the import failed or the service is gone.
    // The switch's Result is not inspected, so a failed load still resolves as a successful
    // import.
    if (!service || !result)
        co_return result;
    service->refreshCache();
    QCoro::Task<Result<>> switching = service->switchModel(result.value().rawValue());
    co_await switching;
    co_return result;
}

QString resultText(const Result<WhisperModel>& result)
{
    if (result)
        return qtTrId("models.imported").arg(result.value().displayName());
    return result.error().userText();
}

} // namespace ModelImportAction
