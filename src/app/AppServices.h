#pragma once

#include <memory>

class HotkeyTap;

// Builds the process's services from the desktop backends. Only the application knows the
// concrete backends; everything below it sees interfaces. Main thread, after the QApplication
// exists, in this order.
namespace AppServices {

// Chooses the backends for this session (X11 or none, PulseAudio) and installs them.
void installPlatform();

// Makes RecordingService::shared() come up with the desktop recorder, the transcription service,
// the clipboard and the microphone check. Call before anything asks for the shared service.
void installRecordingServiceFactory();

// The global push-to-talk hotkey on the installed keyboard backend.
std::unique_ptr<HotkeyTap> makeHotkeyTap();

} // namespace AppServices
