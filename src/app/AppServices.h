#pragma once

#include <memory>

class HotkeyTap;
class NoticingPasteKeystroke;

// Builds the process's services from the desktop backends. Only the application knows the
// concrete backends; everything below it sees interfaces. Main thread, after the QApplication
// exists, in this order.
namespace AppServices {

// Chooses the backends for this session (X11 or none, PulseAudio) and installs them.
void installPlatform();

// Makes sure the private recording folder exists and removes the recordings an earlier run left
// in it (killed while recording or transcribing). Only for the copy of Quillo that runs.
void clearLeftoverRecordings();

// Makes RecordingService::shared() come up with the desktop recorder, the transcription service,
// the clipboard and the microphone check. Call before anything asks for the shared service.
void installRecordingServiceFactory();

// The paste keystroke of the shared recording service, once that service exists (null before and
// after it).
std::shared_ptr<NoticingPasteKeystroke> pasteKeystroke();

// The global push-to-talk hotkey on the installed keyboard backend.
std::unique_ptr<HotkeyTap> makeHotkeyTap();

// Ends the work still running on worker threads once the event loop has returned: a model
// download or load is cancelled, a transcription is let finish (the engine cannot stop halfway).
// Returns when every worker thread is idle, so nothing runs under the process's static
// destruction.
void finishWork();

} // namespace AppServices
