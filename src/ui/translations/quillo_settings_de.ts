<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="settings.controls">
        <source>Controls</source>
        <translation>Bedienung</translation>
    </message>
    <message id="settings.hotkey">
        <source>Push-to-talk hotkey</source>
        <translation>Push-to-Talk-Taste</translation>
    </message>
    <message id="settings.launchAtLogin">
        <source>Launch at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message id="settings.language">
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message id="settings.inputLanguage">
        <source>Spoken language</source>
        <translation>Gesprochene Sprache</translation>
    </message>
    <message id="settings.translateToEnglish">
        <source>Translate into English</source>
        <translation>Ins Englische übersetzen</translation>
    </message>
    <message id="settings.autoLanguageWarning">
        <source>Automatic detection can guess wrong on short recordings. Pick your language for the best results.</source>
        <translation>Die automatische Erkennung kann sich bei kurzen Aufnahmen irren. Wähle deine Sprache für die besten Ergebnisse.</translation>
    </message>
    <message id="settings.translateHint">
        <source>Quillo writes what you say in English, whatever language you speak.</source>
        <translation>Quillo schreibt das Gesagte auf Englisch, egal in welcher Sprache du sprichst.</translation>
    </message>
    <message id="settings.transcribeHint">
        <source>Quillo writes what you say in the language you speak.</source>
        <translation>Quillo schreibt das Gesagte in der Sprache, in der du sprichst.</translation>
    </message>
    <message id="settings.permissions">
        <source>Microphone and pasting</source>
        <translation>Mikrofon und Einfügen</translation>
    </message>
    <message id="settings.microphoneAccess">
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
    <message id="settings.accessibilityAccess">
        <source>Paste into other apps</source>
        <translation>In andere Apps einfügen</translation>
    </message>
    <message id="settings.granted">
        <source>Granted</source>
        <translation>Erteilt</translation>
    </message>
    <message id="settings.notGranted">
        <source>Not granted</source>
        <translation>Nicht erteilt</translation>
    </message>
    <message id="settings.tapToRequest">
        <source>Opens the settings where this can be set up</source>
        <translation>Öffnet die Einstellungen, in denen sich das einrichten lässt</translation>
    </message>
    <message id="settings.vocabulary">
        <source>Vocabulary</source>
        <translation>Wortschatz</translation>
    </message>
    <message id="settings.personalDictionary">
        <source>Personal dictionary</source>
        <translation>Persönliches Wörterbuch</translation>
    </message>
    <message id="settings.personalDictionary.hint">
        <source>Names and terms you use often, kept with your settings.</source>
        <translation>Namen und Begriffe, die du oft verwendest, gespeichert mit deinen Einstellungen.</translation>
    </message>
    <message id="hotkey.recording">
        <source>Press keys…</source>
        <translation>Tasten drücken …</translation>
    </message>
    <message id="about.tagline">
        <source>Hold a key, speak, let go.</source>
        <translation>Taste halten, sprechen, loslassen.</translation>
    </message>
    <message id="about.version">
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message id="about.author">
        <source>The Quillo developers</source>
        <translation>Die Quillo-Entwickler</translation>
    </message>
    <message id="about.madeIn">
        <source>Made with care for fast typing by voice</source>
        <translation>Mit Sorgfalt gemacht für schnelles Schreiben per Stimme</translation>
    </message>
    <message id="about.website">
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message id="about.email">
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message id="about.coffee">
        <source>Buy us a coffee</source>
        <translation>Spendier uns einen Kaffee</translation>
    </message>
    <message id="about.poweredBy">
        <source>Speech recognition with</source>
        <translation>Spracherkennung mit</translation>
    </message>
    <message id="advanced.presets">
        <source>Presets</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message id="advanced.hardware">
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message id="advanced.hardwareMode">
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message id="advanced.hardware.efficiency.hint">
        <source>Uses half of the processor cores, at least two: quieter and easier on the battery.</source>
        <translation>Nutzt die Hälfte der Prozessorkerne, mindestens zwei: leiser und schonender für den Akku.</translation>
    </message>
    <message id="advanced.hardware.performance.hint">
        <source>Uses every processor core: the fastest transcription.</source>
        <translation>Nutzt alle Prozessorkerne: die schnellste Transkription.</translation>
    </message>
    <message id="advanced.detection">
        <source>Detection</source>
        <translation>Erkennung</translation>
    </message>
    <message id="advanced.pauseSensitivity">
        <source>Pause detection</source>
        <translation>Pausenerkennung</translation>
    </message>
    <message id="advanced.sensitive">
        <source>Sensitive</source>
        <translation>Empfindlich</translation>
    </message>
    <message id="advanced.relaxed">
        <source>Relaxed</source>
        <translation>Gelassen</translation>
    </message>
    <message id="advanced.filterArtifacts">
        <source>Filter artifacts</source>
        <translation>Artefakte filtern</translation>
    </message>
    <message id="advanced.filterArtifacts.hint">
        <source>Drops empty results and noise words that appear in silence.</source>
        <translation>Verwirft leere Ergebnisse und Füllwörter, die in Stille entstehen.</translation>
    </message>
    <message id="advanced.dictionaryAsContext">
        <source>Dictionary as context</source>
        <translation>Wörterbuch als Kontext</translation>
    </message>
    <message id="advanced.dictionaryAsContext.hint">
        <source>Gives the recognizer the words of your personal dictionary, so that it spells them right.</source>
        <translation>Gibt der Erkennung die Wörter deines persönlichen Wörterbuchs mit, damit sie sie richtig schreibt.</translation>
    </message>
    <message id="advanced.experimental">
        <source>Experimental</source>
        <translation>Experimentell</translation>
    </message>
    <message id="advanced.experimental.hint">
        <source>These values change how the speech model decodes. The presets suit most people.</source>
        <translation>Diese Werte ändern, wie das Sprachmodell dekodiert. Die Voreinstellungen passen für die meisten.</translation>
    </message>
    <message id="advanced.temperature">
        <source>Temperature</source>
        <translation>Temperatur</translation>
    </message>
    <message id="advanced.strict">
        <source>Strict</source>
        <translation>Genau</translation>
    </message>
    <message id="advanced.creative">
        <source>Creative</source>
        <translation>Kreativ</translation>
    </message>
    <message id="advanced.retryAttempts">
        <source>Retry attempts</source>
        <translation>Wiederholungsversuche</translation>
    </message>
    <message id="advanced.parallelWorkers">
        <source>Parallel workers</source>
        <translation>Parallele Worker</translation>
    </message>
    <message id="advanced.auto">
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message id="advanced.resetToDefault">
        <source>Reset to standard</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
    <message id="preset.fast">
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message id="preset.fast.desc">
        <source>Quick results with fewer retries; best for short notes.</source>
        <translation>Schnelle Ergebnisse mit weniger Wiederholungen; ideal für kurze Notizen.</translation>
    </message>
    <message id="preset.standard">
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message id="preset.standard.desc">
        <source>A balance of speed and accuracy for everyday dictation.</source>
        <translation>Ausgewogen zwischen Tempo und Genauigkeit für das tägliche Diktieren.</translation>
    </message>
    <message id="preset.quality">
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message id="preset.quality.desc">
        <source>The most accurate text, at the cost of some speed.</source>
        <translation>Der genaueste Text, auf Kosten etwas Tempo.</translation>
    </message>
    <message id="preset.custom">
        <source>Custom</source>
        <translation>Eigene</translation>
    </message>
    <message id="preset.custom.desc">
        <source>Your own values; pick a preset to return to a tested set.</source>
        <translation>Deine eigenen Werte; wähle eine Voreinstellung für eine erprobte Kombination.</translation>
    </message>
    <message id="hardware.efficiency">
        <source>Efficient</source>
        <translation>Effizient</translation>
    </message>
    <message id="hardware.performance">
        <source>Performance</source>
        <translation>Leistung</translation>
    </message>
    <message id="sensitivity.sensitive">
        <source>Sensitive</source>
        <translation>Empfindlich</translation>
    </message>
    <message id="sensitivity.balanced">
        <source>Balanced</source>
        <translation>Ausgewogen</translation>
    </message>
    <message id="sensitivity.relaxed">
        <source>Relaxed</source>
        <translation>Gelassen</translation>
    </message>
    <message id="dictionary.title">
        <source>Personal dictionary</source>
        <translation>Persönliches Wörterbuch</translation>
    </message>
    <message id="dictionary.close">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="dictionary.empty">
        <source>No words yet</source>
        <translation>Noch keine Wörter</translation>
    </message>
    <message id="dictionary.empty.hint">
        <source>Add names, brands and technical terms you use often.</source>
        <translation>Füge Namen, Marken und Fachbegriffe hinzu, die du oft verwendest.</translation>
    </message>
    <message id="dictionary.search">
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message id="dictionary.clearSearch">
        <source>Clear search</source>
        <translation>Suche löschen</translation>
    </message>
    <message id="dictionary.addPlaceholder">
        <source>New word</source>
        <translation>Neues Wort</translation>
    </message>
    <message id="dictionary.add">
        <source>Add word</source>
        <translation>Wort hinzufügen</translation>
    </message>
    <message id="dictionary.delete">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="settings.selectModel">
        <source>Whisper model</source>
        <translation>Whisper-Modell</translation>
    </message>
    <message id="settings.statusDownloading">
        <source>Downloading</source>
        <translation>Lädt herunter</translation>
    </message>
    <message id="settings.statusLoading">
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
    <message id="settings.statusActive">
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message id="settings.statusReady">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="settings.load">
        <source>Download</source>
        <translation>Laden</translation>
    </message>
    <message id="settings.updateModel">
        <source>Download this model again</source>
        <translation>Dieses Modell neu laden</translation>
    </message>
    <message id="settings.deleteModel">
        <source>Delete this model</source>
        <translation>Dieses Modell löschen</translation>
    </message>
    <message id="settings.modelsDownloaded">
        <source>models downloaded</source>
        <translation>Modelle geladen</translation>
    </message>
    <message id="settings.deleteModelTitle">
        <source>Delete model?</source>
        <translation>Modell löschen?</translation>
    </message>
    <message id="settings.deleteModelMessage">
        <source>%1 will be removed from this computer. You can download it again at any time.</source>
        <translation>%1 wird von diesem Computer entfernt. Du kannst es jederzeit wieder laden.</translation>
    </message>
    <message id="settings.delete">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="accessibility.notDownloaded">
        <source>not downloaded</source>
        <translation>nicht geladen</translation>
    </message>
    <message id="accessibility.tapToActivate">
        <source>Click to use this model</source>
        <translation>Klicken, um dieses Modell zu verwenden</translation>
    </message>
    <message id="settings.showOverlay">
        <source>Show the recording indicator on screen</source>
        <translation>Aufnahme-Anzeige auf dem Bildschirm</translation>
    </message>
    <message id="settings.modelsDownloadedCount" numerus="yes">
        <source>%n models downloaded (%1)</source>
        <translation>
            <numerusform>%n Modell heruntergeladen (%1)</numerusform>
            <numerusform>%n Modelle heruntergeladen (%1)</numerusform>
        </translation>
    </message>
    <message id="advanced.inputDevices">
        <source>Push-to-talk from the keyboards</source>
        <translation>Push-to-Talk direkt von den Tastaturen</translation>
    </message>
    <message id="advanced.inputDevices.toggle">
        <source>Read the keyboards directly</source>
        <translation>Tastaturen direkt lesen</translation>
    </message>
    <message id="advanced.inputDevices.hint">
        <source>For Wayland desktops without a shortcut portal. Quillo then reads the keyboards under /dev/input itself, which means it sees every key typed on this computer, in every program, including passwords; it only looks for the hotkey and keeps nothing. Reading them needs membership in the group “input” (sudo usermod -aG input $USER, then log in again), and that membership lets every program of your account read all keys too. Takes effect at the next start.</source>
        <translation>Für Wayland-Desktops ohne Tastenkürzel-Portal. Quillo liest dann die Tastaturen unter /dev/input selbst und sieht damit jede Taste, die an diesem Computer getippt wird, in jedem Programm, auch Passwörter; es achtet nur auf das Tastenkürzel und speichert nichts. Das Lesen erfordert die Mitgliedschaft in der Gruppe „input“ (sudo usermod -aG input $USER, danach neu anmelden), und diese Mitgliedschaft erlaubt jedem Programm deines Kontos, ebenfalls alle Tasten zu lesen. Wirkt ab dem nächsten Start.</translation>
    </message>
    <message id="advanced.inputDevices.allowed">
        <source>This account may read the keyboards.</source>
        <translation>Dieses Konto darf die Tastaturen lesen.</translation>
    </message>
    <message id="advanced.inputDevices.inUse">
        <source>The keyboards are being read for the hotkey.</source>
        <translation>Die Tastaturen werden für das Tastenkürzel gelesen.</translation>
    </message>
    <message id="advanced.inputDevices.portalFirst">
        <source>The desktop's shortcut portal is used instead; the keyboards are not read.</source>
        <translation>Stattdessen wird das Tastenkürzel-Portal des Desktops verwendet; die Tastaturen werden nicht gelesen.</translation>
    </message>
    <message id="advanced.inputDevices.notPermitted">
        <source>This account may not read the keyboards: they belong to the group “%1”, which it is not a member of.</source>
        <translation>Dieses Konto darf die Tastaturen nicht lesen: Sie gehören der Gruppe „%1“, in der es nicht Mitglied ist.</translation>
    </message>
    <message id="advanced.inputDevices.noDevices">
        <source>There are no keyboards under /dev/input on this system.</source>
        <translation>Auf diesem System gibt es keine Tastaturen unter /dev/input.</translation>
    </message>
    <message id="advanced.inputDevices.unsupported">
        <source>Not available on this system.</source>
        <translation>Auf diesem System nicht verfügbar.</translation>
    </message>
    <message id="advanced.paste">
        <source>Pasting</source>
        <translation>Einfügen</translation>
    </message>
    <message id="advanced.spaceBetweenDictations">
        <source>Space between dictations</source>
        <translation>Leerzeichen zwischen Diktaten</translation>
    </message>
    <message id="advanced.spaceBetweenDictations.hint">
        <source>A dictation pasted into the same window within a minute of the previous one starts with a space, so the two do not run together.</source>
        <translation>Ein Diktat, das innerhalb einer Minute nach dem vorigen in dasselbe Fenster eingefügt wird, beginnt mit einem Leerzeichen, damit die beiden nicht zusammenkleben.</translation>
    </message>
    <message id="advanced.restoreClipboard">
        <source>Restore the clipboard after pasting</source>
        <translation>Zwischenablage nach dem Einfügen wiederherstellen</translation>
    </message>
    <message id="advanced.restoreClipboard.hint">
        <source>What you copied before comes back once the dictation has been pasted. When off, the dictation stays on the clipboard.</source>
        <translation>Was du vorher kopiert hattest, kommt zurück, sobald das Diktat eingefügt ist. Ausgeschaltet bleibt das Diktat in der Zwischenablage.</translation>
    </message>
    <message id="advanced.pasteChords">
        <source>Paste keys by window class</source>
        <translation>Einfügetasten nach Fensterklasse</translation>
    </message>
    <message id="advanced.pasteChords.hint">
        <source>One line each: window class = ctrl+v, ctrl+shift+v or shift+insert. Your lines come first; common terminals (xterm, GNOME Terminal, Konsole, kitty, foot …) are known already.</source>
        <translation>Eine Zeile je Fenster: Fensterklasse = ctrl+v, ctrl+shift+v oder shift+insert. Deine Zeilen gelten zuerst; gängige Terminals (xterm, GNOME Terminal, Konsole, kitty, foot …) sind schon bekannt.</translation>
    </message>
    <message id="advanced.pasteChords.rejected">
        <source>Not understood: %1</source>
        <translation>Nicht verstanden: %1</translation>
    </message>
    <message id="settings.microphoneAvailable">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="settings.noSoundServer">
        <source>No sound server</source>
        <translation>Kein Audio-Server</translation>
    </message>
    <message id="settings.noInputDevice">
        <source>No input device</source>
        <translation>Kein Eingabegerät</translation>
    </message>
</context>
</TS>
