#pragma once

#include "platform/Log.h"

#include <QMutex>
#include <QStringList>

// Collects every log line written while it is alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString& line) const;          // an exact line
    bool containsPrefix(const QString& prefix) const;  // a line starting with prefix
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
