#pragma once

#include "transcription/ModelImport.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class QWidget;
class TranscriptionService;

// "Import a model file…" as the model list and the onboarding offer it. Main thread.
namespace ModelImportAction {

// Asks the user for a model file; empty when the dialog was cancelled.
QString chooseFile(QWidget* parent);

// Imports the file into the service's model store on a worker thread; on success refreshes the
// cached list and makes the imported model current (loading it). Resolves to the import's result.
QCoro::Task<Result<WhisperModel>> run(QPointer<TranscriptionService> service, QString path);

// The line the views show for a finished import.
QString resultText(const Result<WhisperModel>& result);

} // namespace ModelImportAction
