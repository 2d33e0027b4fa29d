#pragma once

#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "dictation/RecordingService.h"
#include "history/TranscriptionHistory.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"

#include <memory>

class ClipboardService;
class DictationCommands;
class GlobalHotkey;
class NoticingPasteKeystroke;
class SpeechEngineFactory;
class TranscriptionService;

// The composition root: builds the process's services and stores, hands each its collaborators,
// and owns them. They are made in the order of the members below and destroyed in reverse, so
// everyone outlives whoever was handed it. Only the application knows the concrete backends;
// everything below it sees interfaces. Main thread, after the QApplication exists; whoever holds
// a reference into it (windows, the application description) goes before it.
class AppServices
{
public:
    // What the services are built from. Anything left empty is the desktop's (see desktop()).
    struct Backends
    {
        // Null: every backend unavailable.
        std::unique_ptr<PlatformServices> platform;
        // Null: the Whisper engine.
        std::shared_ptr<SpeechEngineFactory> engineFactory;
        // Members left empty: the recorder on the platform's audio input in the private recording
        // folder, the transcription service, the clipboard with the platform's paste keystroke,
        // the platform's microphone check. The history is always the one built here.
        RecordingService::Collaborators recording;
    };

    // The backends of this session (X11, Wayland or none; PulseAudio), made as `settings` asks.
    // The settings outlive the backends.
    static Backends desktop(Settings& settings);

    // With the settings object of the settings file.
    explicit AppServices(Backends backends);
    AppServices(std::unique_ptr<Settings> settings, Backends backends);
    // Ends the work of the worker threads first (see finishWork()).
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    PlatformServices& platform() { return *m_platform; }
    DesktopShortcut& desktopShortcut() { return m_platform->desktopShortcut(); }
    HotkeyStatus& hotkeyStatus() { return m_hotkeyStatus; }
    HotkeyRecording& hotkeyRecording() { return m_hotkeyRecording; }
    Settings& settings() { return *m_settings; }
    TranscriptionHistory& history() { return *m_history; }
    TranscriptionService& transcription() { return *m_transcription; }
    RecordingService& recording() { return *m_recording; }
    // The paste keystroke of the recording service, noticing when nothing could be sent.
    NoticingPasteKeystroke& pasteKeystroke() { return *m_pasteKeystroke; }
    // The push-to-talk hotkey on the platform's keyboard hook, driving the recording service.
    GlobalHotkey& hotkey() { return *m_hotkey; }
    // Press, release, toggle and cancel, for everyone but the hotkey's own keys.
    DictationCommands& commands() { return *m_commands; }
    // The clipboard built here; none when the backends brought their own.
    ClipboardService* clipboard() const { return m_clipboard; }

    // Makes sure the private recording folder exists and removes the recordings an earlier run left
    // in it (killed while recording or transcribing). Only for the copy of Quillo that runs.
    static void clearLeftoverRecordings();

    // Cancels what still runs once the event loop has returned: a recording is dropped with its
    // audio, a model download or load is cancelled, a transcription is stopped at its next window
    // or token. Returns when every worker thread is idle, so nothing runs on them while the
    // objects they use go away. Safe to call more than once.
    void finishWork();

private:
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<PlatformServices> m_platform;
    HotkeyStatus m_hotkeyStatus;
    HotkeyRecording m_hotkeyRecording;
    std::unique_ptr<TranscriptionHistory> m_history;
    std::shared_ptr<TranscriptionService> m_transcription;
    std::shared_ptr<NoticingPasteKeystroke> m_pasteKeystroke;
    std::unique_ptr<RecordingService> m_recording;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    std::unique_ptr<DictationCommands> m_commands;
    ClipboardService* m_clipboard = nullptr; // owned by the recording service's collaborators
};
