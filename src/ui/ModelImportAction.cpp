#include "ui/ModelImportAction.h"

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

QCoro::Task<ModelImport::Result> run(QPointer<TranscriptionService> service, QString path)
{
    const QString base = TranscriptionService::modelsDirectory();
    QFuture<ModelImport::Result> importing =
        QtConcurrent::run([path, base] { return ModelImport::importFile(path, base); });
    const ModelImport::Result result = co_await importing;
    if (!service || !result.model)
        co_return result;
    service->refreshCache();
    QCoro::Task<std::optional<TranscriptionError>> switching = service->switchModel(result.model->rawValue());
    co_await switching;
    co_return result;
}

QString resultText(const ModelImport::Result& result)
{
    if (result.model)
        return qtTrId("models.imported").arg(result.model->displayName());
    return result.error;
}

} // namespace ModelImportAction
