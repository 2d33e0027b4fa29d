<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="menu.recording">
        <source>Recording</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message id="menu.transcribing">
        <source>Transcribing…</source>
        <translation>Transkribiere …</translation>
    </message>
    <message id="menu.ready">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="menu.recentTranscriptions">
        <source>Recent transcriptions</source>
        <translation>Letzte Transkriptionen</translation>
    </message>
    <message id="menu.startRecording">
        <source>Start Recording</source>
        <translation>Aufnahme starten</translation>
    </message>
    <message id="menu.stop">
        <source>Stop Recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message id="accessibility.recordingButtonHint">
        <source>Starts or stops a dictation</source>
        <translation>Startet oder beendet ein Diktat</translation>
    </message>
    <message id="menu.history">
        <source>History…</source>
        <translation>Verlauf …</translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message id="menu.settingsShortcut">
        <source>Ctrl+,</source>
        <translation>Strg+,</translation>
    </message>
    <message id="menu.quit">
        <source>Quit Quillo</source>
        <translation>Quillo beenden</translation>
    </message>
    <message id="menu.quitShortcut">
        <source>Ctrl+Q</source>
        <translation>Strg+Q</translation>
    </message>
    <message id="menu.copyHint">
        <source>Click to copy</source>
        <translation>Zum Kopieren klicken</translation>
    </message>
    <message id="menu.delete">
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message id="menu.windowTitle">
        <source>Quillo</source>
        <translation>Quillo</translation>
    </message>
    <message id="tray.tooltip">
        <source>Quillo – ready</source>
        <translation>Quillo – bereit</translation>
    </message>
    <message id="tray.tooltipRecording">
        <source>Quillo – recording %1</source>
        <translation>Quillo – Aufnahme %1</translation>
    </message>
    <message id="tray.tooltipTranscribing">
        <source>Quillo – transcribing…</source>
        <translation>Quillo – transkribiere …</translation>
    </message>
    <message id="history.title">
        <source>Transcription History</source>
        <translation>Transkriptionsverlauf</translation>
    </message>
    <message id="history.entries">
        <source>entries</source>
        <translation>Einträge</translation>
    </message>
    <message id="history.deleteAll">
        <source>Delete All</source>
        <translation>Alle löschen</translation>
    </message>
    <message id="history.empty">
        <source>No Transcriptions Yet</source>
        <translation>Noch keine Transkriptionen</translation>
    </message>
    <message id="history.emptyHint">
        <source>Hold the hotkey and speak – your dictations will show up here.</source>
        <translation>Halte den Hotkey gedrückt und sprich – deine Diktate erscheinen hier.</translation>
    </message>
    <message id="history.copy">
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message id="history.delete">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="history.deleteAllTitle">
        <source>Delete all transcriptions?</source>
        <translation>Alle Transkriptionen löschen?</translation>
    </message>
    <message id="history.deleteAllMessage">
        <source>Every entry will be removed from the history. This cannot be undone.</source>
        <translation>Alle Einträge werden aus dem Verlauf entfernt. Das kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message id="history.ageNow">
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message id="settings.cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="accessibility.appIcon">
        <source>Quillo icon</source>
        <translation>Quillo-Symbol</translation>
    </message>
    <message id="onboarding.welcome">
        <source>Welcome to Quillo</source>
        <translation>Willkommen bei Quillo</translation>
    </message>
    <message id="onboarding.description">
        <source>Hold a key, speak, let go – the text lands where you type.</source>
        <translation>Taste halten, sprechen, loslassen – der Text landet dort, wo du tippst.</translation>
    </message>
    <message id="onboarding.microphone">
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
    <message id="onboarding.accessibility">
        <source>Automatic Pasting</source>
        <translation>Automatisches Einfügen</translation>
    </message>
    <message id="onboarding.whisperModel">
        <source>Whisper Model</source>
        <translation>Whisper-Modell</translation>
    </message>
    <message id="onboarding.allow">
        <source>Check again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message id="onboarding.openSettings">
        <source>Open Settings</source>
        <translation>Einstellungen öffnen</translation>
    </message>
    <message id="onboarding.download">
        <source>Download</source>
        <translation>Laden</translation>
    </message>
    <message id="onboarding.letsGo">
        <source>Let's Go</source>
        <translation>Los geht's</translation>
    </message>
    <message id="onboarding.hintMicrophone">
        <source>Quillo needs a sound server with a microphone to hear you.</source>
        <translation>Quillo braucht einen Audio-Server mit einem Mikrofon, um dich zu hören.</translation>
    </message>
    <message id="onboarding.hintAccessibility">
        <source>Quillo must be able to send the paste keystroke (XTest).</source>
        <translation>Quillo muss den Tastendruck zum Einfügen senden können (XTest).</translation>
    </message>
    <message id="onboarding.hintModel">
        <source>Download the speech model to finish.</source>
        <translation>Lade das Sprachmodell, um fertig zu werden.</translation>
    </message>
    <message id="onboarding.permissionRequired">
        <source>Required</source>
        <translation>Erforderlich</translation>
    </message>
    <message id="onboarding.accessGranted">
        <source>Access granted</source>
        <translation>Zugriff erteilt</translation>
    </message>
    <message id="onboarding.enableInSettings">
        <source>Enable in the system settings</source>
        <translation>In den Systemeinstellungen aktivieren</translation>
    </message>
    <message id="settings.title">
        <source>Quillo Settings</source>
        <translation>Quillo-Einstellungen</translation>
    </message>
    <message id="settings.general">
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message id="settings.model">
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message id="settings.advanced">
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message id="settings.about">
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message id="status.notStarted">
        <source>Not started</source>
        <translation>Nicht gestartet</translation>
    </message>
    <message id="status.downloading">
        <source>Downloading…</source>
        <translation>Wird heruntergeladen …</translation>
    </message>
    <message id="status.downloaded">
        <source>Downloaded</source>
        <translation>Heruntergeladen</translation>
    </message>
    <message id="status.loading">
        <source>Loading…</source>
        <translation>Wird geladen …</translation>
    </message>
    <message id="status.ready">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="status.failed">
        <source>Failed:</source>
        <translation>Fehlgeschlagen:</translation>
    </message>
    <message id="error.modelNotLoaded">
        <source>The model could not be loaded</source>
        <translation>Das Modell konnte nicht geladen werden</translation>
    </message>
    <message id="error.invalidAudioFile">
        <source>Invalid audio file</source>
        <translation>Ungültige Audiodatei</translation>
    </message>
    <message id="error.speechEngineNotInitialized">
        <source>The speech engine is not ready</source>
        <translation>Die Spracherkennung ist nicht bereit</translation>
    </message>
    <message id="language.auto">
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message id="language.german">
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message id="language.english">
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message id="language.french">
        <source>French</source>
        <translation>Französisch</translation>
    </message>
    <message id="language.spanish">
        <source>Spanish</source>
        <translation>Spanisch</translation>
    </message>
    <message id="language.italian">
        <source>Italian</source>
        <translation>Italienisch</translation>
    </message>
    <message id="language.portuguese">
        <source>Portuguese</source>
        <translation>Portugiesisch</translation>
    </message>
    <message id="language.dutch">
        <source>Dutch</source>
        <translation>Niederländisch</translation>
    </message>
    <message id="language.polish">
        <source>Polish</source>
        <translation>Polnisch</translation>
    </message>
    <message id="language.russian">
        <source>Russian</source>
        <translation>Russisch</translation>
    </message>
    <message id="language.japanese">
        <source>Japanese</source>
        <translation>Japanisch</translation>
    </message>
    <message id="language.chinese">
        <source>Chinese</source>
        <translation>Chinesisch</translation>
    </message>
    <message id="model.tiny.name">
        <source>Tiny</source>
        <translation>Tiny</translation>
    </message>
    <message id="model.tiny.desc">
        <source>Fastest, about 75 MB – good for short dictations</source>
        <translation>Am schnellsten, etwa 75 MB – gut für kurze Diktate</translation>
    </message>
    <message id="model.base.name">
        <source>Base</source>
        <translation>Base</translation>
    </message>
    <message id="model.base.desc">
        <source>Fast and more accurate, about 140 MB</source>
        <translation>Schnell und genauer, etwa 140 MB</translation>
    </message>
    <message id="model.small.name">
        <source>Small</source>
        <translation>Small</translation>
    </message>
    <message id="model.small.desc">
        <source>Balanced, about 460 MB</source>
        <translation>Ausgewogen, etwa 460 MB</translation>
    </message>
    <message id="model.medium.name">
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message id="model.medium.desc">
        <source>Very accurate, about 1.5 GB</source>
        <translation>Sehr genau, etwa 1,5 GB</translation>
    </message>
    <message id="model.large.name">
        <source>Large v3</source>
        <translation>Large v3</translation>
    </message>
    <message id="model.large.desc">
        <source>Most accurate, about 3 GB – needs a fast computer</source>
        <translation>Am genauesten, etwa 3 GB – braucht einen schnellen Rechner</translation>
    </message>
    <message id="model.turbo.name">
        <source>Large v3 Turbo</source>
        <translation>Large v3 Turbo</translation>
    </message>
    <message id="model.turbo.desc">
        <source>Nearly as accurate as Large v3 and several times faster, about 1.6 GB</source>
        <translation>Fast so genau wie Large v3 und mehrfach schneller, etwa 1,6 GB</translation>
    </message>
    <message id="download.error.cancelled">
        <source>The download was cancelled.</source>
        <translation>Der Download wurde abgebrochen.</translation>
    </message>
    <message id="download.error.checksum">
        <source>The downloaded model is damaged (checksum mismatch). Please try again.</source>
        <translation>Das heruntergeladene Modell ist beschädigt (Prüfsumme stimmt nicht). Bitte versuche es erneut.</translation>
    </message>
    <message id="download.error.diskFull">
        <source>Not enough free disk space to download the model.</source>
        <translation>Nicht genug freier Speicherplatz für das Modell.</translation>
    </message>
    <message id="download.error.http">
        <source>The server refused the download (HTTP %1).</source>
        <translation>Der Server hat den Download abgelehnt (HTTP %1).</translation>
    </message>
    <message id="download.error.network">
        <source>Could not reach the model server. Check the internet connection and try again.</source>
        <translation>Der Modellserver ist nicht erreichbar. Bitte prüfe die Internetverbindung und versuche es erneut.</translation>
    </message>
    <message id="download.error.notFound">
        <source>The model file was not found on the server (HTTP 404).</source>
        <translation>Die Modelldatei wurde auf dem Server nicht gefunden (HTTP 404).</translation>
    </message>
    <message id="download.error.tooLarge">
        <source>The model server sent more data than the model can have.</source>
        <translation>Der Modellserver hat mehr Daten gesendet, als das Modell haben kann.</translation>
    </message>
    <message id="download.error.range">
        <source>The model server sent an unexpected part of the file.</source>
        <translation>Der Modellserver hat einen unerwarteten Teil der Datei gesendet.</translation>
    </message>
    <message id="download.error.redirects">
        <source>The model server redirected too often.</source>
        <translation>Der Modellserver hat zu oft umgeleitet.</translation>
    </message>
    <message id="download.error.unknownModel">
        <source>Unknown model "%1".</source>
        <translation>Unbekanntes Modell „%1“.</translation>
    </message>
    <message id="download.error.write">
        <source>The model could not be saved: %1</source>
        <translation>Das Modell konnte nicht gespeichert werden: %1</translation>
    </message>
    <message id="download.error.dropped">
        <source>The connection broke off during the download. Try again to continue it.</source>
        <translation>Die Verbindung ist während des Downloads abgebrochen. Versuche es erneut, um fortzusetzen.</translation>
    </message>
    <message id="download.error.noChecksum">
        <source>The model server did not report a checksum, so the download cannot be verified.</source>
        <translation>Der Modellserver hat keine Prüfsumme geliefert, daher kann der Download nicht geprüft werden.</translation>
    </message>
    <message id="download.error.redirectScheme">
        <source>The model server redirected the download to an address that is not a web address.</source>
        <translation>Der Modellserver hat den Download auf eine Adresse umgeleitet, die keine Webadresse ist.</translation>
    </message>
    <message id="download.error.redirectInsecure">
        <source>The model server redirected the download from an encrypted to an unencrypted connection.</source>
        <translation>Der Modellserver hat den Download von einer verschlüsselten auf eine unverschlüsselte Verbindung umgeleitet.</translation>
    </message>
    <message id="download.error.insecureEndpoint">
        <source>The model server address uses unencrypted HTTP. Use an HTTPS address, or set QUILLO_ALLOW_INSECURE_ENDPOINT=1 to allow it.</source>
        <translation>Die Adresse des Modellservers verwendet unverschlüsseltes HTTP. Verwende eine HTTPS-Adresse oder erlaube es mit QUILLO_ALLOW_INSECURE_ENDPOINT=1.</translation>
    </message>
    <message id="engine.error.load">
        <source>The model file could not be loaded: %1</source>
        <translation>Die Modelldatei konnte nicht geladen werden: %1</translation>
    </message>
    <message id="engine.error.notLoaded">
        <source>The model is not loaded.</source>
        <translation>Das Modell ist nicht geladen.</translation>
    </message>
    <message id="engine.error.cancelled">
        <source>The transcription was cancelled.</source>
        <translation>Die Transkription wurde abgebrochen.</translation>
    </message>
    <message id="engine.error.missing">
        <source>The model is not on this computer.</source>
        <translation>Das Modell ist nicht auf diesem Computer.</translation>
    </message>
    <message id="history.ageSeconds" numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>vor %n Sekunde</numerusform>
            <numerusform>vor %n Sekunden</numerusform>
        </translation>
    </message>
    <message id="history.ageMinutes" numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>vor %n Minute</numerusform>
            <numerusform>vor %n Minuten</numerusform>
        </translation>
    </message>
    <message id="history.ageHours" numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>vor %n Stunde</numerusform>
            <numerusform>vor %n Stunden</numerusform>
        </translation>
    </message>
    <message id="history.ageDays" numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>vor %n Tag</numerusform>
            <numerusform>vor %n Tagen</numerusform>
        </translation>
    </message>
    <message id="cli.description">
        <source>Push-to-talk dictation. Without options, starts Quillo or brings the running one forward.</source>
        <translation>Push-to-Talk-Diktat. Ohne Optionen startet Quillo oder holt das laufende Quillo nach vorn.</translation>
    </message>
    <message id="cli.help">
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe zeigen und beenden.</translation>
    </message>
    <message id="cli.version">
        <source>Show the version and exit.</source>
        <translation>Die Version zeigen und beenden.</translation>
    </message>
    <message id="cli.press">
        <source>Start a dictation, as pressing the hotkey does.</source>
        <translation>Ein Diktat beginnen, wie das Drücken des Hotkeys.</translation>
    </message>
    <message id="cli.release">
        <source>End the dictation and paste its text, as letting go of the hotkey does.</source>
        <translation>Das Diktat beenden und seinen Text einfügen, wie das Loslassen des Hotkeys.</translation>
    </message>
    <message id="cli.pasteLast">
        <source>Paste the newest text of the history again.</source>
        <translation>Den neuesten Text des Verlaufs noch einmal einfügen.</translation>
    </message>
    <message id="cli.toggle">
        <source>Start a dictation, or end the running one and paste its text.</source>
        <translation>Ein Diktat beginnen oder das laufende beenden und seinen Text einfügen.</translation>
    </message>
    <message id="cli.cancel">
        <source>Stop the recording, discard the audio and paste nothing.</source>
        <translation>Die Aufnahme beenden, die Audiodaten verwerfen und nichts einfügen.</translation>
    </message>
    <message id="cli.showSettings">
        <source>Open the settings window.</source>
        <translation>Das Einstellungsfenster öffnen.</translation>
    </message>
    <message id="cli.showHistory">
        <source>Open the history window.</source>
        <translation>Das Verlaufsfenster öffnen.</translation>
    </message>
    <message id="cli.quit">
        <source>Quit the running Quillo.</source>
        <translation>Das laufende Quillo beenden.</translation>
    </message>
    <message id="cli.error.unknownOption">
        <source>Unknown option: %1</source>
        <translation>Unbekannte Option: %1</translation>
    </message>
    <message id="cli.error.unexpectedArgument">
        <source>Unexpected argument: %1</source>
        <translation>Unerwartetes Argument: %1</translation>
    </message>
    <message id="cli.error.severalActions">
        <source>Only one action at a time: %1</source>
        <translation>Nur eine Aktion auf einmal: %1</translation>
    </message>
    <message id="cli.error.seeHelp">
        <source>Run “quillo --help” for the options.</source>
        <translation>„quillo --help“ zeigt die Optionen.</translation>
    </message>
    <message id="cli.error.noBus">
        <source>Quillo cannot be reached: there is no session bus (%1).</source>
        <translation>Quillo ist nicht erreichbar: Es gibt keinen Sitzungsbus (%1).</translation>
    </message>
    <message id="cli.error.notRunning">
        <source>Quillo is not running. Start it with “quillo” first.</source>
        <translation>Quillo läuft nicht. Starte es zuerst mit „quillo“.</translation>
    </message>
    <message id="cli.error.noAnswer">
        <source>The running Quillo did not answer: %1</source>
        <translation>Das laufende Quillo hat nicht geantwortet: %1</translation>
    </message>
    <message id="cli.error.stillRunning">
        <source>Quillo is still running 30 seconds after being asked to quit.</source>
        <translation>Quillo läuft 30 Sekunden nach der Aufforderung zum Beenden noch.</translation>
    </message>
    <message id="cli.alreadyRunning">
        <source>Quillo is already running.</source>
        <translation>Quillo läuft bereits.</translation>
    </message>
    <message id="overlay.starting">
        <source>Starting the microphone…</source>
        <translation>Mikrofon startet …</translation>
    </message>
    <message id="overlay.cancel">
        <source>Cancel the dictation</source>
        <translation>Diktat abbrechen</translation>
    </message>
    <message id="menu.pasteLast">
        <source>Paste Last Dictation Again</source>
        <translation>Letztes Diktat erneut einfügen</translation>
    </message>
    <message id="menu.cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="menu.cancelShortcut">
        <source>Esc</source>
        <translation>Esc</translation>
    </message>
    <message id="welcome.windowTitle">
        <source>Welcome</source>
        <translation>Willkommen</translation>
    </message>
    <message id="error.noAudio">
        <source>No audio was recorded</source>
        <translation>Keine Audio-Daten</translation>
    </message>
    <message id="error.noRecorder">
        <source>No recording device available</source>
        <translation>Kein Aufnahmegerät verfügbar</translation>
    </message>
    <message id="error.noAudioInterface">
        <source>No audio interface available</source>
        <translation>Keine Audio-Schnittstelle verfügbar</translation>
    </message>
    <message id="error.fileNotFinished">
        <source>The recording file could not be finished</source>
        <translation>Datei konnte nicht abgeschlossen werden</translation>
    </message>
    <message id="error.transcriptionFailedWith">
        <source>Transcription failed: %1</source>
        <translation>Transkription fehlgeschlagen: %1</translation>
    </message>
    <message id="error.recordingFailedWith">
        <source>Recording failed: %1</source>
        <translation>Aufnahme fehlgeschlagen: %1</translation>
    </message>
    <message id="error.recorderDidNotStart">
        <source>The recorder could not start: %1</source>
        <translation>Recorder konnte nicht starten: %1</translation>
    </message>
    <message id="error.noSoundServer">
        <source>No connection to the sound server: %1</source>
        <translation>Keine Verbindung zum Audio-Server: %1</translation>
    </message>
    <message id="error.soundServerLost">
        <source>The connection to the sound server broke: %1</source>
        <translation>Verbindung zum Audio-Server abgebrochen: %1</translation>
    </message>
    <message id="error.sourceDidNotStart">
        <source>The recording source does not start: %1</source>
        <translation>Die Aufnahmequelle startet nicht: %1</translation>
    </message>
    <message id="error.cannotCreateFile">
        <source>The file %1 cannot be created: %2</source>
        <translation>Die Datei %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message id="error.recordingFolderUnusable">
        <source>The recording folder %1 cannot be used: %2</source>
        <translation>Der Aufnahmeordner %1 ist nicht nutzbar: %2</translation>
    </message>
    <message id="error.recordingFolderNotAFolder">
        <source>it is a link or a file, not a folder</source>
        <translation>ein Verweis oder eine Datei, kein Ordner</translation>
    </message>
    <message id="error.recordingFolderForeign">
        <source>it belongs to another user</source>
        <translation>er gehört einem anderen Benutzer</translation>
    </message>
    <message id="models.import">
        <source>Import a model file…</source>
        <translation>Modelldatei importieren …</translation>
    </message>
    <message id="models.importTitle">
        <source>Import a Whisper model file</source>
        <translation>Whisper-Modelldatei importieren</translation>
    </message>
    <message id="models.importFilter">
        <source>Whisper models (ggml)</source>
        <translation>Whisper-Modelle (ggml)</translation>
    </message>
    <message id="models.importAllFiles">
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message id="models.importing">
        <source>Checking and copying the model file…</source>
        <translation>Modelldatei wird geprüft und kopiert …</translation>
    </message>
    <message id="models.imported">
        <source>Imported as %1.</source>
        <translation>Als %1 importiert.</translation>
    </message>
    <message id="import.error.invalid">
        <source>This is not a usable Whisper model file: %1</source>
        <translation>Dies ist keine verwendbare Whisper-Modelldatei: %1</translation>
    </message>
    <message id="import.error.unknownSize">
        <source>The file is a Whisper model, but not one of the sizes Quillo offers.</source>
        <translation>Die Datei ist ein Whisper-Modell, aber keine der Größen, die Quillo anbietet.</translation>
    </message>
    <message id="import.error.diskFull">
        <source>Not enough free disk space to import the model.</source>
        <translation>Nicht genug freier Speicherplatz, um das Modell zu importieren.</translation>
    </message>
    <message id="import.error.write">
        <source>The model file could not be copied: %1</source>
        <translation>Die Modelldatei konnte nicht kopiert werden: %1</translation>
    </message>
    <message id="settings.retry">
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message id="overlay.windowTitle">
        <source>Recording indicator</source>
        <translation>Aufnahme-Anzeige</translation>
    </message>
    <message id="history.entryCount" numerus="yes">
        <source>%n entries</source>
        <translation>
            <numerusform>%n Eintrag</numerusform>
            <numerusform>%n Einträge</numerusform>
        </translation>
    </message>
    <message id="paste.notice.title">
        <source>Text is on the clipboard</source>
        <translation>Text liegt in der Zwischenablage</translation>
    </message>
    <message id="paste.notice.text">
        <source>This desktop lets Quillo put the dictated text on the clipboard but not paste it. Paste it yourself with Ctrl+V.</source>
        <translation>Auf diesem Desktop kann Quillo den diktierten Text in die Zwischenablage legen, aber nicht einfügen. Füge ihn selbst mit Strg+V ein.</translation>
    </message>
    <message id="notification.hotkeyTaken.title">
        <source>%1 is taken by another program</source>
        <translation>%1 ist von einem anderen Programm belegt</translation>
    </message>
    <message id="notification.hotkeyTaken.body">
        <source>Dictation still works, but the keys also reach that program – often the window menu. Choose another combination in Quillo’s settings.</source>
        <translation>Diktieren funktioniert weiter, aber die Tasten erreichen auch dieses Programm – oft das Fenstermenü. Wähle in den Einstellungen von Quillo eine andere Kombination.</translation>
    </message>
    <message id="error.noModel">
        <source>No speech model is installed yet. Download one in the settings first.</source>
        <translation>Es ist noch kein Sprachmodell installiert. Lade zuerst eines in den Einstellungen herunter.</translation>
    </message>
    <message id="hotkey.conflict.warning">
        <source>%1 is taken by another program (often the window menu): a press also reaches that program, and a dictation may not be pasted.</source>
        <translation>%1 ist von einem anderen Programm belegt (oft vom Fenstermenü): Ein Druck erreicht auch dieses Programm, und ein Diktat wird womöglich nicht eingefügt.</translation>
    </message>
    <message id="hotkey.conflict.recordAnother">
        <source>Record another combination</source>
        <translation>Andere Kombination aufnehmen</translation>
    </message>
    <message id="onboarding.hintHotkey">
        <source>Choose a hotkey that no other program uses.</source>
        <translation>Wähle ein Tastenkürzel, das kein anderes Programm verwendet.</translation>
    </message>
    <message id="onboarding.hotkeyHold">
        <source>Hold %1 while you speak</source>
        <translation>Halte %1 gedrückt, während du sprichst</translation>
    </message>
    <message id="onboarding.hotkeyTaken">
        <source>Taken by another program</source>
        <translation>Von einem anderen Programm belegt</translation>
    </message>
    <message id="onboarding.hotkeyDesktop">
        <source>Set in your desktop’s shortcut settings</source>
        <translation>Wird in den Tastenkürzel-Einstellungen deines Desktops festgelegt</translation>
    </message>
    <message id="onboarding.hotkeyBind">
        <source>Bind it in your desktop’s configuration</source>
        <translation>Lege es in der Konfiguration deines Desktops fest</translation>
    </message>
    <message id="shortcut.configure">
        <source>Change in Desktop Settings…</source>
        <translation>In den Desktop-Einstellungen ändern …</translation>
    </message>
    <message id="shortcut.notBound">
        <source>Not bound yet</source>
        <translation>Noch nicht zugewiesen</translation>
    </message>
    <message id="shortcut.boundByDesktop">
        <source>Set by the desktop</source>
        <translation>Vom Desktop festgelegt</translation>
    </message>
    <message id="shortcut.target">
        <source>Where to bind the hotkey</source>
        <translation>Wo das Tastenkürzel festgelegt wird</translation>
    </message>
    <message id="shortcut.target.custom">
        <source>Other desktops</source>
        <translation>Andere Desktops</translation>
    </message>
    <message id="shortcut.intro.portal">
        <source>Until the desktop binds a key, you can bind one in its configuration:</source>
        <translation>Solange der Desktop keine Taste zuweist, kannst du eine in seiner Konfiguration festlegen:</translation>
    </message>
    <message id="shortcut.intro.compositor">
        <source>This desktop binds no shortcut for Quillo. Let it run Quillo when the hotkey goes down and up:</source>
        <translation>Dieser Desktop weist Quillo kein Tastenkürzel zu. Lass ihn Quillo beim Drücken und Loslassen der Taste aufrufen:</translation>
    </message>
    <message id="shortcut.hint.sway">
        <source>Add to ~/.config/sway/config, then reload Sway (swaymsg reload).</source>
        <translation>In ~/.config/sway/config einfügen, dann Sway neu laden (swaymsg reload).</translation>
    </message>
    <message id="shortcut.hint.hyprland">
        <source>Add to ~/.config/hypr/hyprland.conf; Hyprland reads it again when it is saved.</source>
        <translation>In ~/.config/hypr/hyprland.conf einfügen; Hyprland liest die Datei beim Speichern neu.</translation>
    </message>
    <message id="shortcut.hint.hyprlandPortal">
        <source>Hyprland’s shortcut portal needs a key for Quillo: add to ~/.config/hypr/hyprland.conf.</source>
        <translation>Das Tastenkürzel-Portal von Hyprland braucht eine Taste für Quillo: in ~/.config/hypr/hyprland.conf einfügen.</translation>
    </message>
    <message id="shortcut.hint.custom">
        <source>In your desktop’s keyboard settings, add a custom shortcut %1 with this command. Desktop shortcuts cannot see the key being let go: press once to start a dictation and again to stop it.</source>
        <translation>Lege in den Tastatur-Einstellungen deines Desktops ein eigenes Tastenkürzel %1 mit diesem Befehl an. Desktop-Tastenkürzel sehen das Loslassen nicht: Einmal drücken startet ein Diktat, erneutes Drücken beendet es.</translation>
    </message>
    <message id="shortcut.noKeyName">
        <source>Compositors have no name for the key of %1: record another combination.</source>
        <translation>Compositoren kennen keinen Namen für die Taste von %1: Nimm eine andere Kombination auf.</translation>
    </message>
    <message id="shortcut.copy">
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message id="shortcut.copied">
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message id="notification.notPasted.title">
        <source>Text not pasted</source>
        <translation>Text nicht eingefügt</translation>
    </message>
    <message id="notification.notPasted.focusMoved">
        <source>The focus left “%1” while the dictation was transcribed, so nothing was typed into another window. The text is on the clipboard: paste it with %2.</source>
        <translation>Der Fokus hat „%1“ verlassen, während das Diktat transkribiert wurde, daher wurde nichts in ein anderes Fenster eingegeben. Der Text liegt in der Zwischenablage: Füge ihn mit %2 ein.</translation>
    </message>
    <message id="notification.notPasted.focusMovedUnnamed">
        <source>The focus moved to another window while the dictation was transcribed, so nothing was typed into it. The text is on the clipboard: paste it with %1.</source>
        <translation>Der Fokus ist in ein anderes Fenster gewechselt, während das Diktat transkribiert wurde, daher wurde dort nichts eingegeben. Der Text liegt in der Zwischenablage: Füge ihn mit %1 ein.</translation>
    </message>
    <message id="notification.notPasted.keyboardBusy">
        <source>Another program kept the keyboard (often the window menu that the hotkey opened), so nothing was typed. The text is on the clipboard: paste it with %1.</source>
        <translation>Ein anderes Programm hat die Tastatur festgehalten (oft das Fenstermenü, das der Hotkey geöffnet hat), daher wurde nichts eingegeben. Der Text liegt in der Zwischenablage: Füge ihn mit %1 ein.</translation>
    </message>
    <message id="error.noSoundServerRunning">
        <source>No sound server is running (PulseAudio or PipeWire), so there is no microphone to record from.</source>
        <translation>Es läuft kein Audio-Server (PulseAudio oder PipeWire), daher gibt es kein Mikrofon zum Aufnehmen.</translation>
    </message>
    <message id="error.noInputDevice">
        <source>No microphone: the sound server offers no input device. Connect a microphone or choose one in the sound settings.</source>
        <translation>Kein Mikrofon: Der Audio-Server bietet kein Eingabegerät an. Schließ ein Mikrofon an oder wähle eines in den Toneinstellungen.</translation>
    </message>
    <message id="error.soundServerLostWhileRecording">
        <source>The connection to the sound server was lost during the recording.</source>
        <translation>Die Verbindung zum Audio-Server ist während der Aufnahme abgebrochen.</translation>
    </message>
    <message id="onboarding.microphoneFound">
        <source>Sound server and input device found</source>
        <translation>Audio-Server und Eingabegerät gefunden</translation>
    </message>
    <message id="onboarding.noSoundServer">
        <source>No sound server running (PulseAudio or PipeWire)</source>
        <translation>Kein Audio-Server aktiv (PulseAudio oder PipeWire)</translation>
    </message>
    <message id="onboarding.noInputDevice">
        <source>Sound server running, but no input device</source>
        <translation>Audio-Server aktiv, aber kein Eingabegerät</translation>
    </message>
    <message id="outcome.nothingToPasteAgain">
        <source>No dictation to paste again yet</source>
        <translation>Noch kein Diktat zum erneuten Einfügen</translation>
    </message>
    <message id="outcome.noSpeech">
        <source>No speech was recognised, so nothing was pasted.</source>
        <translation>Es wurde keine Sprache erkannt, daher wurde nichts eingefügt.</translation>
    </message>
    <message id="outcome.tooShort">
        <source>The recording was too short: hold the hotkey while you speak.</source>
        <translation>Die Aufnahme war zu kurz: Halte das Tastenkürzel gedrückt, während du sprichst.</translation>
    </message>
    <message id="outcome.title">
        <source>Dictation</source>
        <translation>Diktat</translation>
    </message>
</context>
</TS>
