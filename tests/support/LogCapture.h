#pragma once

#include "core/Log.h"

#include <QMutex>
#include <QStringList>

// Collects every log line written while it is alive. Dictated text shows in the lines only as
// its length, as in a default run; Dictations::Shown turns the debug output of every "quillo.*"
// category on for as long as the capture lives, so the lines carry the text itself.
class LogCapture
{
public:
    enum class Dictations
    {
        Hidden,
        Shown,
    };

    explicit LogCapture(Dictations dictations = Dictations::Hidden);
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString& line) const;         // an exact line
    bool containsPrefix(const QString& prefix) const; // a line starting with prefix
    void clear();

private:
    Dictations m_dictations;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
