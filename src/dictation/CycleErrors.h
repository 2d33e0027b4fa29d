#pragma once

#include "core/Error.h"

// The failures of the dictation cycle, each with its text for the user and the German words the
// log and the stored state use for it. Main thread (translations).
namespace CycleErrors {

Error microphoneDenied();                      // "Mikrofon-Zugriff verweigert"
Error noAudio();                               // "Keine Audio-Daten"
Error noRecorder();                            // "Kein Aufnahmegerät verfügbar"
Error recorderDidNotStart(const Error& cause); // "Recorder konnte nicht starten: <cause>"

// The cycle's own words before the cause, once: "Aufnahme fehlgeschlagen: <cause>" and
// "Transkription fehlgeschlagen: <cause>".
Error recordingFailed(const Error& cause);
Error transcriptionFailed(const Error& cause);

} // namespace CycleErrors
