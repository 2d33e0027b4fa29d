#pragma once

#include <QString>

#include <functional>

// The application log: one line per event on standard output, written and flushed at once, with
// no timestamp or level. Safe to call from any thread.
namespace Log {

void write(const QString& line);

// Every line written is also handed to the observer (tests read the log through it). Pass an
// empty function to remove it. The observer runs on the writing thread.
using Observer = std::function<void(const QString&)>;
void setObserver(Observer observer);

} // namespace Log
