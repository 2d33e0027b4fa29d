#pragma once

#include <QString>

// Failures of the transcription service. The description is localized.
class TranscriptionError
{
public:
    enum class Kind
    {
        transcriptionFailed,        // the engine's transcription failed (carries its message)
        modelNotFound,              // raised by no operation; kept for completeness
        modelNotLoaded,             // a model load failed and was not cancelled
        invalidAudioFile,           // the audio file to transcribe does not exist
        speechEngineNotInitialized, // no engine exists after an attempted load
    };

    static TranscriptionError transcriptionFailed(const QString& message);
    static TranscriptionError modelNotFound() { return TranscriptionError(Kind::modelNotFound); }
    static TranscriptionError modelNotLoaded() { return TranscriptionError(Kind::modelNotLoaded); }
    static TranscriptionError invalidAudioFile() { return TranscriptionError(Kind::invalidAudioFile); }
    static TranscriptionError speechEngineNotInitialized()
    {
        return TranscriptionError(Kind::speechEngineNotInitialized);
    }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString errorDescription() const;

    friend bool operator==(const TranscriptionError& a, const TranscriptionError& b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    explicit TranscriptionError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_message;
};
