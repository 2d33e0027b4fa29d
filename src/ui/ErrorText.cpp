/*
 * Translates the German messages of the dictation cycle into the user's language, trying three
 * kinds of match in turn. Whole messages are looked up in kExact. Known prefixes are looked up in
 * kPrefixes, and the rest of the message is translated recursively and placed into the prefix's
 * text. Two messages that carry a path and a reason are matched by pattern. Tables are scanned in
 * order, the first hit wins, and a message that matches nothing is returned as it is.
 */
#include "ui/ErrorText.h"

#include <QRegularExpression>

namespace {

struct Exact
{
    const char* message;
    const char* id;
};

struct Prefix
{
    const char* prefix;
    const char* id; // "%1" stands for the rest
};

// Several wordings of the same message map to one id, so either one the cycle produces gets the
// same translation.
constexpr Exact kExact[] = {
    {"Mikrofon-Zugriff verweigert", "error.microphoneDenied"},
    {"Mikrofon-Zugriff wurde verweigert", "error.microphoneDenied"},
    {"Keine Audio-Daten", "error.noAudio"},
    {"Keine Audio-Daten aufgenommen", "error.noAudio"},
    {"Kein Aufnahmegerät verfügbar", "error.noRecorder"},
    {"Keine Spracherkennung verfügbar", "error.noRecognizer"},
    {"Datei konnte nicht abgeschlossen werden", "error.fileNotFinished"},
};

constexpr Prefix kPrefixes[] = {
    {"Transkription fehlgeschlagen: ", "error.transcriptionFailedWith"},
    {"Aufnahme fehlgeschlagen: ", "error.recordingFailedWith"},
    {"Recorder konnte nicht starten: ", "error.recorderDidNotStart"},
    {"Keine Verbindung zum Audio-Server: ", "error.noSoundServer"},
    {"Verbindung zum Audio-Server abgebrochen: ", "error.soundServerLost"},
    {"Die Aufnahmequelle startet nicht: ", "error.sourceDidNotStart"},
};

} // namespace

namespace ErrorText {

QString forUser(const QString& message)
{
    for (const Exact& entry : kExact) {
        if (message == QLatin1String(entry.message))
            return qtTrId(entry.id);
    }
    for (const Prefix& entry : kPrefixes) {
        const QString prefix = QString::fromUtf8(entry.prefix);
        if (!message.startsWith(prefix))
            continue;
        // The remainder goes through forUser again before it fills %1. For example, "Aufnahme
        // fehlgeschlagen: Keine Audio-Daten" yields the translated error.recordingFailedWith with
        // the translated error.noAudio inside. Each call works on a shorter string, so the
        // recursion ends.
        QString rest = message.mid(prefix.size());
        // A transcription error's own description may already open with its translated kind.
        const QString kind = qtTrId("error.transcriptionFailed") + QStringLiteral(": ");
        // The stripping applies only to the transcription prefix. Without it the user would read
        // the translated kind twice, once from the id and once from the engine's description.
        if (QLatin1String(entry.id) == QLatin1String("error.transcriptionFailedWith") &&
            rest.startsWith(kind))
            rest = rest.mid(kind.size());
        return qtTrId(entry.id).arg(forUser(rest));
    }
    static const QRegularExpression cannotCreate(
        QStringLiteral("^Die Datei (.*) kann nicht angelegt werden: (.*)$"));
    if (const QRegularExpressionMatch match = cannotCreate.match(message); match.hasMatch())
        return qtTrId("error.cannotCreateFile").arg(match.captured(1), match.captured(2));
    static const QRegularExpression folderUnusable(
        QStringLiteral("^Der Aufnahmeordner (.*) ist nicht nutzbar: (.*)$"));
    if (const QRegularExpressionMatch match = folderUnusable.match(message); match.hasMatch()) {
        QString reason = match.captured(2);
        // Only these two reasons have translations. Any other reason is passed through in the
        // original words.
        if (reason == QStringLiteral("ein Verweis oder eine Datei, kein Ordner"))
            reason = qtTrId("error.recordingFolderNotAFolder");
        else if (reason == QStringLiteral("er gehört einem anderen Benutzer"))
            reason = qtTrId("error.recordingFolderForeign");
        return qtTrId("error.recordingFolderUnusable").arg(match.captured(1), reason);
    }
    // Unknown messages reach the user in the German the log uses.
    return message;
}

} // namespace ErrorText
