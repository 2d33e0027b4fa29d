#include "dictation/CycleErrors.h"

namespace CycleErrors {

Error microphoneDenied(MicrophoneStatus why)
{
    return Error(Error::Kind::microphoneDenied,
                 why == MicrophoneStatus::noSoundServer ? qtTrId("error.noSoundServerRunning")
                                                        : qtTrId("error.noInputDevice"),
                 QStringLiteral("Mikrofon-Zugriff verweigert"));
}

Error noAudio()
{
    return Error(Error::Kind::noAudio, qtTrId("error.noAudio"), QStringLiteral("Keine Audio-Daten"));
}

Error noRecorder()
{
    return Error(Error::Kind::recorderUnavailable, qtTrId("error.noRecorder"),
                 QStringLiteral("Kein Aufnahmegerät verfügbar"));
}

Error recorderDidNotStart(const Error& cause)
{
    return cause.causing(Error::Kind::recorderDidNotStart, qtTrId("error.recorderDidNotStart"),
                         QStringLiteral("Recorder konnte nicht starten: "));
}

Error recordingFailed(const Error& cause)
{
    return cause.causing(Error::Kind::recordingFailed, qtTrId("error.recordingFailedWith"),
                         QStringLiteral("Aufnahme fehlgeschlagen: "));
}

Error soundServerLost()
{
    return Error(Error::Kind::soundServerLost, qtTrId("error.soundServerLostWhileRecording"),
                 QStringLiteral("Verbindung zum Audio-Server während der Aufnahme verloren"));
}

Error transcriptionFailed(const Error& cause)
{
    return cause.causing(Error::Kind::transcriptionFailed, qtTrId("error.transcriptionFailedWith"),
                         QStringLiteral("Transkription fehlgeschlagen: "));
}

} // namespace CycleErrors
