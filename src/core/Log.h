#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// The application log: one line per event on standard output, written and flushed at once, with
// no timestamp or level. Every line belongs to a category of the area that writes it
// (LogCategories.h) and has a level; a category prints info and above unless the Qt logging rules
// (QT_LOGGING_RULES, e.g. "quillo.*.debug=true" or "quillo.audio.info=false") say otherwise.
// Safe to call from any thread.
namespace Log {

void info(const QLoggingCategory& category, const QString& line);
void warning(const QLoggingCategory& category, const QString& line);
void error(const QLoggingCategory& category, const QString& line);

// A line that carries what the user said. With the category's debug output on, `prefix` followed
// by `shown` (the text, or the part of it the line quotes) is written at debug level; otherwise
// `prefix` followed by the length of `text` in user-perceived characters ("(45 Zeichen)") at info
// level. Desktop sessions keep standard output in the system journal, and dictations are private.
void dictated(const QLoggingCategory& category, const QString& prefix, const QString& text,
              const QString& shown);

// Routes the messages of the "quillo.*" categories to standard output as plain lines and leaves
// every other category to the handler installed before. The functions above install it on first
// use; installing it again does nothing.
void installMessageHandler();

// Every line written is also handed to the observer (tests read the log through it). Pass an
// empty function to remove it. The observer runs on the writing thread.
using Observer = std::function<void(const QString&)>;
void setObserver(Observer observer);

} // namespace Log
