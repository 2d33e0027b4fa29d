#pragma once

#include <QString>

#include <utility>

// What went wrong, carried as one value from where it happens to where it is shown or logged:
// - kind: what callers decide on (retry, tell apart a cancel from a failure, ...);
// - userText: the sentence a window, the panel or a notification shows, already in the user's
//   language (built with qtTrId when the error is made, so make errors after the translations are
//   installed);
// - detail: the technical rendering for the log. Where the log has its own German words for a
//   failure ("Mikrofon-Zugriff verweigert", "Aufnahme fehlgeschlagen: …"), the detail is exactly
//   those words; elsewhere it names the underlying cause (a status code and address, a system
//   error, a loader's expected against actual value).
// A value type; copy it freely between threads.
class Error
{
public:
    enum class Kind
    {
        // The dictation cycle.
        MicrophoneDenied,    // no access to a microphone
        RecordingFailed,     // the recorder did not start; the cause follows in the texts
        NoAudio,             // the recording left no audio file
        NoModel,             // no model to transcribe with is on this computer
        TranscriptionFailed, // the transcription failed; the cause follows in the texts
        Cancelled,           // stopped on request; not a failure to show

        // Why the recorder did not start.
        RecorderUnavailable,      // no recorder at all
        RecorderDidNotStart,      // the recorder's stream did not start; the cause follows
        SoundServerUnreachable,   // no connection to the sound server
        SoundServerLost,          // the connection to the sound server broke
        RecordingSourceFailed,    // the capture source did not start
        CannotCreateFile,         // the recording file could not be created
        RecordingFolderUnusable,  // the private recording folder cannot be used
        RecordingFileNotFinished, // the recording file could not be finished

        // The transcription service and its engine.
        ModelNotLoaded,             // a model load failed
        InvalidAudioFile,           // the audio file to transcribe is missing or unreadable
        SpeechEngineNotInitialized, // no engine after a load that should have made one
        ModelLoadRunning,           // another model load is running; this one did not start
        EngineFailed,               // the engine failed on a file or a model

        // Getting a model: download and import.
        UnknownModel,      // no such model variant
        NotFound,          // HTTP 404
        HttpError,         // any other HTTP error status, or an unexpected answer
        Network,           // no connection, or it broke before the body began
        ConnectionDropped, // the body stopped part-way; the part is kept for a resume
        NoChecksum,        // the server reported no SHA-256 for the file
        ChecksumMismatch,  // the bytes are not the file the server describes
        DiskFull,          // not enough free space
        FileSystem,        // a file or folder could not be written
        RedirectRefused,   // to a non-web address, from https down to http, or too many hops
        InsecureEndpoint,  // plain http to another machine without the user's explicit consent
        InvalidModelFile,  // the file is no model the engine can load
        UnknownModelSize,  // a valid model whose dimensions match none of the offered sizes
    };

    Error(Kind kind, QString userText, QString detail)
        : m_kind(kind), m_userText(std::move(userText)), m_detail(std::move(detail))
    {
    }

    Kind kind() const { return m_kind; }
    const QString& userText() const { return m_userText; }
    const QString& detail() const { return m_detail; }

    // A wider failure caused by this one: `kind`, the user text `userTemplate` with this error's
    // user text for "%1", and the detail `detailPrefix` followed by this error's detail. Each
    // layer adds its own words once.
    Error causing(Kind kind, const QString& userTemplate, const QString& detailPrefix) const
    {
        return Error(kind, userTemplate.arg(m_userText), detailPrefix + m_detail);
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    Kind m_kind;
    QString m_userText;
    QString m_detail;
};
