/*
 * Writes the application log. Log::info, warning, error and dictated all pass through emitLine,
 * which drops a line whose level its category has turned off, installs the message handler on
 * first use, and hands the line to Qt's message output with only the category name as context.
 * handleMessage prints lines of "quillo." categories through writeLine, which puts them on
 * standard output as UTF-8 and passes them to the observer. Lines of any other category go to the
 * handler that was installed before, or to standard error in Qt's format. The mutex, observer and
 * previous handler are function-local statics, so each one exists from its first use.
 */
#include "core/Log.h"

#include "core/LogLines.h"

#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

Log::Observer& observer()
{
    static Log::Observer instance;
    return instance;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

bool isQuilloCategory(const char* name)
{
    // Compares exactly the seven characters of "quillo."; a null category name counts as foreign.
    return name && std::strncmp(name, "quillo.", 7) == 0;
}

void writeLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    // The lock covers the write, the flush and the observer call, so lines from different threads
    // never interleave and setObserver never swaps the observer mid-call. Because the observer
    // runs with this lock held, it must not write to the log itself.
    std::lock_guard lock(logMutex());
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (observer())
        observer()(line);
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isQuilloCategory(context.category)) {
        writeLine(message);
        return;
    }
    // Only when no earlier handler exists does this print in Qt's own format.
    if (QtMessageHandler previous = previousHandler()) {
        previous(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

void emitLine(QtMsgType type, const QLoggingCategory& category, const QString& line)
{
    // A disabled level is dropped here, before the handler is installed or a context is built.
    if (!category.isEnabled(type))
        return;
    Log::installMessageHandler();
    // No file, line or function, only the category name, which is all handleMessage looks at.
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(type, context, line);
}

int userPerceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each positive boundary ends one grapheme, and -1 ends the loop. An "e" plus a combining
    // accent counts 1, though its QString length is 2.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

void Log::info(const QLoggingCategory& category, const QString& line)
{
    emitLine(QtInfoMsg, category, line);
}

void Log::warning(const QLoggingCategory& category, const QString& line)
{
    emitLine(QtWarningMsg, category, line);
}

void Log::error(const QLoggingCategory& category, const QString& line)
{
    emitLine(QtCriticalMsg, category, line);
}

void Log::dictated(const QLoggingCategory& category, const QString& prefix, const QString& text,
                   const QString& shown)
{
    // With debug output off, only the grapheme count reaches the line, so the dictated text never
    // appears at info level.
    if (category.isDebugEnabled())
        emitLine(QtDebugMsg, category, prefix + shown);
    else
        emitLine(QtInfoMsg, category, prefix + LogLine::length(userPerceivedLength(text)));
}

void Log::installMessageHandler()
{
    static std::once_flag installed;
    // call_once makes concurrent first calls install the handler once, and it keeps the handler
    // that was active before for handleMessage to forward to.
    std::call_once(installed, [] { previousHandler() = qInstallMessageHandler(handleMessage); });
}

void Log::setObserver(Observer newObserver)
{
    std::lock_guard lock(logMutex());
    observer() = std::move(newObserver);
}
