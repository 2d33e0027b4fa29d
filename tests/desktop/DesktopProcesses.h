#pragma once

// Processes of the end-to-end tests: `quillo` itself in a private home (settings, models and
// temporary folder of its own), and the paste target window. Both are read line by line.

#include "settings/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <unistd.h>

class LineReader
{
public:
    explicit LineReader(QProcess& process) : m_process(process)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { read(); });
    }

    QStringList lines()
    {
        read();
        return m_lines;
    }

    // The first line starting with `prefix` after line `from`, waiting up to `timeoutMs`.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs = 10000, qsizetype from = 0)
    {
        std::optional<QString> found;
        // Ends early when the line comes or the process ends; `found` says which.
        (void)QTest::qWaitFor(
            [&] {
                const QStringList all = lines();
                for (qsizetype i = from; i < all.size(); ++i)
                    if (all[i].startsWith(prefix)) {
                        found = all[i];
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable();
            },
            timeoutMs);
        return found;
    }

    bool contains(const QString& line) { return lines().contains(line); }
    bool containsPrefix(const QString& prefix)
    {
        for (const QString& line : lines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess& m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The visible windows of process `pid` titled exactly `title`, by xdotool's window ids.
inline QStringList visibleWindows(qint64 pid, const QString& title)
{
    // --all: without it xdotool lists the windows that meet any one of the conditions, here every
    // visible window of the process.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                QLatin1Char('^') + title + QLatin1Char('$')});
    tool.waitForFinished(10000);
    QStringList ids;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        bool number = false;
        line.trimmed().toULongLong(&number);
        if (number)
            ids << line.trimmed();
    }
    return ids;
}

inline QString binaryPath(const QString& relative)
{
    return qEnvironmentVariable("QUILLO_BINARY_DIR") + QLatin1Char('/') + relative;
}

inline bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ok;
}

// A private home for one `quillo` run: configuration with onboarding completed, a scripted model
// in the model store, a temporary folder, and a runtime folder whose recordings the test can
// watch.
class QuilloHome
{
public:
    QuilloHome() : m_root(QDir::tempPath() + QStringLiteral("/quillo-e2e-XXXXXX"))
    {
        for (const char* dir : {"config", "data", "cache", "tmp", "kept", "runtime"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_root.isValid(); }
    QString path(const QString& name) const { return m_root.filePath(name); }
    QString configFile() const { return path(QStringLiteral("config/Quillo/Quillo.conf")); }
    QString tempDir() const { return path(QStringLiteral("tmp")); }
    // Where quillo writes its recordings.
    QString recordingDir() const { return path(QStringLiteral("runtime/quillo")); }

    // A WAV file of the home in which espeak-ng speaks `phrase` in English; empty when espeak-ng
    // failed.
    QString speak(const QString& phrase) const
    {
        const QString wav = path(QStringLiteral("say.wav"));
        const bool spoken = runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en"),
                                                                  QStringLiteral("-w"), wav, phrase});
        return spoken ? wav : QString();
    }

    // Whether the history quillo stored holds `text`: in its own file beside the settings, and
    // none of it in the settings file.
    bool historyContains(const QString& text) const
    {
        QFile history(path(QStringLiteral("config/Quillo/History.json")));
        if (!history.open(QIODevice::ReadOnly) || !history.readAll().contains(text.toUtf8()))
            return false;
        QSettings stored(configFile(), QSettings::IniFormat);
        return !stored.contains(SettingsKeys::transcriptionHistory.key());
    }

    // Writes the scripted model as the tiny variant (the store's layout, marker last) and the
    // settings that make it the model to use, with onboarding completed.
    bool prepare(const QString& phrase, const QString& preset, QString* error)
    {
        const QString variant = QStringLiteral("openai_whisper-tiny");
        const QString folder =
            path(QStringLiteral("data/Quillo/Models/models/ggerganov/whisper.cpp/")) + variant;
        QDir().mkpath(folder);
        if (!runTool(binaryPath(QStringLiteral("tools/quillo-model-writer/quillo-model-writer")),
                     {QStringLiteral("--preset"), preset, QStringLiteral("--script"), phrase,
                      QStringLiteral("--language"), QStringLiteral("en"),
                      folder + QStringLiteral("/ggml-tiny.bin")},
                     error))
            return false;
        QDir().mkpath(folder + QStringLiteral("/AudioEncoder.mlmodelc"));

        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(SettingsKeys::onboardingCompleted.key(), true);
        settings.setValue(SettingsKeys::lastUsedModel.key(), variant);
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("TMPDIR"), tempDir());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Nothing may leave the machine: a missing model must fail, not download.
        env.insert(QStringLiteral("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
        return env;
    }

    // Keeps a hard link to a recording while it is still there, so the test can read it after
    // quillo has deleted it.
    QString keep(const QString& fileName) const
    {
        const QString kept = path(QStringLiteral("kept/")) + fileName;
        if (::link(QFile::encodeName(QDir(recordingDir()).filePath(fileName)).constData(),
                   QFile::encodeName(kept).constData()) != 0)
            return QString();
        return kept;
    }

private:
    QTemporaryDir m_root;
};

// A running program whose standard output is read line by line; stopped by its own PID.
class RunningProgram
{
public:
    RunningProgram() : reader(process) {}
    ~RunningProgram() { stop(); }

    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        process.waitForStarted(10000);
    }

    bool isRunning() const { return process.state() == QProcess::Running; }

    // SIGTERM, then SIGKILL if it does not go.
    int stop()
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitCode();
        process.terminate();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000))
            process.kill();
        process.waitForFinished(5000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    LineReader reader;
};
