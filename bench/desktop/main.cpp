// What the user feels of the desktop layer, on Xvfb and PulseAudio:
//   press    hotkey press (XTest) to the first captured sample, in this process with the real
//            X11 grab, microphone check, recording service and PulseAudio recorder, on a sound
//            server started for the measurement (its first press is reported on its own);
//   release  hotkey release to the text arriving in a focused window of another process, with the
//            real `quillo` and a scripted synthetic model whose dimensions are a preset's (tiny),
//            loaded by a first dictation before the measured ones; the time the engine took is
//            read from quillo's log ("🎯 Sprache" just before the engine, "📝 Roher Text" after).
// Each measurement is repeated; the JSON gives every run, the minimum and the median.
//
//   quillo-bench-desktop press   --repeat N --json FILE
//   quillo-bench-desktop release --repeat N --json FILE --preset tiny --seconds 11
#include "app/AppServices.h"
#include "settings/Settings.h"
#include "app/GlobalHotkey.h"
#include "core/Log.h"
#include "core/LogLines.h"
#include "dictation/AudioRecorder.h"
#include "dictation/RecordingFolder.h"
#include "transcription/TranscriptionRequester.h"

#include "desktop/DesktopProcesses.h"
#include "desktop/HeadlessSway.h"
#include "desktop/PortalTestBus.h"
#include "desktop/PrivatePulseServer.h"
#include "support/PrivateHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "desktop/XKeyboardDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QJsonObject summary(std::vector<double> values)
{
    QJsonArray runs;
    for (double v : values)
        runs.append(std::round(v * 100) / 100);
    std::sort(values.begin(), values.end());
    QJsonObject out{{QStringLiteral("runs"), runs}};
    if (!values.empty()) {
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        out[QStringLiteral("min")] = std::round(values.front() * 100) / 100;
        out[QStringLiteral("median")] = std::round(median * 100) / 100;
    }
    return out;
}

// Runs the event loop until `done` holds (checked every millisecond) or the time is up. Unlike
// QTest::qWaitFor, which sleeps 10 ms between rounds, this lets every event through at once, so
// the waiting adds nothing to what is measured.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "quillo-bench-desktop: %s\n", qPrintable(message));
    return 1;
}

// Stands in for the transcription: the press measurement stops at the recorder.
class NoTranscription : public TranscriptionRequester
{
public:
    QCoro::Task<Result<QString>> transcribe(const QString&) override
    {
        co_return Error(Error::Kind::EngineFailed, QStringLiteral("bench"), QStringLiteral("bench"));
    }
    QString inputLanguageCode() const override { return QStringLiteral("auto"); }
};

int benchPress(int repeat, QJsonObject& result)
{
    // A fresh sound server, so that the first press is the first capture the server makes.
    QTemporaryDir serverDir(QDir::tempPath() + QStringLiteral("/quillo-bench-pulse-XXXXXX"));
    PrivatePulseServer server(serverDir.path());
    if (!serverDir.isValid() || !server.start())
        return fail(QStringLiteral("no sound server of its own:\n") + server.log());
    qputenv("PULSE_SERVER", server.address().toUtf8());
    auto settings = std::make_unique<Settings>();
    AppServices::Backends backends = AppServices::desktop(*settings);
    auto recorder =
        std::make_shared<AudioRecorder>(backends.platform->audioInput(), RecordingFolder::forEnvironment());
    backends.recording.audioRecorder = recorder;
    backends.recording.transcriptionService = std::make_shared<NoTranscription>();
    AppServices services(std::move(settings), std::move(backends));
    GlobalHotkey& hotkey = services.hotkey();
    if (!hotkey.install() || hotkey.mode() != KeyboardHook::Mode::Grabbing)
        return fail(QStringLiteral("the hotkey could not be grabbed"));
    XKeyboardDriver driver;
    pause(300); // the sound server connection is made at start, in the background

    // The stages in between, from the log lines the recording service and the recorder write.
    std::optional<Clock::time_point> serviceStarted;
    std::optional<Clock::time_point> streamRunning;
    Log::setObserver([&](const QString& line) {
        if (line == LogLine::recordingStarts)
            serviceStarted = Clock::now();
        else if (line.startsWith(LogLine::recordingRuns))
            streamRunning = Clock::now();
    });

    std::vector<double> latencies, toService, toStream;
    for (int run = 0; run < repeat; ++run) {
        serviceStarted.reset();
        streamRunning.reset();
        driver.press(XK_Alt_L);
        const Clock::time_point pressed = Clock::now();
        driver.press(XK_space);
        const bool sampled = waitUntil(
            [&] { return recorder->activeCapture() && recorder->activeCapture()->firstSampleTime(); }, 5000);
        if (!sampled) {
            driver.releaseAll();
            return fail(QStringLiteral("no sample arrived within 5 s"));
        }
        latencies.push_back(ms(*recorder->activeCapture()->firstSampleTime() - pressed));
        if (serviceStarted && streamRunning) {
            toService.push_back(ms(*serviceStarted - pressed));
            toStream.push_back(ms(*streamRunning - pressed));
        }
        pause(200);
        driver.releaseAll();
        waitUntil([&] { return !recorder->activeCapture(); }, 5000);
        pause(200);
    }
    hotkey.uninstall();
    Log::setObserver({});
    result[QStringLiteral("press_to_first_sample_ms")] = summary(latencies);
    result[QStringLiteral("first_press_in_fresh_server_ms")] = std::round(latencies.front() * 100) / 100;
    result[QStringLiteral("press_to_recording_service_ms")] = summary(toService);
    result[QStringLiteral("press_to_stream_running_ms")] = summary(toStream);
    result[QStringLiteral("press_to_first_sample_target_ms")] = 50;
    return 0;
}

// quillo's standard output with the arrival time of each line.
class TimedLines
{
public:
    explicit TimedLines(QProcess& process) : m_process(process)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { read(); });
    }

    std::optional<std::pair<QString, Clock::time_point>> waitFor(const QString& prefix, qsizetype from,
                                                                 int timeoutMs)
    {
        std::optional<std::pair<QString, Clock::time_point>> found;
        waitUntil(
            [&] {
                read();
                for (qsizetype i = from; i < qsizetype(m_lines.size()); ++i)
                    if (m_lines[size_t(i)].first.startsWith(prefix)) {
                        found = m_lines[size_t(i)];
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    qsizetype size() const { return qsizetype(m_lines.size()); }
    QString text() const
    {
        QStringList all;
        for (const auto& line : m_lines)
            all << line.first;
        return all.join(QLatin1Char('\n'));
    }

private:
    void read()
    {
        const Clock::time_point now = Clock::now();
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.emplace_back(QString::fromUtf8(m_buffer.left(end)), now);
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess& m_process;
    QByteArray m_buffer;
    std::vector<std::pair<QString, Clock::time_point>> m_lines;
};

// The desktop a release figure is measured on: how quillo and the target window run, and how the
// push-to-talk is pressed and released there.
struct ReleaseDesktop
{
    QProcessEnvironment quilloEnvironment;
    QProcessEnvironment targetEnvironment;
    std::function<void()> press;
    std::function<void()> release;
    // quillo's log line once push-to-talk works.
    QString readyLine = LogLine::started;
};

int benchRelease(int repeat, const QString& preset, double seconds, const QuilloHome& home,
                 const ReleaseDesktop& desktop, QJsonObject& result)
{
    // An utterance of exactly `seconds`: espeak-ng speech, padded with silence or cut.
    const QString spoken = home.path(QStringLiteral("spoken.wav"));
    const QString utterance = home.path(QStringLiteral("utterance.wav"));
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("Dictation turns speech into text on this computer, quickly and privately. ");
    if (!runTool(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-w"), spoken, text}) ||
        !runTool(QStringLiteral("sox"),
                 {spoken, QStringLiteral("-r"), QStringLiteral("16000"), utterance, QStringLiteral("pad"),
                  QStringLiteral("0"), QString::number(seconds), QStringLiteral("trim"), QStringLiteral("0"),
                  QString::number(seconds)}))
        return fail(QStringLiteral("could not make the utterance (espeak-ng, sox)"));

    QProcess quillo;
    quillo.setProcessEnvironment(desktop.quilloEnvironment);
    TimedLines log(quillo);
    quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {});
    if (!log.waitFor(desktop.readyLine, 0, 30000))
        return fail(QStringLiteral("quillo did not start:\n") + log.text());
    // The target comes second: without a system tray quillo opens its panel as a window at launch.
    pause(300);

    QProcess target;
    target.setProcessEnvironment(desktop.targetEnvironment);
    TimedLines targetLines(target);
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quillo-bench-paste-target"), {});
    if (!targetLines.waitFor(QStringLiteral("READY"), 0, 10000))
        return fail(QStringLiteral("the paste target did not get the focus"));

    std::vector<double> total, engine, outside, toEngine, engineToKeystroke, keystrokeToText;
    for (int run = -1; run < repeat; ++run) { // run -1 loads the model
        const qsizetype from = log.size();
        const qsizetype targetFrom = targetLines.size();
        desktop.press();
        if (!log.waitFor(LogLine::recordingRuns, from, 10000)) {
            desktop.release();
            return fail(QStringLiteral("no recording started:\n") + log.text());
        }
        runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), utterance});
        const Clock::time_point released = Clock::now();
        desktop.release();
        const auto typed = targetLines.waitFor(QStringLiteral("TEXT "), targetFrom, 120000);
        const auto before = log.waitFor(QStringLiteral("🎯 Sprache: "), from, 1000);
        const auto after = log.waitFor(LogLine::rawText, from, 1000);
        const auto keystroke = log.waitFor(QStringLiteral("⌨️ Paste-Event gesendet"), from, 1000);
        if (!typed || !before || !after || !keystroke)
            return fail(QStringLiteral("no text arrived:\n") + log.text());
        const Clock::time_point arrived{
            Clock::duration(typed->first.section(QLatin1Char(' '), 1, 1).toLongLong())};
        if (run < 0)
            continue;
        total.push_back(ms(arrived - released));
        engine.push_back(ms(after->second - before->second));
        outside.push_back(total.back() - engine.back());
        toEngine.push_back(ms(before->second - released));
        engineToKeystroke.push_back(ms(keystroke->second - after->second));
        keystrokeToText.push_back(ms(arrived - keystroke->second));
        pause(300);
    }
    quillo.terminate();
    quillo.waitForFinished(5000);
    target.write("quit\n");
    target.waitForFinished(5000);

    result[QStringLiteral("release_to_text_ms")] = summary(total);
    result[QStringLiteral("engine_ms")] = summary(engine);
    result[QStringLiteral("outside_engine_ms")] = summary(outside);
    // Where the time outside the engine goes (quillo's log lines as they arrive here).
    result[QStringLiteral("release_to_engine_call_ms")] = summary(toEngine);
    result[QStringLiteral("engine_return_to_paste_keystroke_ms")] = summary(engineToKeystroke);
    result[QStringLiteral("paste_keystroke_to_text_ms")] = summary(keystrokeToText);
    result[QStringLiteral("release_to_text_target_ms")] = 500;
    result[QStringLiteral("outside_engine_target_ms")] = 60;
    result[QStringLiteral("utterance_seconds")] = seconds;
    result[QStringLiteral("model_preset")] = preset;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Settings and models of this run only.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-bench-XXXXXX"));
    if (!usePrivateHome(home))
        return 2;
    QApplication app(argc, argv);

    const QStringList args = app.arguments().mid(1);
    const QStringList modes = {QStringLiteral("press"), QStringLiteral("release"),
                               QStringLiteral("release-wayland")};
    if (args.isEmpty() || !modes.contains(args[0]))
        return fail(QStringLiteral("usage: quillo-bench-desktop press|release|release-wayland [--repeat N] "
                                   "[--json FILE] [--preset tiny] [--seconds 11]"));
    int repeat = 10;
    QString json;
    QString preset = QStringLiteral("tiny");
    double seconds = 11;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--repeat"))
            repeat = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--json"))
            json = args[i + 1];
        else if (args[i] == QStringLiteral("--preset"))
            preset = args[i + 1];
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toDouble();
        else
            return fail(QStringLiteral("unknown option ") + args[i]);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return fail(QStringLiteral("needs DISPLAY and PULSE_SERVER (source scripts/desktop-env.sh)"));

    QJsonObject result{{QStringLiteral("repeat"), repeat}};
    int status = 0;
    if (args[0] == QStringLiteral("press")) {
        status = benchPress(repeat, result);
    } else {
        const QString phrase =
            QStringLiteral("The quick brown fox jumps over the lazy dog while Quillo listens.");
        QuilloHome quilloHome;
        QString error;
        if (!quilloHome.prepare(phrase, preset, &error))
            return fail(QStringLiteral("model writer: ") + error);
        if (args[0] == QStringLiteral("release")) {
            XKeyboardDriver driver;
            ReleaseDesktop x11;
            x11.quilloEnvironment = quilloHome.environment();
            x11.targetEnvironment = QProcessEnvironment::systemEnvironment();
            x11.targetEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            x11.press = [&] {
                driver.press(XK_Alt_L);
                driver.press(XK_space);
            };
            x11.release = [&] {
                driver.release(XK_space);
                driver.release(XK_Alt_L);
            };
            status = benchRelease(repeat, preset, seconds, quilloHome, x11, result);
            driver.releaseAll();
        } else {
            // Sway with data-control and the virtual keyboard; push-to-talk through the real
            // xdg-desktop-portal, pressed and released by our test desktop behind it.
            HeadlessSway sway;
            PortalTestBus portal(QStringLiteral("bind"));
            if (!sway.isReady() || !portal.isReady())
                return fail(QStringLiteral("no Sway or portal:\n") + sway.log() + portal.diagnostics());
            ReleaseDesktop wayland;
            wayland.quilloEnvironment = sway.clientEnvironment(quilloHome.environment());
            wayland.quilloEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), portal.address());
            wayland.targetEnvironment = sway.clientEnvironment();
            wayland.press = [&] { portal.emitSignal(QStringLiteral("Activated")); };
            wayland.release = [&] { portal.emitSignal(QStringLiteral("Deactivated")); };
            wayland.readyLine = QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal");
            status = benchRelease(repeat, preset, seconds, quilloHome, wayland, result);
            result[QStringLiteral("desktop")] = QStringLiteral("sway");
        }
    }
    if (status != 0)
        return status;
    const QByteArray out = QJsonDocument(result).toJson(QJsonDocument::Compact);
    if (!json.isEmpty()) {
        QFile file(json);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write ") + json);
        file.write(out + '\n');
    }
    std::fprintf(stderr, "%s\n", out.constData());
    return 0;
}
