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
        microphoneDenied,    // no access to a microphone
        recordingFailed,     // the recorder did not start; the cause follows in the texts
        noAudio,             // the recording left no audio file
        noModel,             // no model to transcribe with is on this computer
        transcriptionFailed, // the transcription failed; the cause follows in the texts
        cancelled,           // stopped on request; not a failure to show

        // Why the recorder did not start.
        recorderUnavailable,      // no recorder at all
        recorderDidNotStart,      // the recorder's stream did not start; the cause follows
        soundServerUnreachable,   // no connection to the sound server
        soundServerLost,          // the connection to the sound server broke
        recordingSourceFailed,    // the capture source did not start
        cannotCreateFile,         // the recording file could not be created
        recordingFolderUnusable,  // the private recording folder cannot be used
        recordingFileNotFinished, // the recording file could not be finished

        // The transcription service and its engine.
        modelNotLoaded,             // a model load failed
        invalidAudioFile,           // the audio file to transcribe is missing or unreadable
        speechEngineNotInitialized, // no engine after a load that should have made one
        modelLoadRunning,           // another model load is running; this one did not start
        engineFailed,               // the engine failed on a file or a model

        // Getting a model: download and import.
        unknownModel,      // no such model variant
        notFound,          // HTTP 404
        httpError,         // any other HTTP error status, or an unexpected answer
        network,           // no connection, or it broke before the body began
        connectionDropped, // the body stopped part-way; the part is kept for a resume
        noChecksum,        // the server reported no SHA-256 for the file
        checksumMismatch,  // the bytes are not the file the server describes
        diskFull,          // not enough free space
        fileSystem,        // a file or folder could not be written
        redirectRefused,   // to a non-web address, from https down to http, or too many hops
        insecureEndpoint,  // plain http to another machine without the user's explicit consent
        invalidModelFile,  // the file is no model the engine can load
        unknownModelSize,  // a valid model whose dimensions match none of the offered sizes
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
