#pragma once

#include <QLoggingCategory>

// The log categories, one per area, all below "quillo.". Info and above print by default, debug
// output (which includes dictated text) only when the logging rules turn it on.
namespace LogCategory {
Q_DECLARE_LOGGING_CATEGORY(app)           // start, single instance, signals, leftover files
Q_DECLARE_LOGGING_CATEGORY(hotkey)        // push-to-talk key: X11 grab, portal, evdev
Q_DECLARE_LOGGING_CATEGORY(audio)         // microphone and recorder
Q_DECLARE_LOGGING_CATEGORY(dictation)     // the dictation cycle and its state
Q_DECLARE_LOGGING_CATEGORY(transcription) // transcription requests and model loading
Q_DECLARE_LOGGING_CATEGORY(engine)        // the speech engine's own lines
Q_DECLARE_LOGGING_CATEGORY(models)        // model store, downloads, imports
Q_DECLARE_LOGGING_CATEGORY(paste)         // clipboard and paste keystroke
Q_DECLARE_LOGGING_CATEGORY(history)       // transcription history
Q_DECLARE_LOGGING_CATEGORY(settings)      // settings file and stored values
Q_DECLARE_LOGGING_CATEGORY(portal)        // desktop portal registration
Q_DECLARE_LOGGING_CATEGORY(desktop)       // session, display connections, notifications
} // namespace LogCategory
