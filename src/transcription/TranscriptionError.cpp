#include "transcription/TranscriptionError.h"

TranscriptionError TranscriptionError::transcriptionFailed(const QString& message)
{
    TranscriptionError error(Kind::transcriptionFailed);
    error.m_message = message;
    return error;
}

QString TranscriptionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::transcriptionFailed:
        //% "Transcription failed"
        return qtTrId("error.transcriptionFailed") + QStringLiteral(": ") + m_message;
    case Kind::modelNotFound:
        //% "The model was not found."
        return qtTrId("error.modelNotFound");
    case Kind::modelNotLoaded:
        //% "The model could not be loaded."
        return qtTrId("error.modelNotLoaded");
    case Kind::invalidAudioFile:
        //% "The audio file is missing or unreadable."
        return qtTrId("error.invalidAudioFile");
    case Kind::speechEngineNotInitialized:
        //% "The speech engine is not ready yet."
        return qtTrId("error.speechEngineNotInitialized");
    }
    return QString();
}
