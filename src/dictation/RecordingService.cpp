#include "dictation/RecordingService.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/CycleErrors.h"
#include "history/TranscriptionHistory.h"
#include "platform/MicrophoneAccess.h"
#include "transcription/TranscriptionRequester.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QTimer>

#include <utility>

RecordingService::RecordingService(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_collaborators(std::move(collaborators)), m_meterTimer(new QTimer(this))
{
    m_meterTimer->setInterval(meterIntervalMs);
    connect(m_meterTimer, &QTimer::timeout, this, &RecordingService::updateMeter);
    Q_ASSERT(m_collaborators.audioRecorder && m_collaborators.transcriptionService &&
             m_collaborators.clipboardService && m_collaborators.microphoneAccess);
}

RecordingService::~RecordingService() = default;

QCoro::Task<MicrophoneStatus> RecordingService::checkMicrophone()
{
    QCoro::Task<MicrophoneStatus> request = m_collaborators.microphoneAccess->status();
    const MicrophoneStatus status = co_await request;
    co_return status;
}

QCoro::Task<> RecordingService::startRecording()
{
    Log::info(LogCategory::dictation(), LogLine::recordingStarts);
    if (m_cycle == Cycle::Starting || m_cycle == Cycle::Recording) {
        // A second recorder start would orphan the running recording's file.
        Log::warning(LogCategory::dictation(),
                     QStringLiteral("⚠️ Aufnahme läuft bereits - Start ignoriert"));
        co_return;
    }
    if (const std::optional<Error> missing = m_collaborators.transcriptionService->missingModel()) {
        // Recording would only throw the speech away at the end.
        Log::error(LogCategory::dictation(),
                   QStringLiteral("❌ Kein Modell verfügbar - Aufnahme nicht gestartet"));
        setCycle(Cycle::Refused);
        if (m_recordingState)
            m_recordingState->setError(*missing);
        co_return;
    }
    setCycle(Cycle::Starting);
    m_collaborators.clipboardService->rememberTarget();
    m_startCancelled = false;
    m_hasSamples = false;
    m_startClock.start();
    if (m_recordingState)
        m_recordingState->beginStarting();

    // Awaited tasks are named throughout: GCC 12 mishandles some temporaries inside co_await
    // expressions.
    QCoro::Task<MicrophoneStatus> checking = checkMicrophone();
    const MicrophoneStatus microphone = co_await checking;
    if (m_startCancelled) {
        setCycle(Cycle::Cancelled);
        emit startSettled();
        co_return;
    }
    if (microphone != MicrophoneStatus::Available) {
        setCycle(Cycle::StartDenied);
        if (m_recordingState)
            m_recordingState->setError(CycleErrors::microphoneDenied(microphone));
        emit startSettled();
        co_return;
    }

    QCoro::Task<Result<>> starting = m_collaborators.audioRecorder->startRecording();
    const Result<> started = co_await starting;
    if (m_startCancelled) {
        setCycle(Cycle::Cancelled);
        emit startSettled();
        QCoro::Task<> discarding = discardRecording();
        co_await discarding;
        co_return;
    }
    if (!started) {
        setCycle(Cycle::StartFailed);
        if (m_recordingState)
            m_recordingState->setError(CycleErrors::recordingFailed(started.error()));
        emit startSettled();
        co_return;
    }

    setCycle(Cycle::Recording);
    // The state says "recording" only once the microphone delivers; until then it says "starting".
    updateMeter();
    m_meterTimer->start();
    emit startSettled();
}

void RecordingService::updateMeter()
{
    if (m_cycle != Cycle::Recording) {
        m_meterTimer->stop();
        return;
    }
    const AudioRecorderInterface& recorder = *m_collaborators.audioRecorder;
    if (!m_hasSamples && recorder.hasSamples()) {
        m_hasSamples = true;
        m_samplesClock.start();
        Log::info(LogCategory::dictation(), QStringLiteral("🎙️ Mikrofon liefert nach ") +
                                                QString::number(m_startClock.elapsed()) +
                                                QStringLiteral(" ms"));
        if (m_recordingState)
            m_recordingState->startRecording();
    }
    if (m_hasSamples && m_recordingState)
        m_recordingState->setInputLevel(recorder.inputLevel());
    if (recorder.hasBrokenOff()) {
        // What was recorded before the break is still transcribed; then the cause is shown.
        Log::warning(LogCategory::dictation(),
                     QStringLiteral("⚠️ Verbindung zum Audio-Server während der Aufnahme verloren"));
        setCycle(Cycle::BrokenOff);
        m_meterTimer->stop();
        emit recordingEndedEarly();
        transcribeRecording(CycleErrors::soundServerLost());
    }
}

QCoro::Task<> RecordingService::stopRecording()
{
    Log::info(LogCategory::dictation(), LogLine::recordingStops);
    // A release that overtakes its own press (a quick tap) waits for the start to settle, so the
    // recorder it started is stopped and not left running.
    while (m_cycle == Cycle::Starting) {
        auto settled = qCoro(this, &RecordingService::startSettled);
        co_await settled;
    }

    const Cycle cycle = m_cycle;
    setCycle(Cycle::Idle);
    m_meterTimer->stop();
    switch (cycle) {
    case Cycle::Cancelled:
    case Cycle::Refused:
    case Cycle::BrokenOff:
        co_return;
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
            m_recordingState->setError(CycleErrors::noAudio());
        }
        co_return;
    case Cycle::Recording:
        break;
    }
    QCoro::Task<> transcribing = transcribeRecording(std::nullopt);
    co_await transcribing;
}

QCoro::Task<> RecordingService::transcribeRecording(std::optional<Error> brokenOff)
{
    // From here on the cycle counts as transcribing: a cancel abandons it.
    const quint64 ticket = m_cancellations;
    const qint64 recordedMs = m_hasSamples ? m_samplesClock.elapsed() : 0;
    ++m_transcriptionsRunning;
    if (m_recordingState)
        m_recordingState->stopRecording();
    QCoro::Task<std::optional<QString>> stopping = m_collaborators.audioRecorder->stopRecording();
    const std::optional<QString> audioFile = co_await stopping;
    if (!audioFile || audioFile->isEmpty() || *audioFile == m_lastAudioFile) {
        --m_transcriptionsRunning;
        if (m_recordingState && ticket == m_cancellations)
            m_recordingState->setError(brokenOff ? *brokenOff : CycleErrors::noAudio());
        co_return;
    }
    m_lastAudioFile = *audioFile;
    QCoro::Task<> finishing = finishCycle(*audioFile, ticket, brokenOff ? -1 : recordedMs);
    co_await finishing;
    --m_transcriptionsRunning;
    // A recording cut short says why once its text (if any) is delivered, unless its
    // transcription failed and said so already.
    if (brokenOff && m_recordingState && ticket == m_cancellations && !m_recordingState->hasError())
        m_recordingState->setError(*brokenOff);
}

QCoro::Task<> RecordingService::cancel()
{
    ++m_cancellations;
    bool cancelled = false;
    bool discard = false;
    switch (m_cycle) {
    case Cycle::Starting:
        // The start sees the flag when it resumes and releases whatever it got.
        m_startCancelled = true;
        Log::info(LogCategory::dictation(), QStringLiteral("⏹️ Aufnahme abgebrochen"));
        cancelled = true;
        break;
    case Cycle::Recording:
        setCycle(Cycle::Cancelled);
        m_meterTimer->stop();
        Log::info(LogCategory::dictation(), QStringLiteral("⏹️ Aufnahme abgebrochen"));
        cancelled = true;
        discard = true;
        break;
    default:
        break;
    }
    if (m_transcriptionsRunning > 0) {
        // The transcription service logs the stop once it has happened.
        m_collaborators.transcriptionService->cancelTranscriptions();
        cancelled = true;
    }
    if (cancelled && m_recordingState)
        m_recordingState->cancel();
    if (cancelled)
        emit recordingEndedEarly();
    if (discard) {
        QCoro::Task<> discarding = discardRecording();
        co_await discarding;
    }
}

void RecordingService::setCycle(Cycle cycle)
{
    const auto active = [](Cycle c) { return c == Cycle::Starting || c == Cycle::Recording; };
    const bool changed = active(cycle) != active(m_cycle);
    m_cycle = cycle;
    if (changed)
        emit recordingActiveChanged(active(cycle));
}

QCoro::Task<> RecordingService::discardRecording()
{
    QCoro::Task<std::optional<QString>> stopping = m_collaborators.audioRecorder->stopRecording();
    const std::optional<QString> audioFile = co_await stopping;
    if (audioFile && !audioFile->isEmpty() && *audioFile != m_lastAudioFile) {
        m_lastAudioFile = *audioFile;
        deleteAudioFile(*audioFile);
    }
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

QCoro::Task<> RecordingService::finishCycle(QString audioFile, quint64 ticket, qint64 recordedMs)
{
    TranscriptionRequester& transcription = *m_collaborators.transcriptionService;
    QCoro::Task<Result<QString>> transcribing = transcription.transcribe(audioFile);
    const Result<QString> result = co_await transcribing;
    // The audio goes as soon as the text exists: nothing after this point (the history's save
    // included) can leave the recording behind.
    deleteAudioFile(audioFile);

    if (ticket != m_cancellations) {
        // Cancelled meanwhile: the state already went back to idle and may show a newer cycle.
        co_return;
    }

    if (!result) {
        if (m_recordingState)
            m_recordingState->setError(CycleErrors::transcriptionFailed(result.error()));
        co_return;
    }

    const QString& text = result.value();
    if (text.isEmpty()) {
        Log::info(LogCategory::dictation(), LogLine::noSpeech);
        if (m_recordingState && recordedMs < 0)
            m_recordingState->addTranscription(QString()); // the caller says why
        else if (m_recordingState)
            m_recordingState->endWithoutText(recordedMs < shortRecordingMs ? qtTrId("outcome.tooShort")
                                                                           : qtTrId("outcome.noSpeech"));
        co_return;
    }

    m_collaborators.clipboardService->copyToClipboard(text);
    m_collaborators.clipboardService->paste();
    if (m_recordingState)
        m_recordingState->addTranscription(text);
    if (m_collaborators.history)
        m_collaborators.history->addEntry(text, transcription.inputLanguageCode());
    Log::dictated(LogCategory::dictation(), LogLine::transcription, text, text);
}

void RecordingService::pasteLast()
{
    if (isBusy()) {
        Log::info(LogCategory::dictation(), LogLine::pasteLastWhileBusy);
        return;
    }
    const QList<TranscriptionEntry> entries =
        m_collaborators.history ? m_collaborators.history->entries() : QList<TranscriptionEntry>();
    if (entries.isEmpty()) {
        Log::info(LogCategory::dictation(), LogLine::pasteLastNothing);
        if (m_recordingState)
            m_recordingState->announceOutcome(qtTrId("outcome.nothingToPasteAgain"));
        return;
    }
    const QString text = entries.first().text;
    m_collaborators.clipboardService->rememberTarget();
    m_collaborators.clipboardService->copyToClipboard(text);
    m_collaborators.clipboardService->paste();
    Log::dictated(LogCategory::dictation(), LogLine::pastedAgain, text, text);
}

void RecordingService::deleteAudioFile(const QString& path)
{
    // Recordings are private; a file that is already gone needs no mention.
    QFile::remove(path);
}
