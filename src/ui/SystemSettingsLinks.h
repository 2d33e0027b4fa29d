#pragma once

// Opening the desktop's own settings where the user can fix what Quillo lacks. Main thread;
// nothing is shown on failure, the caller gets false.
namespace SystemSettingsLinks {

// Starts the first sound settings program found (to pick or enable a microphone).
bool openMicrophoneSettings();

// Whether openMicrophoneSettings() has a program to start.
bool hasMicrophoneSettings();

} // namespace SystemSettingsLinks
