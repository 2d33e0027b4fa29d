<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="menu.recording">
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message id="menu.transcribing">
        <source>Transcribing…</source>
        <translation>Transcribing…</translation>
    </message>
    <message id="menu.ready">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="menu.recentTranscriptions">
        <source>Recent transcriptions</source>
        <translation>Recent transcriptions</translation>
    </message>
    <message id="menu.startRecording">
        <source>Start Recording</source>
        <translation>Start Recording</translation>
    </message>
    <message id="menu.stop">
        <source>Stop Recording</source>
        <translation>Stop Recording</translation>
    </message>
    <message id="accessibility.recordingButtonHint">
        <source>Starts or stops a dictation</source>
        <translation>Starts or stops a dictation</translation>
    </message>
    <message id="menu.history">
        <source>History…</source>
        <translation>History…</translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <translation>Settings…</translation>
    </message>
    <message id="menu.settingsShortcut">
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message id="menu.quit">
        <source>Quit Quillo</source>
        <translation>Quit Quillo</translation>
    </message>
    <message id="menu.quitShortcut">
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message id="menu.copyHint">
        <source>Click to copy</source>
        <translation>Click to copy</translation>
    </message>
    <message id="menu.delete">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="menu.windowTitle">
        <source>Quillo</source>
        <translation>Quillo</translation>
    </message>
    <message id="tray.tooltip">
        <source>Quillo – ready</source>
        <translation>Quillo – ready</translation>
    </message>
    <message id="tray.tooltipRecording">
        <source>Quillo – recording %1</source>
        <translation>Quillo – recording %1</translation>
    </message>
    <message id="tray.tooltipTranscribing">
        <source>Quillo – transcribing…</source>
        <translation>Quillo – transcribing…</translation>
    </message>
    <message id="history.title">
        <source>Transcription History</source>
        <translation>Transcription History</translation>
    </message>
    <message id="history.entries">
        <source>entries</source>
        <translation>entries</translation>
    </message>
    <message id="history.deleteAll">
        <source>Delete All</source>
        <translation>Delete All</translation>
    </message>
    <message id="history.empty">
        <source>No Transcriptions Yet</source>
        <translation>No Transcriptions Yet</translation>
    </message>
    <message id="history.emptyHint">
        <source>Hold the hotkey and speak – your dictations will show up here.</source>
        <translation>Hold the hotkey and speak – your dictations will show up here.</translation>
    </message>
    <message id="history.copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="history.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="history.deleteAllTitle">
        <source>Delete all transcriptions?</source>
        <translation>Delete all transcriptions?</translation>
    </message>
    <message id="history.deleteAllMessage">
        <source>Every entry will be removed from the history. This cannot be undone.</source>
        <translation>Every entry will be removed from the history. This cannot be undone.</translation>
    </message>
    <message id="history.ageNow">
        <source>just now</source>
        <translation>just now</translation>
    </message>
    <message id="settings.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="accessibility.appIcon">
        <source>Quillo icon</source>
        <translation>Quillo icon</translation>
    </message>
    <message id="onboarding.welcome">
        <source>Welcome to Quillo</source>
        <translation>Welcome to Quillo</translation>
    </message>
    <message id="onboarding.description">
        <source>Hold a key, speak, let go – the text lands where you type.</source>
        <translation>Hold a key, speak, let go – the text lands where you type.</translation>
    </message>
    <message id="onboarding.microphone">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="onboarding.accessibility">
        <source>Automatic Pasting</source>
        <translation>Automatic Pasting</translation>
    </message>
    <message id="onboarding.whisperModel">
        <source>Whisper Model</source>
        <translation>Whisper Model</translation>
    </message>
    <message id="onboarding.allow">
        <source>Check again</source>
        <translation>Check again</translation>
    </message>
    <message id="onboarding.openSettings">
        <source>Open Settings</source>
        <translation>Open Settings</translation>
    </message>
    <message id="onboarding.download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="onboarding.letsGo">
        <source>Let's Go</source>
        <translation>Let's Go</translation>
    </message>
    <message id="onboarding.hintMicrophone">
        <source>Quillo needs a sound server with a microphone to hear you.</source>
        <translation>Quillo needs a sound server with a microphone to hear you.</translation>
    </message>
    <message id="onboarding.hintAccessibility">
        <source>Quillo must be able to send the paste keystroke (XTest).</source>
        <translation>Quillo must be able to send the paste keystroke (XTest).</translation>
    </message>
    <message id="onboarding.hintModel">
        <source>Download the speech model to finish.</source>
        <translation>Download the speech model to finish.</translation>
    </message>
    <message id="onboarding.permissionRequired">
        <source>Required</source>
        <translation>Required</translation>
    </message>
    <message id="onboarding.accessGranted">
        <source>Access granted</source>
        <translation>Access granted</translation>
    </message>
    <message id="onboarding.enableInSettings">
        <source>Enable in the system settings</source>
        <translation>Enable in the system settings</translation>
    </message>
    <message id="settings.title">
        <source>Quillo Settings</source>
        <translation>Quillo Settings</translation>
    </message>
    <message id="settings.general">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="settings.model">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="settings.advanced">
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message id="settings.about">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="status.notStarted">
        <source>Not started</source>
        <translation>Not started</translation>
    </message>
    <message id="status.downloading">
        <source>Downloading…</source>
        <translation>Downloading…</translation>
    </message>
    <message id="status.downloaded">
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message id="status.loading">
        <source>Loading…</source>
        <translation>Loading…</translation>
    </message>
    <message id="status.ready">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="status.failed">
        <source>Failed:</source>
        <translation>Failed:</translation>
    </message>
    <message id="error.modelNotLoaded">
        <source>The model could not be loaded</source>
        <translation>The model could not be loaded</translation>
    </message>
    <message id="error.invalidAudioFile">
        <source>Invalid audio file</source>
        <translation>Invalid audio file</translation>
    </message>
    <message id="error.speechEngineNotInitialized">
        <source>The speech engine is not ready</source>
        <translation>The speech engine is not ready</translation>
    </message>
    <message id="language.auto">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="language.german">
        <source>German</source>
        <translation>German</translation>
    </message>
    <message id="language.english">
        <source>English</source>
        <translation>English</translation>
    </message>
    <message id="language.french">
        <source>French</source>
        <translation>French</translation>
    </message>
    <message id="language.spanish">
        <source>Spanish</source>
        <translation>Spanish</translation>
    </message>
    <message id="language.italian">
        <source>Italian</source>
        <translation>Italian</translation>
    </message>
    <message id="language.portuguese">
        <source>Portuguese</source>
        <translation>Portuguese</translation>
    </message>
    <message id="language.dutch">
        <source>Dutch</source>
        <translation>Dutch</translation>
    </message>
    <message id="language.polish">
        <source>Polish</source>
        <translation>Polish</translation>
    </message>
    <message id="language.russian">
        <source>Russian</source>
        <translation>Russian</translation>
    </message>
    <message id="language.japanese">
        <source>Japanese</source>
        <translation>Japanese</translation>
    </message>
    <message id="language.chinese">
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message id="model.tiny.name">
        <source>Tiny</source>
        <translation>Tiny</translation>
    </message>
    <message id="model.tiny.desc">
        <source>Fastest, about 75 MB – good for short dictations</source>
        <translation>Fastest, about 75 MB – good for short dictations</translation>
    </message>
    <message id="model.base.name">
        <source>Base</source>
        <translation>Base</translation>
    </message>
    <message id="model.base.desc">
        <source>Fast and more accurate, about 140 MB</source>
        <translation>Fast and more accurate, about 140 MB</translation>
    </message>
    <message id="model.small.name">
        <source>Small</source>
        <translation>Small</translation>
    </message>
    <message id="model.small.desc">
        <source>Balanced, about 460 MB</source>
        <translation>Balanced, about 460 MB</translation>
    </message>
    <message id="model.medium.name">
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message id="model.medium.desc">
        <source>Very accurate, about 1.5 GB</source>
        <translation>Very accurate, about 1.5 GB</translation>
    </message>
    <message id="model.large.name">
        <source>Large v3</source>
        <translation>Large v3</translation>
    </message>
    <message id="model.large.desc">
        <source>Most accurate, about 3 GB – needs a fast computer</source>
        <translation>Most accurate, about 3 GB – needs a fast computer</translation>
    </message>
    <message id="model.turbo.name">
        <source>Large v3 Turbo</source>
        <translation>Large v3 Turbo</translation>
    </message>
    <message id="model.turbo.desc">
        <source>Nearly as accurate as Large v3 and several times faster, about 1.6 GB</source>
        <translation>Nearly as accurate as Large v3 and several times faster, about 1.6 GB</translation>
    </message>
    <message id="download.error.cancelled">
        <source>The download was cancelled.</source>
        <translation>The download was cancelled.</translation>
    </message>
    <message id="download.error.checksum">
        <source>The downloaded model is damaged (checksum mismatch). Please try again.</source>
        <translation>The downloaded model is damaged (checksum mismatch). Please try again.</translation>
    </message>
    <message id="download.error.diskFull">
        <source>Not enough free disk space to download the model.</source>
        <translation>Not enough free disk space to download the model.</translation>
    </message>
    <message id="download.error.http">
        <source>The server refused the download (HTTP %1).</source>
        <translation>The server refused the download (HTTP %1).</translation>
    </message>
    <message id="download.error.network">
        <source>Could not reach the model server. Check the internet connection and try again.</source>
        <translation>Could not reach the model server. Check the internet connection and try again.</translation>
    </message>
    <message id="download.error.notFound">
        <source>The model file was not found on the server (HTTP 404).</source>
        <translation>The model file was not found on the server (HTTP 404).</translation>
    </message>
    <message id="download.error.tooLarge">
        <source>The model server sent more data than the model can have.</source>
        <translation>The model server sent more data than the model can have.</translation>
    </message>
    <message id="download.error.range">
        <source>The model server sent an unexpected part of the file.</source>
        <translation>The model server sent an unexpected part of the file.</translation>
    </message>
    <message id="download.error.redirects">
        <source>The model server redirected too often.</source>
        <translation>The model server redirected too often.</translation>
    </message>
    <message id="download.error.unknownModel">
        <source>Unknown model "%1".</source>
        <translation>Unknown model "%1".</translation>
    </message>
    <message id="download.error.write">
        <source>The model could not be saved: %1</source>
        <translation>The model could not be saved: %1</translation>
    </message>
    <message id="download.error.dropped">
        <source>The connection broke off during the download. Try again to continue it.</source>
        <translation>The connection broke off during the download. Try again to continue it.</translation>
    </message>
    <message id="download.error.noChecksum">
        <source>The model server did not report a checksum, so the download cannot be verified.</source>
        <translation>The model server did not report a checksum, so the download cannot be verified.</translation>
    </message>
    <message id="download.error.redirectScheme">
        <source>The model server redirected the download to an address that is not a web address.</source>
        <translation>The model server redirected the download to an address that is not a web address.</translation>
    </message>
    <message id="download.error.redirectInsecure">
        <source>The model server redirected the download from an encrypted to an unencrypted connection.</source>
        <translation>The model server redirected the download from an encrypted to an unencrypted connection.</translation>
    </message>
    <message id="download.error.insecureEndpoint">
        <source>The model server address uses unencrypted HTTP. Use an HTTPS address, or set QUILLO_ALLOW_INSECURE_ENDPOINT=1 to allow it.</source>
        <translation>The model server address uses unencrypted HTTP. Use an HTTPS address, or set QUILLO_ALLOW_INSECURE_ENDPOINT=1 to allow it.</translation>
    </message>
    <message id="engine.error.load">
        <source>The model file could not be loaded: %1</source>
        <translation>The model file could not be loaded: %1</translation>
    </message>
    <message id="engine.error.notLoaded">
        <source>The model is not loaded.</source>
        <translation>The model is not loaded.</translation>
    </message>
    <message id="engine.error.cancelled">
        <source>The transcription was cancelled.</source>
        <translation>The transcription was cancelled.</translation>
    </message>
    <message id="engine.error.missing">
        <source>The model is not on this computer.</source>
        <translation>The model is not on this computer.</translation>
    </message>
    <message id="history.ageSeconds" numerus="yes">
        <source>%n seconds ago</source>
        <translation>
            <numerusform>%n second ago</numerusform>
            <numerusform>%n seconds ago</numerusform>
        </translation>
    </message>
    <message id="history.ageMinutes" numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message id="history.ageHours" numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
    <message id="history.ageDays" numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message id="cli.description">
        <source>Push-to-talk dictation. Without options, starts Quillo or brings the running one forward.</source>
        <translation>Push-to-talk dictation. Without options, starts Quillo or brings the running one forward.</translation>
    </message>
    <message id="cli.help">
        <source>Show this help and exit.</source>
        <translation>Show this help and exit.</translation>
    </message>
    <message id="cli.version">
        <source>Show the version and exit.</source>
        <translation>Show the version and exit.</translation>
    </message>
    <message id="cli.press">
        <source>Start a dictation, as pressing the hotkey does.</source>
        <translation>Start a dictation, as pressing the hotkey does.</translation>
    </message>
    <message id="cli.release">
        <source>End the dictation and paste its text, as letting go of the hotkey does.</source>
        <translation>End the dictation and paste its text, as letting go of the hotkey does.</translation>
    </message>
    <message id="cli.pasteLast">
        <source>Paste the newest text of the history again.</source>
        <translation>Paste the newest text of the history again.</translation>
    </message>
    <message id="cli.toggle">
        <source>Start a dictation, or end the running one and paste its text.</source>
        <translation>Start a dictation, or end the running one and paste its text.</translation>
    </message>
    <message id="cli.cancel">
        <source>Stop the recording, discard the audio and paste nothing.</source>
        <translation>Stop the recording, discard the audio and paste nothing.</translation>
    </message>
    <message id="cli.showSettings">
        <source>Open the settings window.</source>
        <translation>Open the settings window.</translation>
    </message>
    <message id="cli.showHistory">
        <source>Open the history window.</source>
        <translation>Open the history window.</translation>
    </message>
    <message id="cli.quit">
        <source>Quit the running Quillo.</source>
        <translation>Quit the running Quillo.</translation>
    </message>
    <message id="cli.error.unknownOption">
        <source>Unknown option: %1</source>
        <translation>Unknown option: %1</translation>
    </message>
    <message id="cli.error.unexpectedArgument">
        <source>Unexpected argument: %1</source>
        <translation>Unexpected argument: %1</translation>
    </message>
    <message id="cli.error.severalActions">
        <source>Only one action at a time: %1</source>
        <translation>Only one action at a time: %1</translation>
    </message>
    <message id="cli.error.seeHelp">
        <source>Run “quillo --help” for the options.</source>
        <translation>Run “quillo --help” for the options.</translation>
    </message>
    <message id="cli.error.noBus">
        <source>Quillo cannot be reached: there is no session bus (%1).</source>
        <translation>Quillo cannot be reached: there is no session bus (%1).</translation>
    </message>
    <message id="cli.error.notRunning">
        <source>Quillo is not running. Start it with “quillo” first.</source>
        <translation>Quillo is not running. Start it with “quillo” first.</translation>
    </message>
    <message id="cli.error.noAnswer">
        <source>The running Quillo did not answer: %1</source>
        <translation>The running Quillo did not answer: %1</translation>
    </message>
    <message id="cli.error.stillRunning">
        <source>Quillo is still running 30 seconds after being asked to quit.</source>
        <translation>Quillo is still running 30 seconds after being asked to quit.</translation>
    </message>
    <message id="cli.alreadyRunning">
        <source>Quillo is already running.</source>
        <translation>Quillo is already running.</translation>
    </message>
    <message id="overlay.starting">
        <source>Starting the microphone…</source>
        <translation>Starting the microphone…</translation>
    </message>
    <message id="overlay.cancel">
        <source>Cancel the dictation</source>
        <translation>Cancel the dictation</translation>
    </message>
    <message id="menu.pasteLast">
        <source>Paste Last Dictation Again</source>
        <translation>Paste Last Dictation Again</translation>
    </message>
    <message id="menu.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="menu.cancelShortcut">
        <source>Esc</source>
        <translation>Esc</translation>
    </message>
    <message id="welcome.windowTitle">
        <source>Welcome</source>
        <translation>Welcome</translation>
    </message>
    <message id="error.noAudio">
        <source>No audio was recorded</source>
        <translation>No audio was recorded</translation>
    </message>
    <message id="error.noRecorder">
        <source>No recording device available</source>
        <translation>No recording device available</translation>
    </message>
    <message id="error.noAudioInterface">
        <source>No audio interface available</source>
        <translation>No audio interface available</translation>
    </message>
    <message id="error.fileNotFinished">
        <source>The recording file could not be finished</source>
        <translation>The recording file could not be finished</translation>
    </message>
    <message id="error.transcriptionFailedWith">
        <source>Transcription failed: %1</source>
        <translation>Transcription failed: %1</translation>
    </message>
    <message id="error.recordingFailedWith">
        <source>Recording failed: %1</source>
        <translation>Recording failed: %1</translation>
    </message>
    <message id="error.recorderDidNotStart">
        <source>The recorder could not start: %1</source>
        <translation>The recorder could not start: %1</translation>
    </message>
    <message id="error.noSoundServer">
        <source>No connection to the sound server: %1</source>
        <translation>No connection to the sound server: %1</translation>
    </message>
    <message id="error.soundServerLost">
        <source>The connection to the sound server broke: %1</source>
        <translation>The connection to the sound server broke: %1</translation>
    </message>
    <message id="error.sourceDidNotStart">
        <source>The recording source does not start: %1</source>
        <translation>The recording source does not start: %1</translation>
    </message>
    <message id="error.cannotCreateFile">
        <source>The file %1 cannot be created: %2</source>
        <translation>The file %1 cannot be created: %2</translation>
    </message>
    <message id="error.recordingFolderUnusable">
        <source>The recording folder %1 cannot be used: %2</source>
        <translation>The recording folder %1 cannot be used: %2</translation>
    </message>
    <message id="error.recordingFolderNotAFolder">
        <source>it is a link or a file, not a folder</source>
        <translation>it is a link or a file, not a folder</translation>
    </message>
    <message id="error.recordingFolderForeign">
        <source>it belongs to another user</source>
        <translation>it belongs to another user</translation>
    </message>
    <message id="models.import">
        <source>Import a model file…</source>
        <translation>Import a model file…</translation>
    </message>
    <message id="models.importTitle">
        <source>Import a Whisper model file</source>
        <translation>Import a Whisper model file</translation>
    </message>
    <message id="models.importFilter">
        <source>Whisper models (ggml)</source>
        <translation>Whisper models (ggml)</translation>
    </message>
    <message id="models.importAllFiles">
        <source>All files</source>
        <translation>All files</translation>
    </message>
    <message id="models.importing">
        <source>Checking and copying the model file…</source>
        <translation>Checking and copying the model file…</translation>
    </message>
    <message id="models.imported">
        <source>Imported as %1.</source>
        <translation>Imported as %1.</translation>
    </message>
    <message id="import.error.invalid">
        <source>This is not a usable Whisper model file: %1</source>
        <translation>This is not a usable Whisper model file: %1</translation>
    </message>
    <message id="import.error.unknownSize">
        <source>The file is a Whisper model, but not one of the sizes Quillo offers.</source>
        <translation>The file is a Whisper model, but not one of the sizes Quillo offers.</translation>
    </message>
    <message id="import.error.diskFull">
        <source>Not enough free disk space to import the model.</source>
        <translation>Not enough free disk space to import the model.</translation>
    </message>
    <message id="import.error.write">
        <source>The model file could not be copied: %1</source>
        <translation>The model file could not be copied: %1</translation>
    </message>
    <message id="settings.retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message id="overlay.windowTitle">
        <source>Recording indicator</source>
        <translation>Recording indicator</translation>
    </message>
    <message id="history.entryCount" numerus="yes">
        <source>%n entries</source>
        <translation>
            <numerusform>%n entry</numerusform>
            <numerusform>%n entries</numerusform>
        </translation>
    </message>
    <message id="paste.notice.title">
        <source>Text is on the clipboard</source>
        <translation>Text is on the clipboard</translation>
    </message>
    <message id="paste.notice.text">
        <source>This desktop lets Quillo put the dictated text on the clipboard but not paste it. Paste it yourself with Ctrl+V.</source>
        <translation>This desktop lets Quillo put the dictated text on the clipboard but not paste it. Paste it yourself with Ctrl+V.</translation>
    </message>
    <message id="notification.hotkeyTaken.title">
        <source>%1 is taken by another program</source>
        <translation>%1 is taken by another program</translation>
    </message>
    <message id="notification.hotkeyTaken.body">
        <source>Dictation still works, but the keys also reach that program – often the window menu. Choose another combination in Quillo’s settings.</source>
        <translation>Dictation still works, but the keys also reach that program – often the window menu. Choose another combination in Quillo’s settings.</translation>
    </message>
    <message id="error.noModel">
        <source>No speech model is installed yet. Download one in the settings first.</source>
        <translation>No speech model is installed yet. Download one in the settings first.</translation>
    </message>
    <message id="hotkey.conflict.warning">
        <source>%1 is taken by another program (often the window menu): a press also reaches that program, and a dictation may not be pasted.</source>
        <translation>%1 is taken by another program (often the window menu): a press also reaches that program, and a dictation may not be pasted.</translation>
    </message>
    <message id="hotkey.conflict.recordAnother">
        <source>Record another combination</source>
        <translation>Record another combination</translation>
    </message>
    <message id="onboarding.hintHotkey">
        <source>Choose a hotkey that no other program uses.</source>
        <translation>Choose a hotkey that no other program uses.</translation>
    </message>
    <message id="onboarding.hotkeyHold">
        <source>Hold %1 while you speak</source>
        <translation>Hold %1 while you speak</translation>
    </message>
    <message id="onboarding.hotkeyTaken">
        <source>Taken by another program</source>
        <translation>Taken by another program</translation>
    </message>
    <message id="onboarding.hotkeyDesktop">
        <source>Set in your desktop’s shortcut settings</source>
        <translation>Set in your desktop’s shortcut settings</translation>
    </message>
    <message id="onboarding.hotkeyBind">
        <source>Bind it in your desktop’s configuration</source>
        <translation>Bind it in your desktop’s configuration</translation>
    </message>
    <message id="shortcut.configure">
        <source>Change in Desktop Settings…</source>
        <translation>Change in Desktop Settings…</translation>
    </message>
    <message id="shortcut.notBound">
        <source>Not bound yet</source>
        <translation>Not bound yet</translation>
    </message>
    <message id="shortcut.boundByDesktop">
        <source>Set by the desktop</source>
        <translation>Set by the desktop</translation>
    </message>
    <message id="shortcut.target">
        <source>Where to bind the hotkey</source>
        <translation>Where to bind the hotkey</translation>
    </message>
    <message id="shortcut.target.custom">
        <source>Other desktops</source>
        <translation>Other desktops</translation>
    </message>
    <message id="shortcut.intro.portal">
        <source>Until the desktop binds a key, you can bind one in its configuration:</source>
        <translation>Until the desktop binds a key, you can bind one in its configuration:</translation>
    </message>
    <message id="shortcut.intro.compositor">
        <source>This desktop binds no shortcut for Quillo. Let it run Quillo when the hotkey goes down and up:</source>
        <translation>This desktop binds no shortcut for Quillo. Let it run Quillo when the hotkey goes down and up:</translation>
    </message>
    <message id="shortcut.hint.sway">
        <source>Add to ~/.config/sway/config, then reload Sway (swaymsg reload).</source>
        <translation>Add to ~/.config/sway/config, then reload Sway (swaymsg reload).</translation>
    </message>
    <message id="shortcut.hint.hyprland">
        <source>Add to ~/.config/hypr/hyprland.conf; Hyprland reads it again when it is saved.</source>
        <translation>Add to ~/.config/hypr/hyprland.conf; Hyprland reads it again when it is saved.</translation>
    </message>
    <message id="shortcut.hint.hyprlandPortal">
        <source>Hyprland’s shortcut portal needs a key for Quillo: add to ~/.config/hypr/hyprland.conf.</source>
        <translation>Hyprland’s shortcut portal needs a key for Quillo: add to ~/.config/hypr/hyprland.conf.</translation>
    </message>
    <message id="shortcut.hint.custom">
        <source>In your desktop’s keyboard settings, add a custom shortcut %1 with this command. Desktop shortcuts cannot see the key being let go: press once to start a dictation and again to stop it.</source>
        <translation>In your desktop’s keyboard settings, add a custom shortcut %1 with this command. Desktop shortcuts cannot see the key being let go: press once to start a dictation and again to stop it.</translation>
    </message>
    <message id="shortcut.noKeyName">
        <source>Compositors have no name for the key of %1: record another combination.</source>
        <translation>Compositors have no name for the key of %1: record another combination.</translation>
    </message>
    <message id="shortcut.copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="shortcut.copied">
        <source>Copied</source>
        <translation>Copied</translation>
    </message>
    <message id="notification.notPasted.title">
        <source>Text not pasted</source>
        <translation>Text not pasted</translation>
    </message>
    <message id="notification.notPasted.focusMoved">
        <source>The focus left “%1” while the dictation was transcribed, so nothing was typed into another window. The text is on the clipboard: paste it with %2.</source>
        <translation>The focus left “%1” while the dictation was transcribed, so nothing was typed into another window. The text is on the clipboard: paste it with %2.</translation>
    </message>
    <message id="notification.notPasted.focusMovedUnnamed">
        <source>The focus moved to another window while the dictation was transcribed, so nothing was typed into it. The text is on the clipboard: paste it with %1.</source>
        <translation>The focus moved to another window while the dictation was transcribed, so nothing was typed into it. The text is on the clipboard: paste it with %1.</translation>
    </message>
    <message id="notification.notPasted.keyboardBusy">
        <source>Another program kept the keyboard (often the window menu that the hotkey opened), so nothing was typed. The text is on the clipboard: paste it with %1.</source>
        <translation>Another program kept the keyboard (often the window menu that the hotkey opened), so nothing was typed. The text is on the clipboard: paste it with %1.</translation>
    </message>
    <message id="error.noSoundServerRunning">
        <source>No sound server is running (PulseAudio or PipeWire), so there is no microphone to record from.</source>
        <translation>No sound server is running (PulseAudio or PipeWire), so there is no microphone to record from.</translation>
    </message>
    <message id="error.noInputDevice">
        <source>No microphone: the sound server offers no input device. Connect a microphone or choose one in the sound settings.</source>
        <translation>No microphone: the sound server offers no input device. Connect a microphone or choose one in the sound settings.</translation>
    </message>
    <message id="error.soundServerLostWhileRecording">
        <source>The connection to the sound server was lost during the recording.</source>
        <translation>The connection to the sound server was lost during the recording.</translation>
    </message>
    <message id="onboarding.microphoneFound">
        <source>Sound server and input device found</source>
        <translation>Sound server and input device found</translation>
    </message>
    <message id="onboarding.noSoundServer">
        <source>No sound server running (PulseAudio or PipeWire)</source>
        <translation>No sound server running (PulseAudio or PipeWire)</translation>
    </message>
    <message id="onboarding.noInputDevice">
        <source>Sound server running, but no input device</source>
        <translation>Sound server running, but no input device</translation>
    </message>
    <message id="outcome.nothingToPasteAgain">
        <source>No dictation to paste again yet</source>
        <translation>No dictation to paste again yet</translation>
    </message>
    <message id="outcome.noSpeech">
        <source>No speech was recognised, so nothing was pasted.</source>
        <translation>No speech was recognised, so nothing was pasted.</translation>
    </message>
    <message id="outcome.tooShort">
        <source>The recording was too short: hold the hotkey while you speak.</source>
        <translation>The recording was too short: hold the hotkey while you speak.</translation>
    </message>
    <message id="outcome.title">
        <source>Dictation</source>
        <translation>Dictation</translation>
    </message>
</context>
</TS>
