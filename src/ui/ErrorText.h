#pragma once

#include <QString>

// The dictation cycle keeps its messages in the exact German words the log uses
// ("Keine Audio-Daten", "Transkription fehlgeschlagen: …"). The windows show them in the user's
// language: known messages and prefixes are translated, their variable parts (a reason from the
// sound server, an engine's error) are passed through, translated in turn where they are known.
// Main thread (translations).
namespace ErrorText {

QString forUser(const QString& message);

} // namespace ErrorText
