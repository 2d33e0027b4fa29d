/*
 * Collects log lines through a callback hooked into Log::setObserver for the capture's lifetime
 * and unhooked in the destructor. Every access to the line list takes m_mutex, and the search
 * helpers work on a copy returned by lines().
 */
#include "support/LogCapture.h"

#include <QLoggingCategory>

LogCapture::LogCapture(Dictations dictations) : m_dictations(dictations)
{
    if (m_dictations == Dictations::Shown)
        QLoggingCategory::setFilterRules(QStringLiteral("quillo.*.debug=true"));
    Log::setObserver([this](const QString& line) {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    // The observer is unhooked first, so no later log line reaches the lambda that captures this.
    Log::setObserver({});
    if (m_dictations == Dictations::Shown)
        QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& line) const
{
    return lines().contains(line);
}

bool LogCapture::containsPrefix(const QString& prefix) const
{
    const QStringList all = lines();
    for (const QString& line : all)
        if (line.startsWith(prefix))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
