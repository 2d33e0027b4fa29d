// Starts the real quillo executable and checks that it comes up, writes its start-up line and ends
// cleanly on SIGTERM and SIGINT.

#include "core/LogLines.h"
#include "settings/SettingsKeys.h"
#include "transcription/HubServer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the built executable in a throwaway home. Config, data and cache all point into a temporary
// directory, so the only stored settings are the ones a test writes there.
class QuilloProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set by the build to locate the binary; without it there is nothing to run.
        const QString binaryDir = qEnvironmentVariable("QUILLO_BINARY_DIR");
        ASSERT_FALSE(binaryDir.isEmpty()) << "QUILLO_BINARY_DIR is not set";
        program = binaryDir + QStringLiteral("/src/app/quillo");
        ASSERT_TRUE(home.isValid());
    }

    QString configDir() const { return home.path() + QStringLiteral("/config"); }

    // The default endpoint keeps downloads on the local machine; a test that needs a working hub
    // passes its own endpoint.
    void start(const QString& hubEndpoint = QStringLiteral("http://127.0.0.1:9"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop session: the process must come up without a hotkey and leave the test
        // run's X server alone.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        // The tray panel preloads a model at launch; its download must stay on this machine.
        env.insert(QStringLiteral("HF_ENDPOINT"), hubEndpoint);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        process.setProcessEnvironment(env);
        // Separate channels keep stderr out of readLine, so waitForLine sees only standard output;
        // stderr is read on its own for failure messages.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(10000)) << qPrintable(process.errorString());
    }

    // The first line that begins with `prefix`, or an empty string after the timeout.
    QString waitForLine(const QString& prefix, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                // chopped(1) drops the trailing newline. Every line read is kept in output, so
                // failure messages can show the whole run.
                const QString line = QString::fromUtf8(process.readLine()).chopped(1);
                output.append(line);
                if (line.startsWith(prefix))
                    return line;
            }
            // A process that has ended can no longer print the line, so the loop gives up before
            // the deadline.
            if (process.state() == QProcess::NotRunning)
                break;
            // Waits at most the time left on the deadline, and at least 1 ms, so a nearly expired
            // timer is never passed as zero or as a negative timeout.
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return {};
    }

    // Sends the signal straight to the child's pid and then requires a normal exit with code 0; a
    // process killed by the signal reports CrashExit instead.
    void expectCleanExitOn(int signalNumber)
    {
        ASSERT_EQ(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), signalNumber);
        ASSERT_TRUE(process.waitForFinished(20000)) << "quillo did not end on signal " << signalNumber;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit)
            << "killed by the signal, not quit; errors: " << process.readAllStandardError().constData();
        EXPECT_EQ(process.exitCode(), 0);
    }

    QTemporaryDir home;
    QString program;
    QProcess process;
    // Every line consumed so far, used only in failure messages.
    QStringList output;
};

TEST_F(QuilloProcessTest, StartsWithTheDefaultHotkeyAndQuitsOnSigterm)
{
    start();
    // With nothing stored, the start-up line is expected to name the default hotkey.
    EXPECT_EQ(waitForLine(LogLine::started),
              LogLine::started + QStringLiteral("⌥ Space zum Diktieren halten"))
        << "output: " << qPrintable(output.join('\n'))
        << "\nerrors: " << process.readAllStandardError().constData();
    expectCleanExitOn(SIGTERM);
}

TEST_F(QuilloProcessTest, ShowsTheStoredHotkeyAndQuitsOnSigint)
{
    {
        // Written to the INI file that the process reads under XDG_CONFIG_HOME. The scope ends the
        // QSettings object so the values are on disk before start().
        QSettings stored(configDir() + QStringLiteral("/Quillo/Quillo.conf"), QSettings::IniFormat);
        // A stored hotkey must replace the default in the start-up line.
        stored.setValue(SettingsKeys::hotkeyConfig.key(), QByteArray(R"({"keyCode":40,"modifiers":262144})"));
        stored.setValue(SettingsKeys::onboardingCompleted.key(), true);
    }
    start();
    EXPECT_EQ(waitForLine(LogLine::started), LogLine::started + QStringLiteral("⌃ K zum Diktieren halten"))
        << "output: " << qPrintable(output.join('\n'));
    expectCleanExitOn(SIGINT);
}

TEST_F(QuilloProcessTest, EndsCleanlyWhileAModelDownloads)
{
    // A local hub that the process downloads from instead of the public one.
    HubServer hub;
    ASSERT_TRUE(hub.isRunning()) << hub.startError().toStdString();
    // At 80 KiB/s, minutes of downloading: still running when the signal comes.
    hub.addFile(QStringLiteral("ggml-tiny.bin"), syntheticBytes(16 * 1024 * 1024, 7));
    {
        QSettings stored(configDir() + QStringLiteral("/Quillo/Quillo.conf"), QSettings::IniFormat);
        stored.setValue(SettingsKeys::onboardingCompleted.key(), true);
        // The stored model is what the launch is expected to start downloading.
        stored.setValue(SettingsKeys::lastUsedModel.key(), QStringLiteral("openai_whisper-tiny"));
    }
    // The slow endpoint keeps the download running long enough for the signal to arrive during it.
    start(hub.endpoint(QStringLiteral("slow")));
    ASSERT_FALSE(waitForLine(LogLine::modelDownloading).isEmpty())
        << "output: " << qPrintable(output.join('\n'));
    QDeadlineTimer deadline(20000);
    // True once the hub has logged a GET under /cdn/, meaning the download has actually asked for
    // the file.
    const auto bytesRequested = [&] {
        for (const QJsonObject& request : hub.requests())
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("GET") &&
                request.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/cdn/")))
                return true;
        return false;
    };
    while (!bytesRequested() && !deadline.hasExpired())
        process.waitForReadyRead(100);
    ASSERT_TRUE(bytesRequested()) << "the download never asked for the file";

    expectCleanExitOn(SIGTERM);
    // After the signal the process is expected to have logged a cancel request, read from the
    // output still buffered after the exit.
    EXPECT_FALSE(waitForLine(LogLine::cancelRequested).isEmpty())
        << "output: " << qPrintable(output.join('\n'));
}

} // namespace
