#include "transcription/TranscriptionService.h"

#include "settings/Settings.h"
#include "transcription/ModelStore.h"
#include "transcription/WorkerThreads.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Stored Booleans may come from an older or hand-edited file; anything unclear reads as false.
QCoro::Task<> scanModelStore(QPointer<TranscriptionService> service,
                             std::function<void(const QSet<QString>&, qint64)> publish)
{
    struct Scan
    {
        QSet<QString> models;
        qint64 size = 0;
    };
    QFuture<Scan> scanning = QtConcurrent::run(WorkerThreads::background(), [] {
        Scan result;
        const QStringList names = ModelStore::downloadedModels();
        result.models = QSet<QString>(names.begin(), names.end());
        result.size = ModelStore::totalSize();
        return result;
    });
    const Scan scan = co_await scanning;
    if (service)
        publish(scan.models, scan.size);
}

} // namespace

TranscriptionService::TranscriptionService(std::shared_ptr<SpeechEngineFactory> engineFactory,
                                           Settings& settings, QObject* parent)
    : QObject(parent), m_engineFactory(std::move(engineFactory)), m_settings(&settings),
      m_inputLanguage(InputLanguages::localeDefault())
{
    // A missing or unreadable choice is written once, so the file shows it; a readable one is
    // left as it is (each set() saves the file).
    const std::optional<bool> storedTranslate = settings.translateToEnglish.stored();
    m_translateToEnglish = storedTranslate.value_or(settings.translateToEnglish.key().defaultValue);
    if (!storedTranslate)
        settings.translateToEnglish.set(m_translateToEnglish);

    if (const std::optional<QString> storedLanguage = settings.inputLanguage.stored()) {
        if (const auto language = InputLanguages::fromRawValue(*storedLanguage))
            m_inputLanguage = *language;
    }

    if (const std::optional<QString> storedModel = settings.lastUsedModel.stored())
        m_currentModelName = *storedModel;

    refreshCache();
}

TranscriptionService::~TranscriptionService()
{
    // A download still running for this instance has nobody left to report to.
    if (m_currentLoad.cancellation)
        m_currentLoad.cancellation->store(true);
}

std::optional<QDateTime> TranscriptionService::downloadDate(const QString& name) const
{
    return m_settings->modelDownloadDate(name);
}

QString TranscriptionService::inputLanguageCode() const
{
    return InputLanguages::rawValue(m_inputLanguage);
}

void TranscriptionService::setTranslateToEnglish(bool translate)
{
    m_settings->translateToEnglish.set(translate);
    if (m_translateToEnglish == translate)
        return;
    m_translateToEnglish = translate;
    emit translateToEnglishChanged();
}

void TranscriptionService::setInputLanguage(InputLanguage language)
{
    m_settings->inputLanguage.set(InputLanguages::rawValue(language));
    if (m_inputLanguage == language)
        return;
    m_inputLanguage = language;
    emit inputLanguageChanged();
}

void TranscriptionService::setInputLanguageCode(const QString& code)
{
    if (const auto language = InputLanguages::fromRawValue(code))
        setInputLanguage(*language);
}

void TranscriptionService::refreshCache()
{
    const quint64 refresh = ++m_cacheRefreshes;
    QPointer<TranscriptionService> self(this);
    scanModelStore(self, [self, refresh](const QSet<QString>& models, qint64 size) {
        // Scans may finish out of order; only the latest one is published.
        if (self && refresh == self->m_cacheRefreshes)
            self->publishCache(models, size);
    });
}

void TranscriptionService::publishCache(const QSet<QString>& models, qint64 size)
{
    if (m_cachedDownloadedModels != models) {
        m_cachedDownloadedModels = models;
        emit cachedDownloadedModelsChanged();
    }
    if (m_cachedTotalSize != size) {
        m_cachedTotalSize = size;
        emit cachedTotalSizeChanged();
    }
    emit cacheRefreshed();
}

void TranscriptionService::setDownloadStatus(const ModelDownloadStatus& status)
{
    postDownloadStatus(m_statusGeneration.load(), status);
}

void TranscriptionService::postDownloadStatus(quint64 generation, const ModelDownloadStatus& status)
{
    // Always queued, also from the main thread: the value becomes visible on a later turn of the
    // event loop, in posting order. A status of a load that has since been cancelled or replaced
    // is dropped, so it can never overwrite a newer state.
    QMetaObject::invokeMethod(
        this,
        [this, generation, status] {
            if (generation == m_statusGeneration.load())
                assignDownloadStatus(status);
        },
        Qt::QueuedConnection);
}

void TranscriptionService::assignDownloadStatus(const ModelDownloadStatus& status)
{
    if (m_downloadStatus == status)
        return;
    m_downloadStatus = status;
    emit downloadStatusChanged();
}

void TranscriptionService::assignCurrentModelName(const QString& name)
{
    if (m_currentModelName == name)
        return;
    m_currentModelName = name;
    emit currentModelNameChanged();
}

ComputePolicy TranscriptionService::computePolicy() const
{
    return m_settings->hardwareMode() == HardwareMode::Performance ? ComputePolicy::Performance
                                                                   : ComputePolicy::Efficiency;
}
