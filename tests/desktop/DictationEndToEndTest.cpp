// The whole dictation with every part real: `quillo` on Xvfb and PulseAudio with a scripted
// synthetic model in its model store, a separate window with a focused text field, the hotkey
// held with XTest while espeak-ng speaks into the virtual microphone.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "platform/PasteChord.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

#include "desktop/XKeyboardDriver.h"

#include <QStandardPaths>

#include <X11/Xutil.h>

namespace {

const QString phrase = QStringLiteral("Hello from Quillo, this is the dictation test.");

struct WavSummary
{
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    double rms = 0;
};

WavSummary summarise(const QString& path)
{
    WavSummary summary;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return summary;
    std::vector<double> samples(size_t(info.frames * info.channels));
    sf_read_double(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    summary.rate = info.samplerate;
    summary.channels = info.channels;
    summary.seconds = info.samplerate ? double(info.frames) / info.samplerate : 0;
    summary.rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
    return summary;
}

class DictationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs Xvfb and PulseAudio (scripts/desktop-env.sh)";
        ASSERT_TRUE(home.isValid());
        QString error;
        ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
        speech = home.speak(phrase);
        ASSERT_FALSE(speech.isEmpty()) << "espeak-ng failed";
        speechSeconds = summarise(speech).seconds;
        ASSERT_GT(speechSeconds, 1.0);
        ASSERT_TRUE(driver.isOpen());
    }

    void TearDown() override
    {
        if (driver.isOpen())
            driver.releaseAll();
        if (quillo.isRunning()) {
            EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
        }
        target.process.write("quit\n");
        target.stop();
    }

    // Started after quillo: without a system tray quillo opens its panel as a window at launch,
    // and the target must be the window with the focus.
    void startTarget()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {}, env);
        ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"))) << "the paste target never got the focus";
    }

    void startQuillo(QProcessEnvironment env)
    {
        quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
        ASSERT_TRUE(quillo.reader.waitFor(LogLine::started))
            << quillo.reader.lines().join('\n').toStdString();
        QTest::qWait(300); // its windows are up
    }

    void startQuillo() { startQuillo(home.environment()); }

    // Holds the hotkey, lets the phrase play into the microphone, lets go. Returns the recording's
    // file name.
    QString dictate()
    {
        const qsizetype from = quillo.reader.lines().size();
        driver.press(XK_Alt_L);
        driver.press(XK_space);
        const auto running = quillo.reader.waitFor(LogLine::recordingRuns, 10000, from);
        if (!running) {
            driver.releaseAll();
            return QString();
        }
        const QString name = running->mid(LogLine::recordingRuns.size());
        kept = home.keep(name);
        EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
        QTest::qWait(300);
        driver.release(XK_space);
        driver.release(XK_Alt_L);
        return name;
    }

    QuilloHome home;
    XKeyboardDriver driver;
    RunningProgram quillo;
    RunningProgram target;
    QString speech;
    double speechSeconds = 0;
    QString kept;
};

} // namespace

TEST_F(DictationEndToEndTest, HeldHotkeyDictatesIntoTheFocusedWindow)
{
    // What an earlier run killed mid-dictation left: its recording goes at the start, a file
    // Quillo did not name stays.
    QDir().mkpath(home.recordingDir());
    const QString leftover =
        home.recordingDir() + QStringLiteral("/0F8FAD5B-D9CB-469F-A165-70867728950E.wav");
    const QString foreign = home.recordingDir() + QStringLiteral("/notes.txt");
    for (const QString& path : {leftover, foreign}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    startQuillo();
    startTarget();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_EQ(QFileInfo(home.recordingDir()).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ExeOwner | QFile::ReadUser |
                                                                QFile::WriteUser | QFile::ExeUser);
    EXPECT_TRUE(quillo.reader.contains(LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff"))));

    const QString name = dictate();
    ASSERT_FALSE(name.isEmpty()) << quillo.reader.lines().join('\n').toStdString();
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::transcription, 60000))
        << quillo.reader.lines().join('\n').toStdString();
    // Standard output ends up in the session's journal: the words stay out of it.
    EXPECT_TRUE(quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
    EXPECT_TRUE(quillo.reader.lines().filter(phrase.left(20)).isEmpty())
        << quillo.reader.lines().join('\n').toStdString();

    // The engine ran on this recording.
    EXPECT_TRUE(quillo.reader.contains(LogLine::transcriptionStarts + name));
    EXPECT_TRUE(quillo.reader.containsPrefix(LogLine::transcriptionDone));

    // The text arrived in the field through the paste.
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 5000);
    ASSERT_TRUE(typed) << target.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::CtrlV))));
    QString clipboard;
    ASSERT_TRUE(runTool(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")},
                        &clipboard));
    EXPECT_EQ(clipboard, phrase);

    // The hotkey's own key never reached the field: only Alt (pressed before the grab took over),
    // and the paste chord.
    for (const QString& line : target.reader.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("KEY +32 ")) ||
                     line.startsWith(QStringLiteral("KEY -32 ")))
            << line.toStdString();
    EXPECT_TRUE(target.reader.containsPrefix(QStringLiteral("KEY +86 ")));

    // The recording: 16 kHz mono of about the phrase's length, with the speech in it; gone now.
    const WavSummary recording = summarise(kept);
    EXPECT_EQ(recording.rate, 16000);
    EXPECT_EQ(recording.channels, 1);
    EXPECT_GE(recording.seconds, speechSeconds);
    EXPECT_LE(recording.seconds, speechSeconds + 1.5);
    EXPECT_GT(recording.rms, 0.01);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(QDir(home.recordingDir()).filePath(name)); }, 5000));

    // A history entry with the phrase.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.historyContains(phrase); }, 5000));
}

TEST_F(DictationEndToEndTest, HotkeyOwnedByAnotherProgramStillDictatesThroughTheFallback)
{
    XKeyboardDriver owner;
    owner.grab(XK_space, Mod1Mask);
    startQuillo();
    startTarget();
    EXPECT_TRUE(quillo.reader.contains(LogLine::hotkeyMonitorOnly));

    const QString name = dictate();
    ASSERT_FALSE(name.isEmpty()) << quillo.reader.lines().join('\n').toStdString();
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 60000);
    ASSERT_TRUE(typed) << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    EXPECT_TRUE(quillo.reader.contains(LogLine::transcription + LogLine::length(int(phrase.size()))));
}

TEST_F(DictationEndToEndTest, LettingGoOfTheModifierFirstStopsTheRecording)
{
    startQuillo();
    startTarget();
    driver.press(XK_Alt_L);
    driver.press(XK_space);
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::recordingRuns));
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    const qsizetype before = quillo.reader.lines().size();
    driver.release(XK_Alt_L);
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::recordingStops, 5000, before)) << "Space is still held";
    driver.release(XK_space);
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 60000);
    ASSERT_TRUE(typed) << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase));
}

TEST_F(DictationEndToEndTest, WithoutASoundServerTheReasonIsLoggedAndNothingCrashes)
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("PULSE_SERVER"),
               QStringLiteral("unix:") + home.path(QStringLiteral("no-pulse-here")));
    startQuillo(env);
    startTarget();
    driver.press(XK_Alt_L);
    driver.press(XK_space);
    EXPECT_TRUE(
        quillo.reader.waitFor(QStringLiteral("⚠️ Kein Mikrofon: Keine Verbindung zum Audio-Server: ")))
        << quillo.reader.lines().join('\n').toStdString();
    driver.release(XK_space);
    driver.release(XK_Alt_L);
    EXPECT_TRUE(quillo.reader.waitFor(LogLine::recordingStops));
    QTest::qWait(300);
    EXPECT_TRUE(quillo.isRunning());
    EXPECT_FALSE(quillo.reader.containsPrefix(LogLine::recordingRuns));
    EXPECT_FALSE(target.reader.containsPrefix(QStringLiteral("TEXT ")));
    // A second try behaves the same.
    driver.press(XK_Alt_L);
    driver.tap(XK_space);
    driver.release(XK_Alt_L);
    QTest::qWait(300);
    EXPECT_TRUE(quillo.isRunning());
}

namespace {

// What a look at the X server shows of quillo's indicators, through a connection of the test's own.
class ScreenProbe
{
public:
    ScreenProbe() : m_display(XOpenDisplay(nullptr)) {}
    ~ScreenProbe()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isOpen() const { return m_display != nullptr; }

    // The window that owns the system tray selection (the tray host), in root coordinates.
    QRect trayHostGeometry() const
    {
        const Window host =
            XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False));
        return host ? rootGeometry(host) : QRect();
    }

    // Pixels of the recording red (the tray icon's colour while recording) in a part of the screen.
    int redPixels(const QRect& area) const
    {
        if (area.isEmpty())
            return 0;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x(), area.y(), area.width(),
                                  area.height(), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int count = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
                if (r > 170 && g < 110 && b < 110)
                    ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

    // A mapped top-level window with this name that the window manager does not manage.
    std::optional<QRect> unmanagedWindowNamed(const QString& name) const
    {
        std::optional<QRect> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
                attributes.map_state != IsViewable || !attributes.override_redirect)
                continue;
            char* windowName = nullptr;
            if (XFetchName(m_display, children[i], &windowName) && windowName) {
                if (QString::fromUtf8(windowName) == name)
                    found = rootGeometry(children[i]);
                XFree(windowName);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    QSize screenSize() const
    {
        return QSize(DisplayWidth(m_display, DefaultScreen(m_display)),
                     DisplayHeight(m_display, DefaultScreen(m_display)));
    }

private:
    QRect rootGeometry(Window window) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return QRect();
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    ::Display* m_display;
};

} // namespace

TEST_F(DictationEndToEndTest, TheIndicatorsShowADictationFromLaunchWithoutOpeningThePanel)
{
    ScreenProbe screen;
    ASSERT_TRUE(screen.isOpen());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        << "trayer is not installed";
    RunningProgram tray;
    tray.start(QStringLiteral("trayer"),
               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--transparent", "false", "--SetDockType", "false"},
               QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.trayHostGeometry().isValid(); }, 5000)) << "no tray host";

    startQuillo();
    startTarget();
    // trayer sits at the right end of the top edge, 24 pixels high; nothing else is drawn there.
    const QRect trayArea(screen.screenSize().width() / 2, 0, screen.screenSize().width() / 2, 24);
    QTest::qWait(1000); // the icon is embedded
    EXPECT_EQ(screen.redPixels(trayArea), 0) << "the idle icon is not red";
    const QString indicator = QStringLiteral("Recording indicator");
    EXPECT_FALSE(screen.unmanagedWindowNamed(indicator).has_value());

    driver.press(XK_Alt_L);
    driver.press(XK_space);
    const auto running = quillo.reader.waitFor(LogLine::recordingRuns, 10000);
    ASSERT_TRUE(running) << quillo.reader.lines().join('\n').toStdString();
    kept = home.keep(running->mid(LogLine::recordingRuns.size()));

    // While recording: the tray icon is red and the overlay is up near the bottom centre.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.redPixels(trayArea) >= 10; }, 5000))
        << "the tray icon did not turn red";
    std::optional<QRect> overlay;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (overlay = screen.unmanagedWindowNamed(indicator)).has_value(); }, 5000))
        << "no overlay while recording";
    if (overlay) {
        const QSize size = screen.screenSize();
        EXPECT_LE(std::abs(overlay->center().x() - size.width() / 2), 2);
        EXPECT_GT(overlay->top(), size.height() / 2);
        EXPECT_LE(overlay->bottom(), size.height());
    }

    EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    QTest::qWait(300);
    driver.release(XK_space);
    driver.release(XK_Alt_L);

    // The text lands in the window that had the focus (the overlay never took it), and then both
    // indicators are back to rest.
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 60000);
    ASSERT_TRUE(typed) << quillo.reader.lines().join('\n').toStdString();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.unmanagedWindowNamed(indicator).has_value(); }, 5000))
        << "the overlay stayed after the text was delivered";
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.redPixels(trayArea) == 0; }, 5000));

    // The model was preloaded at launch, before the first dictation asked for it.
    const QStringList lines = quillo.reader.lines();
    const qsizetype ready =
        lines.indexOf(QRegularExpression(QStringLiteral("^✅ SpeechEngine bereit mit Modell: .*")));
    const qsizetype recording =
        lines.indexOf(QRegularExpression(QStringLiteral("^🎙️ Aufnahme läuft: .*")));
    EXPECT_GE(ready, 0);
    EXPECT_LT(ready, recording);
    // The engine's line about its kernels is in the application's log, not on standard error.
    EXPECT_TRUE(quillo.reader.containsPrefix(QStringLiteral("speech engine: ")));

    // The recent list has it (the history store the panel's list is kept in).
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.historyContains(phrase); }, 5000));
    tray.stop();
}
