#include "dictation/RecordingService.h"

#include "history/TranscriptionHistory.h"
#include "platform/Log.h"
#include "platform/MicrophoneAccess.h"
#include "transcription/TranscriptionRequester.h"

#include <QCoro/QCoroSignal>
#include <QFile>

#include <atomic>
#include <utility>

namespace {

const QString recordingFailedPrefix = QStringLiteral("Aufnahme fehlgeschlagen: ");

// Stand-ins for collaborators the application did not provide: each fails the way the real one
// does when the hardware or the model is missing.
class UnavailableMicrophone : public MicrophoneAccess
{
public:
    QCoro::Task<bool> requestAccess() override { co_return false; }
};

class UnavailableRecorder : public AudioRecorderInterface
{
public:
    QCoro::Task<std::optional<QString>> startRecording() override
    {
        co_return recordingFailedPrefix + QStringLiteral("Kein Aufnahmegerät verfügbar");
    }
    QCoro::Task<std::optional<QString>> stopRecording() override { co_return std::nullopt; }
};

class UnavailableTranscription : public TranscriptionRequester
{
public:
    QCoro::Task<Result> transcribe(const QString&) override
    {
        co_return Result{false, {}, QStringLiteral("Keine Spracherkennung verfügbar")};
    }
    QString inputLanguageCode() const override { return QStringLiteral("auto"); }
};

class UnavailableClipboard : public ClipboardInterface
{
public:
    void copyToClipboard(const QString&) override {}
    void paste() override {}
};

RecordingService::Factory& sharedFactory()
{
    static RecordingService::Factory factory;
    return factory;
}

std::atomic<bool> sharedCreated{false};

} // namespace

RecordingService::RecordingService(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_collaborators(std::move(collaborators))
{
    if (!m_collaborators.audioRecorder)
        m_collaborators.audioRecorder = std::make_shared<UnavailableRecorder>();
    if (!m_collaborators.transcriptionService)
        m_collaborators.transcriptionService = std::make_shared<UnavailableTranscription>();
    if (!m_collaborators.clipboardService)
        m_collaborators.clipboardService = std::make_shared<UnavailableClipboard>();
    if (!m_collaborators.microphoneAccess)
        m_collaborators.microphoneAccess = std::make_shared<UnavailableMicrophone>();
}

RecordingService::~RecordingService() = default;

RecordingService* RecordingService::shared()
{
    static RecordingService* const instance = [] {
        sharedCreated = true;
        std::unique_ptr<RecordingService> service;
        if (sharedFactory())
            service = sharedFactory()();
        if (!service)
            service = std::make_unique<RecordingService>(Collaborators{});
        return service.release();
    }();
    return instance;
}

bool RecordingService::setSharedFactory(Factory factory)
{
    if (sharedCreated)
        return false;
    sharedFactory() = std::move(factory);
    return true;
}

QString RecordingService::recordingFailedMessage(const QString& description)
{
    QString reason = description;
    while (reason.startsWith(recordingFailedPrefix))
        reason.remove(0, recordingFailedPrefix.size());
    return recordingFailedPrefix + reason;
}

QCoro::Task<bool> RecordingService::requestMicrophonePermission()
{
    QCoro::Task<bool> request = m_collaborators.microphoneAccess->requestAccess();
    const bool granted = co_await request;
    co_return granted;
}

QCoro::Task<> RecordingService::startRecording()
{
    Log::write(QStringLiteral("🎙️ Aufnahme startet..."));
    if (m_cycle == Cycle::Starting || m_cycle == Cycle::Recording) {
        // A second recorder start would orphan the running recording's file.
        Log::write(QStringLiteral("⚠️ Aufnahme läuft bereits - Start ignoriert"));
        co_return;
    }
    m_cycle = Cycle::Starting;

    // Awaited tasks are named throughout: GCC 12 mishandles some temporaries inside co_await
    // expressions.
    QCoro::Task<bool> permission = requestMicrophonePermission();
    const bool granted = co_await permission;
    if (!granted) {
        m_cycle = Cycle::StartDenied;
        if (m_recordingState)
            m_recordingState->setError(QStringLiteral("Mikrofon-Zugriff verweigert"));
        emit startSettled();
        co_return;
    }

    QCoro::Task<std::optional<QString>> starting = m_collaborators.audioRecorder->startRecording();
    const std::optional<QString> failure = co_await starting;
    if (failure) {
        m_cycle = Cycle::StartFailed;
        if (m_recordingState)
            m_recordingState->setError(recordingFailedMessage(*failure));
        emit startSettled();
        co_return;
    }

    m_cycle = Cycle::Recording;
    if (m_recordingState)
        m_recordingState->startRecording();
    emit startSettled();
}

QCoro::Task<> RecordingService::stopRecording()
{
    Log::write(QStringLiteral("🎙️ Aufnahme stoppt..."));
    // A release that overtakes its own press (a quick tap) waits for the start to settle, so the
    // recorder it started is stopped and not left running.
    while (m_cycle == Cycle::Starting) {
        auto settled = qCoro(this, &RecordingService::startSettled);
        co_await settled;
    }

    const Cycle cycle = std::exchange(m_cycle, Cycle::Idle);
    switch (cycle) {
    case Cycle::StartDenied:
    case Cycle::StartFailed: {
        QCoro::Task<> ending = endFailedStart(cycle);
        co_await ending;
        co_return;
    }
    case Cycle::Idle:
    case Cycle::Starting:
        if (m_recordingState) {
            m_recordingState->stopRecording();
            m_recordingState->setError(QStringLiteral("Keine Audio-Daten"));
        }
        co_return;
    case Cycle::Recording:
        break;
    }

    if (m_recordingState)
        m_recordingState->stopRecording();
    QCoro::Task<std::optional<QString>> stopping = m_collaborators.audioRecorder->stopRecording();
    const std::optional<QString> audioFile = co_await stopping;
    if (!audioFile || audioFile->isEmpty() || *audioFile == m_lastAudioFile) {
        if (m_recordingState)
            m_recordingState->setError(QStringLiteral("Keine Audio-Daten"));
        co_return;
    }
    m_lastAudioFile = *audioFile;
    QCoro::Task<> finishing = finishCycle(*audioFile);
    co_await finishing;
}

QCoro::Task<> RecordingService::endFailedStart(Cycle outcome)
{
    // The start's own message stays: it names the real cause, where "Keine Audio-Daten" would not.
    // A refused microphone never reached the recorder, so there is nothing to stop; a recorder
    // that did not start is stopped to release it, and whatever file its attempt left behind is
    // removed without being transcribed.
    if (outcome != Cycle::StartFailed)
        co_return;
    QCoro::Task<std::optional<QString>> stopping = m_collaborators.audioRecorder->stopRecording();
    const std::optional<QString> leftover = co_await stopping;
    if (leftover && !leftover->isEmpty() && *leftover != m_lastAudioFile)
        deleteAudioFile(*leftover);
}

QCoro::Task<> RecordingService::finishCycle(QString audioFile)
{
    TranscriptionRequester& transcription = *m_collaborators.transcriptionService;
    QCoro::Task<TranscriptionRequester::Result> transcribing = transcription.transcribe(audioFile);
    const TranscriptionRequester::Result result = co_await transcribing;

    if (!result.ok) {
        if (m_recordingState)
            m_recordingState->setError(QStringLiteral("Transkription fehlgeschlagen: ") +
                                       result.errorDescription);
        deleteAudioFile(audioFile);
        co_return;
    }

    if (result.text.isEmpty()) {
        Log::write(QStringLiteral("ℹ️ Keine Sprache erkannt - nichts eingefügt"));
        if (m_recordingState)
            m_recordingState->addTranscription(QString());
        deleteAudioFile(audioFile);
        co_return;
    }

    m_collaborators.clipboardService->copyToClipboard(result.text);
    m_collaborators.clipboardService->paste();
    if (m_recordingState)
        m_recordingState->addTranscription(result.text);
    TranscriptionHistory::shared().addEntry(result.text, transcription.inputLanguageCode());
    Log::write(QStringLiteral("✅ Transkription: ") + result.text);
    deleteAudioFile(audioFile);
}

void RecordingService::deleteAudioFile(const QString& path)
{
    // Recordings are private; a file that is already gone needs no mention.
    QFile::remove(path);
}
