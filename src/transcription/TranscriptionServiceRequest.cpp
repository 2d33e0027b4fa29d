// The transcription request of the TranscriptionService: one recording in, cleaned text out.
#include "settings/Settings.h"
#include "transcription/TranscriptionService.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "transcription/ModelStore.h"
#include "transcription/TextCleanup.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

namespace {

// Returned whenever a request's own cancellation flag is found set, either before the engine
// starts or after it ends with an error.
Error cancelledError()
{
    //: The transcription was stopped by the user (or by quitting) before it ended.
    return Error(Error::Kind::Cancelled, qtTrId("engine.error.cancelled"),
                 QStringLiteral("transcription cancelled"));
}

// Covers two cases: the service was destroyed during the model load, or the load ended without
// leaving an engine to use.
Error noEngine()
{
    return Error(Error::Kind::SpeechEngineNotInitialized, qtTrId("error.speechEngineNotInitialized"),
                 QStringLiteral("no speech engine after loading the model"));
}

} // namespace

// Registers a fresh cancellation flag, loads the last used model when no engine exists, checks the
// file, runs the engine, then joins and cleans the segment texts. Each exit path unregisters the
// flag through the scope guard.
QCoro::Task<Result<QString>> TranscriptionService::transcribeFile(QString path)
{
    Log::info(LogCategory::transcription(), LogLine::transcriptionStarts + QFileInfo(path).fileName());
    QPointer<TranscriptionService> self(this);
    // Each request has its own flag, so cancelTranscriptions reaches only the requests registered
    // at that moment, and later requests start uncancelled.
    const auto cancel = std::make_shared<CancellationFlag>(false);
    m_runningTranscriptions.append(cancel);
    // Leaves the list however this request ends; the service may be gone by then.
    const auto unregister = qScopeGuard([self, cancel] {
        if (self)
            self->m_runningTranscriptions.removeOne(cancel);
    });

    if (!m_speechEngine) {
        // Uses the stored last used model, or the tiny variant when none was ever stored.
        const QString name = m_settings->lastUsedModel.stored().value_or(defaultModelName);
        // Awaited tasks are named: GCC 12 mishandles some temporaries inside co_await expressions.
        QCoro::Task<Result<>> load = loadModel(name);
        const Result<> loaded = co_await load;
        if (!self)
            co_return noEngine();
        // Only ModelNotLoaded is passed on unchanged. ModelLoadRunning and Cancelled fall through
        // to the engine check below.
        if (!loaded && loaded.error().kind() == Error::Kind::ModelNotLoaded)
            co_return loaded.error();
        // Another load running or a cancelled one leave no engine to use.
        if (!m_speechEngine)
            co_return noEngine();
    }

    // This check comes after the load, so a missing file is reported only once the model step has
    // finished.
    if (!QFileInfo::exists(path)) {
        Log::error(LogCategory::transcription(), LogLine::audioFileMissing + path);
        co_return Error(Error::Kind::InvalidAudioFile, qtTrId("error.invalidAudioFile"),
                        QStringLiteral("audio file %1 not found").arg(path));
    }
    Log::info(LogCategory::transcription(), LogLine::audioFileFound + path);

    // Catches a cancel that arrived while the model was loading, before any engine work starts.
    if (cancel->load()) {
        Log::info(LogCategory::transcription(), QStringLiteral("⏹️ Transkription abgebrochen"));
        co_return cancelledError();
    }
    RecognitionRequest options =
        RecognitionRequest::make(m_inputLanguage, m_translateToEnglish, m_settings->recognition());
    options.cancel = cancel;
    Log::info(LogCategory::transcription(),
              LogLine::language(InputLanguages::displayName(m_inputLanguage), m_translateToEnglish,
                                TextCleanup::shortestDecimal(options.settings.temperature)));

    // Held for the whole call: a cancel or switch that drops the service's engine meanwhile does
    // not cut this transcription short.
    const std::shared_ptr<SpeechEngine> engine = m_speechEngine;
    QCoro::Task<EngineResult<QList<TranscriptionSegment>>> running = engine->transcribe(path, options);
    EngineResult<QList<TranscriptionSegment>> result = co_await running;
    // An engine error while the flag is set is reported as a cancellation, whatever its own text.
    // A successful result is kept even if a cancel came too late to stop it.
    if (std::holds_alternative<Error>(result) && cancel->load()) {
        Log::info(LogCategory::transcription(), QStringLiteral("⏹️ Transkription abgebrochen"));
        co_return cancelledError();
    }
    if (auto* error = std::get_if<Error>(&result)) {
        Log::error(LogCategory::transcription(), LogLine::transcriptionFailed + error->detail());
        co_return *error;
    }

    QStringList texts;
    for (const TranscriptionSegment& segment : std::get<QList<TranscriptionSegment>>(result))
        texts.append(segment.text);
    const QString raw = TextCleanup::joinSegments(texts);
    Log::dictated(LogCategory::transcription(), LogLine::rawText, raw, LogLine::rawTextQuoted(raw));
    // Markers are removed from the joined text, so the length test below sees only recognized
    // words.
    const QString text = TextCleanup::removeArtifactMarkers(raw);
    // A result of one character or less counts as nothing usable. For example "." has a count of 1
    // and resolves to an empty string, not to a failure.
    if (TextCleanup::characterCount(text) > 1) {
        Log::dictated(LogCategory::transcription(), LogLine::transcriptionDone, text,
                      TextCleanup::firstCharacters(text, 50) + QStringLiteral("..."));
        co_return text;
    }
    Log::warning(LogCategory::transcription(), LogLine::transcriptionTooShort);
    co_return QString();
}

QCoro::Task<Result<QString>> TranscriptionService::transcribe(const QString& audioFilePath)
{
    // Only forwards to transcribeFile and passes its outcome on unchanged.
    QCoro::Task<Result<QString>> request = transcribeFile(audioFilePath);
    Result<QString> outcome = co_await request;
    co_return outcome;
}

// Sets every registered flag. Flags leave the list when their request ends, so only running
// requests are reached.
void TranscriptionService::cancelTranscriptions()
{
    for (const std::shared_ptr<CancellationFlag>& cancel : std::as_const(m_runningTranscriptions))
        cancel->store(true);
}

// Reports NoModel only when there is no engine, no load is running, and the last used (or default)
// variant is absent from disk.
std::optional<Error> TranscriptionService::missingModel() const
{
    if (m_speechEngine || m_isInitializing)
        return std::nullopt;
    const QString name = m_settings->lastUsedModel.stored().value_or(defaultModelName);
    if (ModelStore::isModelDownloaded(name))
        return std::nullopt;
    return Error(Error::Kind::NoModel, qtTrId("error.noModel"),
                 QStringLiteral("model %1 is not on this computer").arg(name));
}
