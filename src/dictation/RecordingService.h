#pragma once

#include "dictation/RecordingCollaborators.h"
#include "dictation/RecordingState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class MicrophoneAccess;
class TranscriptionRequester;

// Drives one dictation cycle: start asks for the microphone and starts the recorder; stop ends the
// recording, transcribes the file, and on success copies, pastes, shows and stores the text. Every
// failure ends up as the error message of the attached RecordingState, never towards the caller.
// Every audio file the recorder hands back is deleted once the cycle is done with it.
// Main thread only.
class RecordingService : public QObject
{
    Q_OBJECT

public:
    // A collaborator left empty is replaced by one that reports itself unavailable (no microphone
    // access, a recorder that cannot start, no transcription), so a half-wired service fails with
    // the usual messages instead of crashing.
    struct Collaborators
    {
        std::shared_ptr<AudioRecorderInterface> audioRecorder{};
        std::shared_ptr<TranscriptionRequester> transcriptionService{};
        std::shared_ptr<ClipboardInterface> clipboardService{};
        std::shared_ptr<MicrophoneAccess> microphoneAccess{};
    };

    explicit RecordingService(Collaborators collaborators, QObject* parent = nullptr);
    ~RecordingService() override;

    // The process-wide instance, created on first use by the factory installed with
    // setSharedFactory() (the application installs one that knows the desktop's backends).
    // Without a factory it is made of unavailable collaborators. Never destroyed.
    static RecordingService* shared();
    using Factory = std::function<std::unique_ptr<RecordingService>()>;
    // Returns false (and changes nothing) once the shared instance exists.
    static bool setSharedFactory(Factory factory);

    // The state the cycle reports to; may be none, then every state update is skipped.
    RecordingState* recordingState() const { return m_recordingState; }
    void setRecordingState(RecordingState* state) { m_recordingState = state; }

    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();
    QCoro::Task<bool> requestMicrophonePermission();

    // "Aufnahme fehlgeschlagen: " followed by the description, with the prefix standing once even
    // when the description already carries it (once or several times).
    static QString recordingFailedMessage(const QString& description);

signals:
    // A start has finished waiting for the microphone and the recorder (successfully or not).
    void startSettled();

private:
    // Where this service's cycle stands; a stop acts on the outcome of the start before it.
    enum class Cycle
    {
        Idle,        // no start since the last stop (or since launch)
        Starting,    // a start is waiting for the permission or the recorder
        Recording,   // the recorder runs for this cycle
        StartDenied, // microphone access was refused; the recorder was never asked
        StartFailed, // the recorder was asked but did not start
    };

    QCoro::Task<> finishCycle(QString audioFile);
    QCoro::Task<> endFailedStart(Cycle outcome);
    static void deleteAudioFile(const QString& path);

    Collaborators m_collaborators;
    QPointer<RecordingState> m_recordingState;
    Cycle m_cycle = Cycle::Idle;
    // The file of the last cycle this service took over; a recorder that hands it out again is
    // not giving this cycle's audio.
    QString m_lastAudioFile;
};
