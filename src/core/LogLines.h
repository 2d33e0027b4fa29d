#pragma once

#include <QString>

// The log lines other programs and people rely on, word for word. A line that ends in a value
// is given by its fixed start; a line with values inside is built by a function. Lines that
// quote what the user said are written through Log::dictated, which shows the text only with
// debug output on and its length otherwise.
namespace LogLine {

// Start and hotkey
inline const QString started = QStringLiteral("Quillo gestartet - ");
QString startedHolding(const QString& hotkeyDisplay);
// Where the desktop's own shortcut runs Quillo: `route` names it ("Tastenkürzel des Desktops
// (quillo --toggle)"), held or pressed once.
QString startedThrough(const QString& route, bool toggles);
// `mechanism` is what takes the combination from other programs ("X11-Tastengriff").
QString hotkeyGrabbed(const QString& mechanism);
// `reason` may be empty.
QString hotkeyNotGrabbed(const QString& mechanism, const QString& reason);
inline const QString hotkeyMonitorOnly =
    QStringLiteral("⚠️ Fallback-Monitor aktiv - der Hotkey erreicht auch das fokussierte Fenster");

// Dictation cycle
inline const QString recordingStarts = QStringLiteral("🎙️ Aufnahme startet...");
inline const QString recordingStops = QStringLiteral("🎙️ Aufnahme stoppt...");
inline const QString transcription = QStringLiteral("✅ Transkription: ");
inline const QString noSpeech = QStringLiteral("ℹ️ Keine Sprache erkannt - nichts eingefügt");
inline const QString emptyTranscription =
    QStringLiteral("ℹ️ Leere Transkription - nicht zur Historie hinzugefügt");

// Recorder
inline const QString recordingRuns = QStringLiteral("🎙️ Aufnahme läuft: ");
inline const QString noAudioFile = QStringLiteral("⚠️ Keine Audio-Datei gefunden");
inline const QString recordingStopped = QStringLiteral("🎙️ Aufnahme gestoppt: ");
QString recordingSize(double seconds, qint64 bytes);
inline const QString veryShortRecording =
    QStringLiteral("⚠️ Sehr kurze Aufnahme (<0.5s) - möglicherweise zu kurz für Erkennung");
inline const QString recordingNotFinished = QStringLiteral("⚠️ Aufnahme nicht erfolgreich beendet");
inline const QString encodingError = QStringLiteral("❌ Encoding-Fehler: ");

// Clipboard and paste
inline const QString copiedToClipboard = QStringLiteral("📋 In Zwischenablage kopiert: ");
inline const QString pasteSent = QStringLiteral("⌨️ Paste-Event gesendet");
// pasteSent with the keys of the chord that went out (PasteChords::logKeys):
// "⌨️ Paste-Event gesendet (Strg+Umschalt+V)".
QString pasteSentWith(const QString& keys);
// Pasting the newest dictation again.
inline const QString pastedAgain = QStringLiteral("🔁 Letztes Diktat erneut eingefügt: ");
inline const QString pasteLastNothing = QStringLiteral("ℹ️ Kein Diktat zum erneuten Einfügen");
inline const QString pasteLastWhileBusy =
    QStringLiteral("ℹ️ Letztes Diktat nicht erneut eingefügt - ein Diktat läuft");
inline const QString pasteNotSent =
    QStringLiteral("⚠️ Paste-Event nicht gesendet - Text bleibt in der Zwischenablage");

// Model loading
inline const QString engineAlreadyLoading = QStringLiteral("⏳ SpeechEngine wird bereits initialisiert...");
inline const QString engineInitialising = QStringLiteral("🔄 Initialisiere SpeechEngine mit Modell: ");
inline const QString modelOnDisk = QStringLiteral("📦 Modell bereits heruntergeladen, lade in Speicher...");
inline const QString modelDownloading = QStringLiteral("⬇️ Modell wird heruntergeladen...");
inline const QString modelFolder = QStringLiteral("📁 Modell-Speicherort: ");
inline const QString hardwareMode = QStringLiteral("⚙️ Hardware-Modus: ");
// The mode and what it does here: "Effizient (2 Threads auf 4 Prozessoren)".
QString hardwareModeThreads(bool performance, int threads, int cores);
inline const QString cancelledAfterDownload = QStringLiteral("⏹️ Laden nach Download abgebrochen");
inline const QString cancelledAfterLoad = QStringLiteral("⏹️ Laden nach Modell-Load abgebrochen");
inline const QString engineReady = QStringLiteral("✅ SpeechEngine bereit mit Modell: ");
inline const QString cancelledDuringError = QStringLiteral("⏹️ Laden abgebrochen (während Fehler)");
inline const QString engineFailed = QStringLiteral("❌ SpeechEngine Initialisierung fehlgeschlagen: ");
QString modelAlreadyLoaded(const QString& name);
inline const QString switchingModel = QStringLiteral("🔄 Wechsle/Lade Modell: ");
inline const QString cancelRequested = QStringLiteral("⏹️ Abbruch angefordert...");
inline const QString updatingModel = QStringLiteral("🔄 Aktualisiere Modell: ");

// Transcription request
inline const QString transcriptionStarts = QStringLiteral("🔄 Starte Transkription: ");
inline const QString audioFileMissing = QStringLiteral("❌ Audio-Datei nicht gefunden: ");
inline const QString audioFileFound = QStringLiteral("📁 Audio-Datei gefunden: ");
QString language(const QString& languageName, bool translate, const QString& temperature);
inline const QString transcriptionFailed = QStringLiteral("❌ Transkription fehlgeschlagen: ");
inline const QString rawText = QStringLiteral("📝 Roher Text: ");
QString rawTextQuoted(const QString& text);
inline const QString transcriptionDone = QStringLiteral("✅ Transkription fertig: ");
inline const QString transcriptionTooShort = QStringLiteral("⚠️ Zu kurze Transkription - ignoriert");

// Model store and downloads
inline const QString modelDeleted = QStringLiteral("🗑️ Modell gelöscht: ");
inline const QString modelDownloadFailed = QStringLiteral("❌ Modell-Download fehlgeschlagen: ");

// History
QString historyEntryAdded(int count, int limit);
inline const QString historySaveFailed = QStringLiteral("❌ Historie: Speichern fehlgeschlagen");
QString historyLoaded(int count);
inline const QString historyCleared = QStringLiteral("🗑️ Historie: Alle Einträge gelöscht");
inline const QString textCopied = QStringLiteral("📋 Text kopiert: ");

// Settings
inline const QString loginItemError = QStringLiteral("❌ Login-Item Fehler: ");

// What stands in a line in place of dictated text when debug output is off.
QString length(int characters);

} // namespace LogLine
