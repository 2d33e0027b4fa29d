<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="settings.controls">
        <source>Controls</source>
        <translation>Controls</translation>
    </message>
    <message id="settings.hotkey">
        <source>Push-to-talk hotkey</source>
        <translation>Push-to-talk hotkey</translation>
    </message>
    <message id="settings.launchAtLogin">
        <source>Launch at login</source>
        <translation>Launch at login</translation>
    </message>
    <message id="settings.language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="settings.inputLanguage">
        <source>Spoken language</source>
        <translation>Spoken language</translation>
    </message>
    <message id="settings.translateToEnglish">
        <source>Translate into English</source>
        <translation>Translate into English</translation>
    </message>
    <message id="settings.autoLanguageWarning">
        <source>Automatic detection can guess wrong on short recordings. Pick your language for the best results.</source>
        <translation>Automatic detection can guess wrong on short recordings. Pick your language for the best results.</translation>
    </message>
    <message id="settings.translateHint">
        <source>Quillo writes what you say in English, whatever language you speak.</source>
        <translation>Quillo writes what you say in English, whatever language you speak.</translation>
    </message>
    <message id="settings.transcribeHint">
        <source>Quillo writes what you say in the language you speak.</source>
        <translation>Quillo writes what you say in the language you speak.</translation>
    </message>
    <message id="settings.permissions">
        <source>Microphone and pasting</source>
        <translation>Microphone and pasting</translation>
    </message>
    <message id="settings.microphoneAccess">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="settings.accessibilityAccess">
        <source>Paste into other apps</source>
        <translation>Paste into other apps</translation>
    </message>
    <message id="settings.granted">
        <source>Granted</source>
        <translation>Granted</translation>
    </message>
    <message id="settings.notGranted">
        <source>Not granted</source>
        <translation>Not granted</translation>
    </message>
    <message id="settings.tapToRequest">
        <source>Opens the settings where this can be set up</source>
        <translation>Opens the settings where this can be set up</translation>
    </message>
    <message id="settings.vocabulary">
        <source>Vocabulary</source>
        <translation>Vocabulary</translation>
    </message>
    <message id="settings.personalDictionary">
        <source>Personal dictionary</source>
        <translation>Personal dictionary</translation>
    </message>
    <message id="settings.personalDictionary.hint">
        <source>Names and terms you use often, kept with your settings.</source>
        <translation>Names and terms you use often, kept with your settings.</translation>
    </message>
    <message id="hotkey.recording">
        <source>Press keys…</source>
        <translation>Press keys…</translation>
    </message>
    <message id="about.tagline">
        <source>Hold a key, speak, let go.</source>
        <translation>Hold a key, speak, let go.</translation>
    </message>
    <message id="about.version">
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message id="about.author">
        <source>The Quillo developers</source>
        <translation>The Quillo developers</translation>
    </message>
    <message id="about.madeIn">
        <source>Made with care for fast typing by voice</source>
        <translation>Made with care for fast typing by voice</translation>
    </message>
    <message id="about.website">
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message id="about.email">
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message id="about.coffee">
        <source>Buy us a coffee</source>
        <translation>Buy us a coffee</translation>
    </message>
    <message id="about.poweredBy">
        <source>Speech recognition with</source>
        <translation>Speech recognition with</translation>
    </message>
    <message id="advanced.presets">
        <source>Presets</source>
        <translation>Presets</translation>
    </message>
    <message id="advanced.hardware">
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message id="advanced.hardwareMode">
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message id="advanced.hardware.efficiency.hint">
        <source>Uses half of the processor cores, at least two: quieter and easier on the battery.</source>
        <translation>Uses half of the processor cores, at least two: quieter and easier on the battery.</translation>
    </message>
    <message id="advanced.hardware.performance.hint">
        <source>Uses every processor core: the fastest transcription.</source>
        <translation>Uses every processor core: the fastest transcription.</translation>
    </message>
    <message id="advanced.detection">
        <source>Detection</source>
        <translation>Detection</translation>
    </message>
    <message id="advanced.pauseSensitivity">
        <source>Pause detection</source>
        <translation>Pause detection</translation>
    </message>
    <message id="advanced.sensitive">
        <source>Sensitive</source>
        <translation>Sensitive</translation>
    </message>
    <message id="advanced.relaxed">
        <source>Relaxed</source>
        <translation>Relaxed</translation>
    </message>
    <message id="advanced.filterArtifacts">
        <source>Filter artifacts</source>
        <translation>Filter artifacts</translation>
    </message>
    <message id="advanced.filterArtifacts.hint">
        <source>Drops empty results and noise words that appear in silence.</source>
        <translation>Drops empty results and noise words that appear in silence.</translation>
    </message>
    <message id="advanced.dictionaryAsContext">
        <source>Dictionary as context</source>
        <translation>Dictionary as context</translation>
    </message>
    <message id="advanced.dictionaryAsContext.hint">
        <source>Gives the recognizer the words of your personal dictionary, so that it spells them right.</source>
        <translation>Gives the recognizer the words of your personal dictionary, so that it spells them right.</translation>
    </message>
    <message id="advanced.experimental">
        <source>Experimental</source>
        <translation>Experimental</translation>
    </message>
    <message id="advanced.experimental.hint">
        <source>These values change how the speech model decodes. The presets suit most people.</source>
        <translation>These values change how the speech model decodes. The presets suit most people.</translation>
    </message>
    <message id="advanced.temperature">
        <source>Temperature</source>
        <translation>Temperature</translation>
    </message>
    <message id="advanced.strict">
        <source>Strict</source>
        <translation>Strict</translation>
    </message>
    <message id="advanced.creative">
        <source>Creative</source>
        <translation>Creative</translation>
    </message>
    <message id="advanced.retryAttempts">
        <source>Retry attempts</source>
        <translation>Retry attempts</translation>
    </message>
    <message id="advanced.parallelWorkers">
        <source>Parallel workers</source>
        <translation>Parallel workers</translation>
    </message>
    <message id="advanced.auto">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="advanced.resetToDefault">
        <source>Reset to standard</source>
        <translation>Reset to standard</translation>
    </message>
    <message id="preset.fast">
        <source>Fast</source>
        <translation>Fast</translation>
    </message>
    <message id="preset.fast.desc">
        <source>Quick results with fewer retries; best for short notes.</source>
        <translation>Quick results with fewer retries; best for short notes.</translation>
    </message>
    <message id="preset.standard">
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message id="preset.standard.desc">
        <source>A balance of speed and accuracy for everyday dictation.</source>
        <translation>A balance of speed and accuracy for everyday dictation.</translation>
    </message>
    <message id="preset.quality">
        <source>Quality</source>
        <translation>Quality</translation>
    </message>
    <message id="preset.quality.desc">
        <source>The most accurate text, at the cost of some speed.</source>
        <translation>The most accurate text, at the cost of some speed.</translation>
    </message>
    <message id="preset.custom">
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message id="preset.custom.desc">
        <source>Your own values; pick a preset to return to a tested set.</source>
        <translation>Your own values; pick a preset to return to a tested set.</translation>
    </message>
    <message id="hardware.efficiency">
        <source>Efficient</source>
        <translation>Efficient</translation>
    </message>
    <message id="hardware.performance">
        <source>Performance</source>
        <translation>Performance</translation>
    </message>
    <message id="sensitivity.sensitive">
        <source>Sensitive</source>
        <translation>Sensitive</translation>
    </message>
    <message id="sensitivity.balanced">
        <source>Balanced</source>
        <translation>Balanced</translation>
    </message>
    <message id="sensitivity.relaxed">
        <source>Relaxed</source>
        <translation>Relaxed</translation>
    </message>
    <message id="dictionary.title">
        <source>Personal dictionary</source>
        <translation>Personal dictionary</translation>
    </message>
    <message id="dictionary.close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="dictionary.empty">
        <source>No words yet</source>
        <translation>No words yet</translation>
    </message>
    <message id="dictionary.empty.hint">
        <source>Add names, brands and technical terms you use often.</source>
        <translation>Add names, brands and technical terms you use often.</translation>
    </message>
    <message id="dictionary.search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="dictionary.clearSearch">
        <source>Clear search</source>
        <translation>Clear search</translation>
    </message>
    <message id="dictionary.addPlaceholder">
        <source>New word</source>
        <translation>New word</translation>
    </message>
    <message id="dictionary.add">
        <source>Add word</source>
        <translation>Add word</translation>
    </message>
    <message id="dictionary.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="settings.selectModel">
        <source>Whisper model</source>
        <translation>Whisper model</translation>
    </message>
    <message id="settings.statusDownloading">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="settings.statusLoading">
        <source>Loading</source>
        <translation>Loading</translation>
    </message>
    <message id="settings.statusActive">
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message id="settings.statusReady">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="settings.load">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="settings.updateModel">
        <source>Download this model again</source>
        <translation>Download this model again</translation>
    </message>
    <message id="settings.deleteModel">
        <source>Delete this model</source>
        <translation>Delete this model</translation>
    </message>
    <message id="settings.modelsDownloaded">
        <source>models downloaded</source>
        <translation>models downloaded</translation>
    </message>
    <message id="settings.deleteModelTitle">
        <source>Delete model?</source>
        <translation>Delete model?</translation>
    </message>
    <message id="settings.deleteModelMessage">
        <source>%1 will be removed from this computer. You can download it again at any time.</source>
        <translation>%1 will be removed from this computer. You can download it again at any time.</translation>
    </message>
    <message id="settings.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="accessibility.notDownloaded">
        <source>not downloaded</source>
        <translation>not downloaded</translation>
    </message>
    <message id="accessibility.tapToActivate">
        <source>Click to use this model</source>
        <translation>Click to use this model</translation>
    </message>
    <message id="settings.showOverlay">
        <source>Show the recording indicator on screen</source>
        <translation>Show the recording indicator on screen</translation>
    </message>
    <message id="settings.modelsDownloadedCount" numerus="yes">
        <source>%n models downloaded (%1)</source>
        <translation>
            <numerusform>%n model downloaded (%1)</numerusform>
            <numerusform>%n models downloaded (%1)</numerusform>
        </translation>
    </message>
    <message id="advanced.inputDevices">
        <source>Push-to-talk from the keyboards</source>
        <translation>Push-to-talk from the keyboards</translation>
    </message>
    <message id="advanced.inputDevices.toggle">
        <source>Read the keyboards directly</source>
        <translation>Read the keyboards directly</translation>
    </message>
    <message id="advanced.inputDevices.hint">
        <source>For Wayland desktops without a shortcut portal. Quillo then reads the keyboards under /dev/input itself, which means it sees every key typed on this computer, in every program, including passwords; it only looks for the hotkey and keeps nothing. Reading them needs membership in the group “input” (sudo usermod -aG input $USER, then log in again), and that membership lets every program of your account read all keys too. Takes effect at the next start.</source>
        <translation>For Wayland desktops without a shortcut portal. Quillo then reads the keyboards under /dev/input itself, which means it sees every key typed on this computer, in every program, including passwords; it only looks for the hotkey and keeps nothing. Reading them needs membership in the group “input” (sudo usermod -aG input $USER, then log in again), and that membership lets every program of your account read all keys too. Takes effect at the next start.</translation>
    </message>
    <message id="advanced.inputDevices.allowed">
        <source>This account may read the keyboards.</source>
        <translation>This account may read the keyboards.</translation>
    </message>
    <message id="advanced.inputDevices.inUse">
        <source>The keyboards are being read for the hotkey.</source>
        <translation>The keyboards are being read for the hotkey.</translation>
    </message>
    <message id="advanced.inputDevices.portalFirst">
        <source>The desktop's shortcut portal is used instead; the keyboards are not read.</source>
        <translation>The desktop's shortcut portal is used instead; the keyboards are not read.</translation>
    </message>
    <message id="advanced.inputDevices.notPermitted">
        <source>This account may not read the keyboards: they belong to the group “%1”, which it is not a member of.</source>
        <translation>This account may not read the keyboards: they belong to the group “%1”, which it is not a member of.</translation>
    </message>
    <message id="advanced.inputDevices.noDevices">
        <source>There are no keyboards under /dev/input on this system.</source>
        <translation>There are no keyboards under /dev/input on this system.</translation>
    </message>
    <message id="advanced.inputDevices.unsupported">
        <source>Not available on this system.</source>
        <translation>Not available on this system.</translation>
    </message>
    <message id="advanced.paste">
        <source>Pasting</source>
        <translation>Pasting</translation>
    </message>
    <message id="advanced.spaceBetweenDictations">
        <source>Space between dictations</source>
        <translation>Space between dictations</translation>
    </message>
    <message id="advanced.spaceBetweenDictations.hint">
        <source>A dictation pasted into the same window within a minute of the previous one starts with a space, so the two do not run together.</source>
        <translation>A dictation pasted into the same window within a minute of the previous one starts with a space, so the two do not run together.</translation>
    </message>
    <message id="advanced.restoreClipboard">
        <source>Restore the clipboard after pasting</source>
        <translation>Restore the clipboard after pasting</translation>
    </message>
    <message id="advanced.restoreClipboard.hint">
        <source>What you copied before comes back once the dictation has been pasted. When off, the dictation stays on the clipboard.</source>
        <translation>What you copied before comes back once the dictation has been pasted. When off, the dictation stays on the clipboard.</translation>
    </message>
    <message id="advanced.pasteChords">
        <source>Paste keys by window class</source>
        <translation>Paste keys by window class</translation>
    </message>
    <message id="advanced.pasteChords.hint">
        <source>One line each: window class = ctrl+v, ctrl+shift+v or shift+insert. Your lines come first; common terminals (xterm, GNOME Terminal, Konsole, kitty, foot …) are known already.</source>
        <translation>One line each: window class = ctrl+v, ctrl+shift+v or shift+insert. Your lines come first; common terminals (xterm, GNOME Terminal, Konsole, kitty, foot …) are known already.</translation>
    </message>
    <message id="advanced.pasteChords.rejected">
        <source>Not understood: %1</source>
        <translation>Not understood: %1</translation>
    </message>
    <message id="settings.microphoneAvailable">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="settings.noSoundServer">
        <source>No sound server</source>
        <translation>No sound server</translation>
    </message>
    <message id="settings.noInputDevice">
        <source>No input device</source>
        <translation>No input device</translation>
    </message>
</context>
</TS>
