// The real quillo binary on a headless X server with a small tray host (trayer): the tray icon is
// embedded, a click opens the panel, start and stop work from the panel, and the history window
// opens once and comes to the front the second time. Needs DISPLAY (scripts/desktop-env.sh) and
// PulseAudio's virtual microphone for the recording.
#include "core/LogLines.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// X11 after Qt and GoogleTest: it defines None, Bool and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace {

// Wraps an Xlib connection to the display named by DISPLAY and closes it on destruction; get() is
// null when opening failed, which SetUp asserts against.
class Display11
{
public:
    Display11() : m_display(XOpenDisplay(nullptr)) {}
    ~Display11()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ::Display* get() const { return m_display; }

private:
    ::Display* m_display;
};

// What describe reads about one X window; id 0 and the defaults remain when the attributes cannot
// be read.
struct XWindowInfo
{
    Window id = 0;
    QString name;
    QRect geometry; // root coordinates
    bool viewable = false;
    bool overrideRedirect = false;
};

class UiDesktopTest : public ::testing::Test
{
protected:
    // The test skips when there is no X server, but a missing trayer or xdotool fails it.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server (run through scripts/test.sh)";
        ASSERT_NE(x.get(), nullptr) << "cannot open the X display";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            << "trayer is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is not installed";
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        // quillo is stopped before trayer; each process gets five seconds to end after terminate
        // and is then killed.
        for (QProcess* p : {&quillo, &trayer}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    }

    // The condition is polled every 50 ms, with quillo's output drained between polls so
    // conditions on output see new lines; after the deadline it is checked once more, so a
    // condition met at the last moment still counts.
    bool waitFor(const std::function<bool()>& condition, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (condition())
                return true;
            QTest::qWait(50);
            drainOutput();
        }
        return condition();
    }

    void drainOutput()
    {
        // Once quillo has exited and nothing is left buffered, there is nothing to read.
        if (quillo.state() == QProcess::NotRunning && quillo.bytesAvailable() == 0)
            return;
        output += QString::fromUtf8(quillo.readAllStandardOutput());
        errors += QString::fromUtf8(quillo.readAllStandardError());
    }

    bool trayHostReady()
    {
        // A tray host claims the _NET_SYSTEM_TRAY_S0 selection; an owner other than 0 means the
        // host can take icons.
        const Atom selection = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(x.get(), selection) != 0;
    }

    void startTrayer()
    {
        // trayer sits at the top right and is 24 pixels high.
        trayer.start(QStringLiteral("trayer"),
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                      "--transparent", "false", "--SetDockType", "false"});
        ASSERT_TRUE(trayer.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return trayHostReady(); }, 5000))
            << "trayer did not take the tray selection";
    }

    void startQuillo()
    {
        const QString binary = qEnvironmentVariable("QUILLO_BINARY_DIR") + QStringLiteral("/src/app/quillo");
        ASSERT_TRUE(QFile::exists(binary)) << binary.toStdString();
        const QString config = home.path() + QStringLiteral("/config");
        {
            QSettings settings(config + QStringLiteral("/Quillo/Quillo.conf"), QSettings::IniFormat);
            settings.setValue(SettingsKeys::onboardingCompleted.key(), true);
        }
        // A damaged model on disk: recordings start (a missing model would refuse them), and every
        // load, the preload at launch included, fails.
        const QString variant =
            home.path() +
            QStringLiteral("/data/Quillo/Models/models/ggerganov/whisper.cpp/openai_whisper-tiny");
        // mkpath also creates the model folder itself, where the weights file is written.
        ASSERT_TRUE(QDir().mkpath(variant + QStringLiteral("/AudioEncoder.mlmodelc")));
        QFile weights(variant + QStringLiteral("/ggml-tiny.bin"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        // The weights file gets 4096 bytes of 'w'.
        weights.write(QByteArray(4096, 'w'));
        weights.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No model hub: the preload fails at once instead of reaching out.
        env.insert(QStringLiteral("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
        quillo.setProcessEnvironment(env);
        quillo.start(binary, {});
        ASSERT_TRUE(quillo.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return output.contains(LogLine::started); }, 15000))
            << "no start-up line; stdout: " << output.toStdString() << " stderr: " << errors.toStdString();
    }

    // Every window (at any depth) that belongs to the quillo process.
    QList<XWindowInfo> quilloWindows()
    {
        QList<XWindowInfo> found;
        const Atom pidAtom = XInternAtom(x.get(), "_NET_WM_PID", False);
        // The walk recurses into every child whether or not it matched, because the PID property
        // may sit on a window nested under frames.
        std::function<void(Window)> walk = [&](Window w) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(x.get(), w, &root, &parent, &children, &count))
                return;
            for (unsigned int i = 0; i < count; ++i) {
                const Window child = children[i];
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                // Only one CARDINAL of _NET_WM_PID is read; windows without the property are not
                // listed but are still walked.
                if (XGetWindowProperty(x.get(), child, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &after, &data) == Success &&
                    data) {
                    // Xlib returns 32-bit format data as an array of long, hence the read through
                    // unsigned long.
                    const qint64 pid = qint64(*reinterpret_cast<unsigned long*>(data));
                    XFree(data);
                    if (pid == quillo.processId())
                        found << describe(child);
                }
                walk(child);
            }
            // XQueryTree allocates the children array, and it is freed after the loop.
            if (children)
                XFree(children);
        };
        walk(DefaultRootWindow(x.get()));
        return found;
    }

    XWindowInfo describe(Window w)
    {
        XWindowInfo info;
        info.id = w;
        XWindowAttributes attrs;
        if (XGetWindowAttributes(x.get(), w, &attrs)) {
            info.viewable = attrs.map_state == IsViewable;
            info.overrideRedirect = attrs.override_redirect;
            int rx = 0, ry = 0;
            Window child = 0;
            // The window's origin is translated into root coordinates, so the geometry can be
            // compared across windows and used for clicks.
            XTranslateCoordinates(x.get(), w, DefaultRootWindow(x.get()), 0, 0, &rx, &ry, &child);
            info.geometry = QRect(rx, ry, attrs.width, attrs.height);
        }
        XTextProperty text;
        // nitems is the name's length in bytes; the name is decoded as UTF-8.
        if (XGetWMName(x.get(), w, &text) && text.value) {
            info.name = QString::fromUtf8(reinterpret_cast<const char*>(text.value), int(text.nitems));
            XFree(text.value);
        }
        return info;
    }

    // The quillo window embedded in the tray host.
    std::optional<XWindowInfo> trayIconWindow()
    {
        const Atom selection = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_S0", False);
        const Window host = XGetSelectionOwner(x.get(), selection);
        for (const XWindowInfo& w : quilloWindows()) {
            Window cursor = w.id;
            // The walk climbs at most 8 parents and stops at the root; a window counts as embedded
            // when a parent is the selection owner or carries trayer's class.
            for (int depth = 0; depth < 8 && cursor; ++depth) {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (!XQueryTree(x.get(), cursor, &root, &parent, &children, &count))
                    break;
                if (children)
                    XFree(children);
                if (parent == host || (parent && isTrayerWindow(parent)))
                    return w.viewable ? std::optional<XWindowInfo>(w) : std::nullopt;
                // Reaching the root ends the climb, because the cursor becomes 0.
                cursor = parent == root ? 0 : parent;
            }
        }
        return std::nullopt;
    }

    bool isTrayerWindow(Window w)
    {
        XClassHint hint;
        // A window without a class hint is not trayer's; otherwise the name or the class must
        // contain "trayer", in any case.
        if (!XGetClassHint(x.get(), w, &hint))
            return false;
        const bool trayerClass =
            QString::fromLatin1(hint.res_name).contains(QStringLiteral("trayer"), Qt::CaseInsensitive) ||
            QString::fromLatin1(hint.res_class).contains(QStringLiteral("trayer"), Qt::CaseInsensitive);
        XFree(hint.res_name);
        XFree(hint.res_class);
        return trayerClass;
    }

    // Returns the last viewable match; through count it also reports how many matched, which the
    // test uses to prove there is only one history window.
    std::optional<XWindowInfo> visibleWindowNamed(const QString& name, int* count = nullptr)
    {
        std::optional<XWindowInfo> result;
        int n = 0;
        for (const XWindowInfo& w : quilloWindows()) {
            if (w.name == name && w.viewable) {
                ++n;
                result = w;
            }
        }
        if (count)
            *count = n;
        return result;
    }

    std::optional<XWindowInfo> openPopup()
    {
        // The panel is the viewable override-redirect window titled Quillo that is at least 250
        // pixels wide.
        for (const XWindowInfo& w : quilloWindows()) {
            if (w.viewable && w.overrideRedirect && w.name == QStringLiteral("Quillo") &&
                w.geometry.width() >= 250)
                return w;
        }
        return std::nullopt;
    }

    // The mapped top-level windows in stacking order, bottom first.
    QList<Window> stackingOrder()
    {
        QList<Window> order;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // XQueryTree lists the root's children bottom to top, so last() is the topmost window.
        if (XQueryTree(x.get(), DefaultRootWindow(x.get()), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                if (describe(children[i]).viewable)
                    order << children[i];
            }
            if (children)
                XFree(children);
        }
        return order;
    }

    void xdotool(const QStringList& args)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        // An ASSERT inside this helper only leaves the helper; the test goes on after a failed
        // xdotool call.
        ASSERT_TRUE(tool.waitForFinished(5000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    void clickAt(const QPoint& point)
    {
        // The pointer moves in root coordinates, then waits 100 ms before the click.
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        QTest::qWait(100);
        xdotool({"click", "1"});
    }

    void openPanelFromTray()
    {
        const auto icon = trayIconWindow();
        ASSERT_TRUE(icon.has_value());
        clickAt(icon->geometry.center());
        ASSERT_TRUE(waitFor([&] { return openPopup().has_value(); }, 5000)) << "the panel did not open";
        // A short pause after the panel appears, before keys are sent to it.
        QTest::qWait(200);
    }

    Display11 x;
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/quillo-ui-desktop-XXXXXX")};
    QProcess trayer;
    QProcess quillo;
    QString output;
    QString errors;
};

TEST_F(UiDesktopTest, TrayPanelRecordsAndOpensTheHistoryWindowOnce)
{
    startTrayer();
    startQuillo();

    // The tray icon is embedded in the tray host; with a tray, no panel window shows at launch.
    ASSERT_TRUE(waitFor([&] { return trayIconWindow().has_value(); }, 10000))
        << "no tray icon; stderr: " << errors.toStdString();
    // With a tray present, quillo shows no viewable window titled Quillo at launch.
    EXPECT_FALSE(visibleWindowNamed(QStringLiteral("Quillo")).has_value());

    // A click opens the panel beside the icon; the start/stop entry has the keyboard focus.
    openPanelFromTray();
    const XWindowInfo panel = *openPopup();
    const XWindowInfo icon = *trayIconWindow();
    // The panel's top must lie within 40 pixels of the icon's bottom.
    EXPECT_LE(std::abs(panel.geometry.top() - icon.geometry.bottom()), 40)
        << "the panel opens next to the icon";

    // Tab moves the focus from the start/stop entry to the next entry, and Space chooses it; the
    // test expects that to open the history.
    xdotool({"key", "Tab", "space"});
    ASSERT_TRUE(waitFor(
        [&] { return visibleWindowNamed(QStringLiteral("Transcription History")).has_value(); }, 5000))
        << "the history window did not open";
    const XWindowInfo history = *visibleWindowNamed(QStringLiteral("Transcription History"));
    EXPECT_FALSE(openPopup().has_value()) << "the panel closes when the history opens";

    // Push it down the stack, then choose the entry again: the same window comes to the top.
    XLowerWindow(x.get(), history.id);
    // XSync makes the X server apply the lowering before the stacking order is read.
    XSync(x.get(), False);
    ASSERT_NE(stackingOrder().last(), history.id);
    openPanelFromTray();
    xdotool({"key", "Tab", "space"});
    ASSERT_TRUE(waitFor([&] { return !openPopup().has_value(); }, 5000));
    int count = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto order = stackingOrder();
            return !order.isEmpty() && order.last() == history.id;
        },
        5000))
        << "the history window was not raised";
    // Exactly one viewable history window, and the same id as before, so the second choice raised
    // the first window instead of opening another.
    visibleWindowNamed(QStringLiteral("Transcription History"), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(visibleWindowNamed(QStringLiteral("Transcription History"))->id, history.id);

    // Start closes the popup, so the keyboard is back with the window the user works in.
    openPanelFromTray();
    // With no Tab the focus is still on the start/stop entry, so Space starts a recording.
    xdotool({"key", "space"});
    ASSERT_TRUE(waitFor([&] { return output.contains(LogLine::recordingStarts); }, 5000));
    EXPECT_TRUE(waitFor([&] { return !openPopup().has_value(); }, 5000))
        << "the panel stays open after start";
    QTest::qWait(1500);
    drainOutput();
    // Neither microphone error line may appear in the 1.5 seconds after the start.
    EXPECT_FALSE(output.contains(QStringLiteral("Mikrofon-Zugriff verweigert"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Aufnahme fehlgeschlagen"))) << output.toStdString();

    // Stop from the panel: it closes too, before the text would be pasted.
    openPanelFromTray();
    xdotool({"key", "space"});
    EXPECT_TRUE(waitFor([&] { return !openPopup().has_value(); }, 5000)) << "the panel stays open after stop";
    ASSERT_TRUE(waitFor([&] { return output.contains(LogLine::recordingStops); }, 5000));
    QTest::qWait(500);
    drainOutput();
    EXPECT_FALSE(output.contains(QStringLiteral("Keine Audio-Datei gefunden")))
        << "the recording made a file";

    // The transcription fails (the model on disk is damaged). The preload at launch has already
    // failed the same way: only a failure after the stop counts.
    const qsizetype stoppedAt = output.indexOf(LogLine::recordingStops);
    ASSERT_TRUE(waitFor([&] { return output.indexOf(QStringLiteral("❌"), stoppedAt) >= 0; }, 10000))
        << output.toStdString();

    // After start and stop from the panel, the reopened panel still opens the history with the
    // keyboard.
    XLowerWindow(x.get(), history.id);
    XSync(x.get(), False);
    openPanelFromTray();
    xdotool({"key", "Tab", "space"});
    EXPECT_TRUE(waitFor(
        [&] {
            const auto order = stackingOrder();
            return !order.isEmpty() && order.last() == history.id;
        },
        5000))
        << "Tab and Space in the reopened panel did not bring up the history window";

    // Quit from the panel.
    openPanelFromTray();
    // ctrl+q in the panel must end quillo normally within ten seconds.
    xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(quillo.waitForFinished(10000));
    EXPECT_EQ(quillo.exitStatus(), QProcess::NormalExit);
}

} // namespace
