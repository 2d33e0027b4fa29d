// Loading, switching, cancelling and updating the model of the TranscriptionService.
#include "transcription/TranscriptionService.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "settings/Settings.h"
#include "transcription/ModelStore.h"

#include <QPointer>
#include <QThread>

#include <algorithm>

#include <cmath>

namespace {

// The mode and the threads it gives the engine on this machine.
QString hardwareModeText(HardwareMode mode)
{
    const bool performance = mode == HardwareMode::Performance;
    const int cores = std::max(1, QThread::idealThreadCount());
    return LogLine::hardwareModeThreads(
        performance,
        threadCountFor(performance ? ComputePolicy::Performance : ComputePolicy::Efficiency, cores), cores);
}

Error cancelled()
{
    return Error(Error::Kind::Cancelled, qtTrId("engine.error.cancelled"),
                 QStringLiteral("model load cancelled"));
}

} // namespace

QCoro::Task<Result<>> TranscriptionService::loadModel(QString name)
{
    return runLoad(std::move(name), LoadKind::Normal);
}

QCoro::Task<Result<>> TranscriptionService::runLoad(QString name, LoadKind kind)
{
    if (m_isInitializing) {
        Log::info(LogCategory::transcription(), LogLine::engineAlreadyLoading);
        co_return Error(Error::Kind::ModelLoadRunning, qtTrId("error.speechEngineNotInitialized"),
                        QStringLiteral("another load of a model is running"));
    }

    // Each load has its own cancellation flag: a cancel belongs to the load it was meant for, and
    // a newer load can neither clear it nor be stopped by it.
    const LoadTicket ticket{++m_loadGenerations, std::make_shared<CancellationFlag>(false)};
    m_currentLoad = ticket;
    m_statusGeneration = ticket.generation;
    m_isInitializing = true;
    assignCurrentModelName(name);
    QPointer<TranscriptionService> self(this);

    Log::info(LogCategory::transcription(), LogLine::engineInitialising + name);
    if (kind == LoadKind::Normal && ModelStore::isModelDownloaded(name)) {
        Log::info(LogCategory::transcription(), LogLine::modelOnDisk);
        setDownloadStatus(ModelDownloadStatus::loading());
    } else {
        Log::info(LogCategory::transcription(), LogLine::modelDownloading);
        setDownloadStatus(ModelDownloadStatus::downloading(0.0));
    }
    const QString modelsPath = ModelStore::modelsDirectory();
    Log::info(LogCategory::transcription(), LogLine::modelFolder + modelsPath);

    EngineConfig config;
    config.model = name;
    config.downloadBase = modelsPath;
    config.computeUnits = computePolicy();
    config.refreshDownload = kind == LoadKind::Refresh;
    config.cancellation = ticket.cancellation;
    // Progress arrives on the download's thread. It is handed to the main thread through a relay
    // object that lives as long as the callback, so a report never targets a destroyed service;
    // whole percents only, so the status changes at most a hundred times per download.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
    auto lastPercent = std::make_shared<std::atomic_int>(0);
    config.downloadProgress = [relay, self, generation = ticket.generation, lastPercent](double fraction) {
        const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
        if (percent <= lastPercent->load())
            return;
        lastPercent->store(percent);
        QMetaObject::invokeMethod(
            relay.get(),
            [self, generation, percent] {
                if (self && generation == self->m_statusGeneration.load())
                    self->assignDownloadStatus(ModelDownloadStatus::downloading(percent / 100.0));
            },
            Qt::QueuedConnection);
    };

    // Ends a load that failed: silently when it was cancelled meanwhile, otherwise as failed.
    const auto endWithFailure = [this, ticket](const Error& error) -> Result<> {
        if (ticket.isCancelled()) {
            Log::info(LogCategory::transcription(), LogLine::cancelledDuringError);
            return cancelled();
        }
        Log::error(LogCategory::transcription(), LogLine::engineFailed + error.detail());
        setDownloadStatus(ModelDownloadStatus::failed(error.userText()));
        m_isInitializing = false;
        return Error(Error::Kind::ModelNotLoaded, qtTrId("error.modelNotLoaded"), error.detail());
    };

    // The factory may outlive this service only as long as the task runs.
    const std::shared_ptr<SpeechEngineFactory> factory = m_engineFactory;
    // Awaited tasks are named: GCC 12 mishandles some temporaries inside co_await expressions.
    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> creating = factory->create(config);
    EngineResult<std::shared_ptr<SpeechEngine>> created = co_await creating;
    if (!self)
        co_return cancelled();
    if (auto* error = std::get_if<Error>(&created))
        co_return endWithFailure(*error);

    if (ticket.isCancelled()) {
        // cancelLoading() has already reset the state; a newer load may be running by now.
        Log::info(LogCategory::transcription(), LogLine::cancelledAfterDownload);
        co_return cancelled();
    }
    const std::shared_ptr<SpeechEngine> engine = std::get<std::shared_ptr<SpeechEngine>>(created);
    m_speechEngine = engine;
    Log::info(LogCategory::transcription(),
              LogLine::hardwareMode + hardwareModeText(m_settings->hardwareMode()));

    setDownloadStatus(ModelDownloadStatus::loading());
    QCoro::Task<EngineResult<EngineDone>> loading = engine->loadModels();
    EngineResult<EngineDone> loaded = co_await loading;
    if (!self)
        co_return cancelled();
    if (auto* error = std::get_if<Error>(&loaded))
        co_return endWithFailure(*error);
    if (ticket.isCancelled()) {
        Log::info(LogCategory::transcription(), LogLine::cancelledAfterLoad);
        co_return cancelled();
    }

    setDownloadStatus(ModelDownloadStatus::ready());
    m_settings->lastUsedModel.set(name);
    m_settings->recordModelDownloadDate(name);
    Log::info(LogCategory::transcription(), LogLine::engineReady + name);
    m_isInitializing = false;
    co_return Result<>();
}

QCoro::Task<Result<>> TranscriptionService::switchModel(QString name)
{
    if (name == m_currentModelName && m_downloadStatus.isReady()) {
        Log::info(LogCategory::transcription(), LogLine::modelAlreadyLoaded(name));
        co_return Result<>();
    }
    cancelLoading();
    Log::info(LogCategory::transcription(), LogLine::switchingModel + name);
    assignCurrentModelName(name);
    assignDownloadStatus(ModelDownloadStatus::loading());
    m_speechEngine.reset();
    QCoro::Task<Result<>> load = loadModel(name);
    const Result<> loaded = co_await load;
    co_return loaded;
}

void TranscriptionService::cancelLoading()
{
    if (!m_isInitializing)
        return;
    Log::info(LogCategory::transcription(), LogLine::cancelRequested);
    m_currentLoad.cancellation->store(true);
    // Statuses the abandoned load has posted but not yet delivered must not come back.
    m_statusGeneration = 0;
    m_isInitializing = false;
    m_speechEngine.reset();
    assignDownloadStatus(ModelDownloadStatus::notStarted());
    assignCurrentModelName(QString());
}

QCoro::Task<Result<>> TranscriptionService::updateModel(QString name)
{
    Log::info(LogCategory::transcription(), LogLine::updatingModel + name);
    // The old files are not deleted first: the fresh copy replaces them only once it is whole and
    // verified, so a failed download never leaves the user without the model they had.
    QPointer<TranscriptionService> self(this);
    QCoro::Task<Result<>> load = runLoad(name, LoadKind::Refresh);
    const Result<> loaded = co_await load;
    if (!self || (!loaded && loaded.error().kind() == Error::Kind::ModelNotLoaded))
        co_return loaded;
    refreshCache();
    co_return loaded;
}
