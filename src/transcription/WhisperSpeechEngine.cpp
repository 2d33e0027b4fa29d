/*
 * The factory looks up the variant's installed weights. When they are missing, or a refresh is
 * asked for, it downloads them on an engine worker thread. It then creates an engine for that file
 * with the thread count of the compute policy. The engine loads the model on a worker in
 * loadModels and keeps it as a shared, const model. transcribe works only after a successful load,
 * and it hands copies of the model reference and decode options to a worker. Workers report back
 * through plain outcome structs holding error text, which the calling side turns into Error
 * values.
 */
#include "transcription/WhisperSpeechEngine.h"

#include "transcription/ModelHubClient.h"
#include "transcription/ModelStore.h"
#include "transcription/ModelStoreLayout.h"
#include "transcription/WorkerThreads.h"
#include "whisper/Model.h"
#include "whisper/Transcriber.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>

namespace {

// qtTrId gives back the id itself when no translation exists. For example, a missing
// "engine.error.notLoaded" yields "The model is not loaded.".
QString engineText(const char* id, const char* english)
{
    const QString translated = qtTrId(id);
    return translated == QLatin1String(id) ? QString::fromUtf8(english) : translated;
}

} // namespace

// Maps the recognition request onto whisper's decode options. A request with no language leaves
// the DecodeOptions default in place.
whisper::DecodeOptions WhisperSpeechEngine::engineOptions(const RecognitionRequest& options,
                                                          int policyThreads)
{
    whisper::DecodeOptions engine;
    engine.task =
        options.translateToEnglish ? whisper::DecodingTask::Translate : whisper::DecodingTask::Transcribe;
    if (options.language)
        engine.language = options.language->toStdString();
    const RecognitionSettings& settings = options.settings;
    engine.temperature = settings.temperature;
    // Stored counts are 64-bit; anything beyond int range is clamped rather than wrapped.
    const auto clampToInt = [](qint64 value) {
        // Negative counts become 0 as well. For example, -3 gives 0 and 5000000000 gives
        // 2147483647.
        return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
    };
    engine.temperatureFallbackCount = clampToInt(settings.retryAttempts);
    engine.suppressBlank = settings.filterArtifacts;
    engine.noSpeechThreshold = settings.pauseSensitivity;
    for (const QString& word : settings.dictionaryWords)
        engine.promptWords.push_back(word.toStdString());
    engine.cancel = options.cancel;
    // 0 workers means as many as the compute policy allows.
    const int workers = clampToInt(settings.parallelWorkers);
    // For example, parallelWorkers 0 (or a negative value) with policyThreads 8 gives 8 workers.
    engine.concurrentWorkerCount = workers > 0 ? workers : policyThreads;
    return engine;
}

namespace {

// A null model means the load failed, and error then holds whisper's own message.
struct LoadOutcome
{
    std::shared_ptr<const whisper::Model> model;
    QString error;
};

struct TranscribeOutcome
{
    bool ok = false;
    QList<TranscriptionSegment> segments;
    QString error;
};

} // namespace

// Stores the weights path and thread count only. No model exists until loadModels succeeds.
WhisperSpeechEngine::WhisperSpeechEngine(QString weightsPath, int threads)
    : m_weightsPath(std::move(weightsPath)), m_threads(threads)
{
}

WhisperSpeechEngine::~WhisperSpeechEngine() = default;

QCoro::Task<EngineResult<EngineDone>> WhisperSpeechEngine::loadModels()
{
    const std::string path = m_weightsPath.toStdString();
    // The awaited futures are named: GCC 12 destroys some temporaries of a co_await expression twice.
    QFuture<LoadOutcome> loading = QtConcurrent::run(WorkerThreads::engine(), [path] {
        LoadOutcome result;
        std::string error;
        std::unique_ptr<whisper::Model> model = whisper::Model::load(path, error);
        if (model)
            result.model = std::move(model);
        else
            result.error = QString::fromStdString(error);
        return result;
    });
    LoadOutcome outcome = co_await loading;
    if (!outcome.model) {
        co_return Error(
            Error::Kind::InvalidModelFile,
            engineText("engine.error.load", "The model file could not be loaded: %1").arg(outcome.error),
            QStringLiteral("model load failed for %1: %2").arg(m_weightsPath, outcome.error));
    }
    // m_model changes only on success. A failed load leaves any earlier model in place.
    m_model = std::move(outcome.model);
    co_return EngineDone{};
}

QCoro::Task<EngineResult<QList<TranscriptionSegment>>>
WhisperSpeechEngine::transcribe(QString path, RecognitionRequest options)
{
    // Calling transcribe before a successful loadModels fails at once, without touching a worker.
    if (!m_model) {
        co_return Error(Error::Kind::EngineFailed,
                        engineText("engine.error.notLoaded", "The model is not loaded."),
                        QStringLiteral("transcribe before loadModels"));
    }
    // The worker holds its own reference to the model, so it stays mapped until the work is done.
    const std::shared_ptr<const whisper::Model> model = m_model;
    // The options are built on the calling thread and copied into the worker lambda, so the worker
    // uses no engine member.
    const whisper::DecodeOptions decodeOptions = engineOptions(options, m_threads);
    const int threads = m_threads;
    const std::string file = path.toStdString();
    QFuture<TranscribeOutcome> running =
        QtConcurrent::run(WorkerThreads::engine(), [model, decodeOptions, threads, file] {
            TranscribeOutcome result;
            whisper::TranscriptionResult transcription;
            std::string error;
            result.ok = whisper::transcribeFile(*model, file, decodeOptions, threads, transcription, error);
            if (!result.ok) {
                result.error = QString::fromStdString(error);
                return result;
            }
            for (const whisper::Segment& segment : transcription.segments)
                result.segments.append(
                    TranscriptionSegment{QString::fromStdString(segment.text), segment.t0, segment.t1});
            return result;
        });
    TranscribeOutcome outcome = co_await running;
    // Whisper's error text serves both as the user text and inside the detail.
    if (!outcome.ok)
        co_return Error(Error::Kind::EngineFailed, outcome.error,
                        QStringLiteral("transcription of %1 failed: %2").arg(path, outcome.error));
    co_return outcome.segments;
}

// Downloads only when needed, then looks the weights up again. The engine is created only if a
// weights file is then found.
QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> WhisperEngineFactory::create(EngineConfig config)
{
    const QString repository = config.modelRepo.value_or(QString());
    const ModelStoreLayout layout(config.downloadBase, repository);
    const QString existing = ModelStore::installedWeightsPath(layout, config.model);
    // With refreshDownload set, the download runs even when weights exist. If downloads are off,
    // that case also fails with NoModel.
    if (existing.isEmpty() || config.refreshDownload) {
        if (!config.download) {
            co_return Error(Error::Kind::NoModel,
                            engineText("engine.error.missing", "The model is not on this computer."),
                            QStringLiteral("variant %1 missing and downloads are off").arg(config.model));
        }
        ModelHubClient::Request request;
        request.variant = config.model;
        request.downloadBase = config.downloadBase;
        request.repository = repository;
        // A refresh asks the hub client to replace the installed copy rather than keep it.
        request.replaceExisting = config.refreshDownload;
        request.cancellation = config.cancellation;
        request.progress = config.downloadProgress;
        QFuture<Result<>> downloading = QtConcurrent::run(
            WorkerThreads::engine(), [request] { return ModelHubClient().download(request); });
        const Result<> downloaded = co_await downloading;
        // Download failures, including a cancelled download, are passed on unchanged.
        if (!downloaded)
            co_return downloaded.error();
    }
    // Looked up again, because the download is what installs the file.
    const QString weights = ModelStore::installedWeightsPath(layout, config.model);
    if (weights.isEmpty()) {
        co_return Error(
            Error::Kind::NoModel, engineText("engine.error.missing", "The model is not on this computer."),
            QStringLiteral("variant %1 has no weights file after the download").arg(config.model));
    }
    co_return std::shared_ptr<SpeechEngine>(
        std::make_shared<WhisperSpeechEngine>(weights, threadCountFor(config.computeUnits)));
}
