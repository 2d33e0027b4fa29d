#pragma once

#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "dictation/RecordingService.h"
#include "history/TranscriptionHistory.h"
#include "platform/PlatformServices.h"
#include "settings/AdvancedSettings.h"

#include <memory>

class ClipboardService;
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

    // The backends of this session (X11, Wayland or none; PulseAudio).
    static Backends desktop();

    explicit AppServices(Backends backends);
    // Ends the work of the worker threads first (see finishWork()).
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    PlatformServices& platform() { return *m_platform; }
    DesktopShortcut& desktopShortcut() { return m_platform->desktopShortcut(); }
    HotkeyStatus& hotkeyStatus() { return m_hotkeyStatus; }
    HotkeyRecording& hotkeyRecording() { return m_hotkeyRecording; }
    AdvancedSettings& settings() { return *m_settings; }
    TranscriptionHistory& history() { return *m_history; }
    TranscriptionService& transcription() { return *m_transcription; }
    RecordingService& recording() { return *m_recording; }
    // The paste keystroke of the recording service, noticing when nothing could be sent.
    NoticingPasteKeystroke& pasteKeystroke() { return *m_pasteKeystroke; }
    // The push-to-talk hotkey on the platform's keyboard hook, driving the recording service.
    GlobalHotkey& hotkey() { return *m_hotkey; }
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
    std::unique_ptr<PlatformServices> m_platform;
    HotkeyStatus m_hotkeyStatus;
    HotkeyRecording m_hotkeyRecording;
    std::unique_ptr<AdvancedSettings> m_settings;
    std::unique_ptr<TranscriptionHistory> m_history;
    std::shared_ptr<TranscriptionService> m_transcription;
    std::shared_ptr<NoticingPasteKeystroke> m_pasteKeystroke;
    std::unique_ptr<RecordingService> m_recording;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    ClipboardService* m_clipboard = nullptr; // owned by the recording service's collaborators
};
