#pragma once

#include "core/Result.h"
#include "transcription/InputLanguage.h"
#include "transcription/ModelDownloadStatus.h"
#include "transcription/SpeechEngine.h"
#include "transcription/TranscriptionRequester.h"
#include "transcription/WhisperModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <variant>

class Settings;

// Owns the one speech engine of the process and the model loaded into it: downloads a variant when
// its files are missing, creates the engine with the thread policy of the hardware mode, loads the
// model, and publishes the progress. Holds the spoken-language and translation choices, remembers
// the last model that loaded (SettingsKeys::lastUsedModel), keeps a cached picture of the models on disk, and
// answers transcription requests.
//
// Main thread only: construction, every operation and every property. Asynchronous operations are
// coroutines that suspend while the engine works on worker threads. One load runs at a time; a
// cancelled load is abandoned and, when its engine step ends later, changes nothing any more
// (not the engine, the status, the last used model nor the load date of a newer load).
//
// Every property notifies only when its value changes.
class TranscriptionService : public QObject, public TranscriptionRequester
{
    Q_OBJECT
    Q_PROPERTY(ModelDownloadStatus downloadStatus READ downloadStatus NOTIFY downloadStatusChanged)
    Q_PROPERTY(QString currentModelName READ currentModelName NOTIFY currentModelNameChanged)
    Q_PROPERTY(bool translateToEnglish READ translateToEnglish WRITE setTranslateToEnglish NOTIFY
                   translateToEnglishChanged)
    Q_PROPERTY(QString inputLanguageCode READ inputLanguageCode WRITE setInputLanguageCode NOTIFY
                   inputLanguageChanged)
    Q_PROPERTY(
        QSet<QString> cachedDownloadedModels READ cachedDownloadedModels NOTIFY cachedDownloadedModelsChanged)
    Q_PROPERTY(qint64 cachedTotalSize READ cachedTotalSize NOTIFY cachedTotalSizeChanged)

public:
    static inline const QString defaultModelName = WhisperModel().rawValue(); // tiny

    // Reads the stored choices and schedules a cache refresh; loads no model. `settings` outlives
    // the service.
    TranscriptionService(std::shared_ptr<SpeechEngineFactory> engineFactory, Settings& settings,
                         QObject* parent = nullptr);
    ~TranscriptionService() override;

    ModelDownloadStatus downloadStatus() const { return m_downloadStatus; }
    QString currentModelName() const { return m_currentModelName; }
    bool translateToEnglish() const { return m_translateToEnglish; }
    InputLanguage inputLanguage() const { return m_inputLanguage; }
    QString inputLanguageCode() const override;
    QSet<QString> cachedDownloadedModels() const { return m_cachedDownloadedModels; }
    // When the download of the variant `name` finished, as the settings keep it.
    std::optional<QDateTime> downloadDate(const QString& name) const;
    qint64 cachedTotalSize() const { return m_cachedTotalSize; }

    // Each stores the new value at once (Settings::translateToEnglish, Settings::inputLanguage).
    void setTranslateToEnglish(bool translate);
    void setInputLanguage(InputLanguage language);
    void setInputLanguageCode(const QString& code); // unknown codes are ignored

    // Whether an engine exists (one that is loading, or ready).
    bool hasSpeechEngine() const { return m_speechEngine != nullptr; }
    bool isInitializing() const { return m_isInitializing; }

    // Downloads the variant when it is missing, creates the engine and loads the model. Fails with
    // modelNotLoaded when the load failed (the detail names the cause), modelLoadRunning when
    // another load runs (this one does nothing), cancelled when it was cancelled or the service
    // went away meanwhile.
    QCoro::Task<Result<>> loadModel(QString name);

    // Makes another model current, cancelling a running load first. Nothing happens when `name`
    // is already current and ready.
    QCoro::Task<Result<>> switchModel(QString name);

    // Abandons the running load at once: status notStarted, no engine, no current model name.
    // Also stops its download. No effect when no load runs.
    void cancelLoading();

    // Stops the transcriptions running now at their next window or token; each then fails. A
    // request that is still loading its model is stopped once the load is done.
    void cancelTranscriptions() override;

    // Fetches a fresh copy of the variant and loads it. The copy replaces the files on disk only
    // once it is whole and verified; until then, and when the download fails, the files and the
    // engine the user had stay as they were.
    QCoro::Task<Result<>> updateModel(QString name);

    // Recomputes cachedDownloadedModels and cachedTotalSize on a background thread and publishes
    // them on the main thread (cacheRefreshed() follows). Returns at once.
    void refreshCache();

    // Transcribes a recording, loading the last used model first when no engine exists. Resolves
    // to the cleaned text (empty when nothing usable was recognized) or the failure: modelNotLoaded,
    // speechEngineNotInitialized, invalidAudioFile, cancelled, or the engine's own failure.
    QCoro::Task<Result<QString>> transcribeFile(QString path);

    // TranscriptionRequester
    QCoro::Task<Result<QString>> transcribe(const QString& audioFilePath) override;
    std::optional<Error> missingModel() const override;

signals:
    void downloadStatusChanged();
    void currentModelNameChanged();
    void translateToEnglishChanged();
    void inputLanguageChanged();
    void cachedDownloadedModelsChanged();
    void cachedTotalSizeChanged();
    // A cache refresh has published its result (whether or not it changed anything).
    void cacheRefreshed();

protected:
    // Posts the assignment of downloadStatus to the main thread's event queue, in posting order,
    // for the current load. Safe from any thread.
    void setDownloadStatus(const ModelDownloadStatus& status);

private:
    enum class LoadKind
    {
        Normal,
        Refresh
    };

    struct LoadTicket
    {
        quint64 generation = 0;
        std::shared_ptr<CancellationFlag> cancellation;
        bool isCancelled() const { return cancellation->load(); }
    };

    QCoro::Task<Result<>> runLoad(QString name, LoadKind kind);
    void postDownloadStatus(quint64 generation, const ModelDownloadStatus& status);
    void assignDownloadStatus(const ModelDownloadStatus& status);
    void assignCurrentModelName(const QString& name);
    void publishCache(const QSet<QString>& models, qint64 size);
    ComputePolicy computePolicy() const;

    std::shared_ptr<SpeechEngineFactory> m_engineFactory;
    Settings* m_settings;

    ModelDownloadStatus m_downloadStatus;
    QString m_currentModelName = defaultModelName;
    bool m_translateToEnglish = false;
    InputLanguage m_inputLanguage;
    QSet<QString> m_cachedDownloadedModels;
    qint64 m_cachedTotalSize = 0;

    std::shared_ptr<SpeechEngine> m_speechEngine;
    bool m_isInitializing = false;
    LoadTicket m_currentLoad; // the running load, or the last one
    quint64 m_loadGenerations = 0;
    std::atomic<quint64> m_statusGeneration = 0; // posted statuses of other loads are dropped
    quint64 m_cacheRefreshes = 0;
    QList<std::shared_ptr<CancellationFlag>> m_runningTranscriptions;
};
