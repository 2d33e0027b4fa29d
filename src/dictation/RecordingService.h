#pragma once

#include "dictation/RecordingCollaborators.h"
#include "dictation/RecordingState.h"
#include "platform/MicrophoneAccess.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;
class TranscriptionHistory;
class TranscriptionRequester;

// Drives one dictation cycle: start asks for the microphone and starts the recorder; stop ends the
// recording, transcribes the file, and on success copies, pastes, shows and stores the text. Every
// failure ends up as the error message of the attached RecordingState, never towards the caller.
// Every audio file the recorder hands back is deleted as soon as its transcription has returned,
// before the text is pasted or stored.
// Main thread only.
class RecordingService : public QObject
{
    Q_OBJECT

public:
    // All four are required. Where the desktop lacks something (no sound server, no microphone),
    // the platform's stand-in behind the collaborator fails the way the real one would, and the
    // cycle reports that failure like any other.
    struct Collaborators
    {
        std::shared_ptr<AudioRecorderInterface> audioRecorder{};
        std::shared_ptr<TranscriptionRequester> transcriptionService{};
        std::shared_ptr<ClipboardInterface> clipboardService{};
        std::shared_ptr<MicrophoneAccess> microphoneAccess{};
        // Where pasted texts are kept; none: they are not kept. Outlives the service.
        TranscriptionHistory* history = nullptr;
    };

    explicit RecordingService(Collaborators collaborators, QObject* parent = nullptr);
    ~RecordingService() override;

    // The state the cycle reports to; may be none, then every state update is skipped.
    RecordingState* recordingState() const { return m_recordingState; }
    void setRecordingState(RecordingState* state) { m_recordingState = state; }

    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();

    // Drops whatever the dictation is doing, so that nothing of it is pasted or kept: a start in
    // progress ends without recording, a recording stops and its audio is deleted, running
    // transcriptions are abandoned (their text is neither pasted nor stored). The state goes back
    // to idle at once; a stop that follows (the hotkey's release) does nothing. Does nothing when
    // idle.
    QCoro::Task<> cancel();

    // Pastes the newest text of the history again into the focused window, the way a dictation
    // pastes its own. Nothing while a dictation is under way (it pastes its text when it ends); an
    // empty history is announced as the outcome.
    void pasteLast();

    // A recording starts or runs.
    bool isRecordingActive() const { return m_cycle == Cycle::Starting || m_cycle == Cycle::Recording; }

    // A start, a recording or a transcription of this service is under way.
    bool isBusy() const
    {
        return m_cycle == Cycle::Starting || m_cycle == Cycle::Recording || m_transcriptionsRunning > 0;
    }

    // How often the state's input level (and the wait for the first samples) is updated.
    static constexpr int meterIntervalMs = 40;
    // A recording without text shorter than this was a tap rather than speech.
    static constexpr qint64 shortRecordingMs = 500;
    QCoro::Task<MicrophoneStatus> checkMicrophone();

signals:
    // A start has finished waiting for the microphone and the recorder (successfully or not).
    void startSettled();
    // A recording is starting or running (true), or neither any more (false).
    void recordingActiveChanged(bool active);
    // The recording ended before a stop asked for it: cancelled, or the sound server went away.
    // A stop that follows (the hotkey's release) has nothing to do.
    void recordingEndedEarly();

private:
    // Where this service's cycle stands; a stop acts on the outcome of the start before it.
    enum class Cycle
    {
        Idle,        // no start since the last stop (or since launch)
        Starting,    // a start is waiting for the permission or the recorder
        Recording,   // the recorder runs for this cycle
        StartDenied, // microphone access was refused; the recorder was never asked
        StartFailed, // the recorder was asked but did not start
        Cancelled,   // cancelled since the last start; a stop has nothing to do
        Refused,     // no model to transcribe with; the recorder was never asked
        BrokenOff,   // the recording broke off by itself (no sound server); a stop has nothing to do
    };

    void setCycle(Cycle cycle);
    QCoro::Task<> transcribeRecording(std::optional<Error> brokenOff);
    // `recordedMs`: how long the recording ran, to tell a tap from silence; negative: the caller
    // says why an empty text came.
    QCoro::Task<> finishCycle(QString audioFile, quint64 ticket, qint64 recordedMs);
    QCoro::Task<> endFailedStart(Cycle outcome);
    QCoro::Task<> discardRecording();
    void updateMeter();
    static void deleteAudioFile(const QString& path);

    Collaborators m_collaborators;
    QPointer<RecordingState> m_recordingState;
    Cycle m_cycle = Cycle::Idle;
    bool m_startCancelled = false; // cancel() came while the start was waiting
    bool m_hasSamples = false;     // the running recording's microphone delivers
    QTimer* m_meterTimer = nullptr;
    QElapsedTimer m_startClock;
    QElapsedTimer m_samplesClock; // since the running recording's first samples
    // Raised by every cancel(); a transcription that began under an older value is abandoned.
    quint64 m_cancellations = 0;
    int m_transcriptionsRunning = 0;
    // The file of the last cycle this service took over; a recorder that hands it out again is
    // not giving this cycle's audio.
    QString m_lastAudioFile;
};
