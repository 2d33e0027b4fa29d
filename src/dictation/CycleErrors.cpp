/*
 * Builds each failure of the dictation cycle as an Error of its own kind, with a translated text
 * for the user and fixed German words for the log. The three that wrap a cause pass their kind,
 * text and German prefix to the cause's causing(), so the cause's detail comes after the prefix.
 */
#include "dictation/CycleErrors.h"

namespace CycleErrors {

Error microphoneDenied(MicrophoneStatus why)
{
    // A missing sound server gets its own user text, and every other status gets the input-device
    // text. The kind and the German words are the same for both.
    return Error(Error::Kind::MicrophoneDenied,
                 why == MicrophoneStatus::NoSoundServer ? qtTrId("error.noSoundServerRunning")
                                                        : qtTrId("error.noInputDevice"),
                 QStringLiteral("Mikrofon-Zugriff verweigert"));
}

Error noAudio()
{
    return Error(Error::Kind::NoAudio, qtTrId("error.noAudio"), QStringLiteral("Keine Audio-Daten"));
}

Error noRecorder()
{
    return Error(Error::Kind::RecorderUnavailable, qtTrId("error.noRecorder"),
                 QStringLiteral("Kein Aufnahmegerät verfügbar"));
}

Error recorderDidNotStart(const Error& cause)
{
    return cause.causing(Error::Kind::RecorderDidNotStart, qtTrId("error.recorderDidNotStart"),
                         QStringLiteral("Recorder konnte nicht starten: "));
}

Error recordingFailed(const Error& cause)
{
    return cause.causing(Error::Kind::RecordingFailed, qtTrId("error.recordingFailedWith"),
                         QStringLiteral("Aufnahme fehlgeschlagen: "));
}

Error soundServerLost()
{
    return Error(Error::Kind::SoundServerLost, qtTrId("error.soundServerLostWhileRecording"),
                 QStringLiteral("Verbindung zum Audio-Server während der Aufnahme verloren"));
}

Error transcriptionFailed(const Error& cause)
{
    return cause.causing(Error::Kind::TranscriptionFailed, qtTrId("error.transcriptionFailedWith"),
                         QStringLiteral("Transkription fehlgeschlagen: "));
}

} // namespace CycleErrors
