// Quillo's windows on small and scaled screens, and a press without a sound server: `quillo` on an
// X server of this test's own (the screen sizes of common laptops) with openbox and a notification
// service on a bus of the test's own. The welcome window and the settings lie wholly on a
// 1366×768 screen at 100 % and a 1280×800 screen at 200 %; without a sound server the key's press
// says so on the overlay and in a notification. Screenshots of each go to the build folder
// (tests/desktop/screenshots/) to be looked at.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "desktop/NotificationServer.h"
#include "support/PrivateSessionBus.h"

#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/IgnoringXErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The phrase that prepare() writes into the test's home for the second test; the first test never
// calls prepare(), so Quillo starts there as on a first run.
const QString phrase = QStringLiteral("Hello from Quillo.");

// One parameter of the suite: the name becomes the test's name and the screenshot's suffix, the
// size is the Xvfb screen in device pixels, and the scale goes to Quillo as QT_SCALE_FACTOR.
struct ScreenCase
{
    const char* name;
    QSize size;        // in device pixels
    const char* scale; // QT_SCALE_FACTOR
};

// gtest calls this to show the parameter in its messages, so they print the case's name and not
// the struct's raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each test starts its own Xvfb, openbox, bus and home, so the two screen sizes never share a
// server and nothing left on the root window reaches the next test.
class WindowFitDesktopTest : public ::testing::TestWithParam<ScreenCase>
{
protected:
    // Skips the whole test when a tool is missing from PATH; the home must be valid before
    // quilloEnvironment() builds on it.
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "dbus-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs Xvfb, openbox and dbus-daemon (scripts/setup.sh --test)";
        ASSERT_TRUE(home.isValid());
    }

    // Stops things in reverse order of dependence: Quillo while its display and bus still exist,
    // then openbox, then this test's own connection, and only then Xvfb.
    void TearDown() override
    {
        // A test that skipped or failed before starting Quillo leaves it not running, and there is
        // no exit code to check.
        if (quillo.isRunning()) {
            EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
        }
        wm.stop();
        if (m_display)
            XCloseDisplay(m_display);
        x.stop();
    }

    // An X server of `size` with openbox, and the bus with its notification service.
    void startDesktop(const QSize& size)
    {
        // With -displayfd Xvfb picks a free display number and writes it to stdout, where x.reader
        // collects it; -noreset keeps the server from resetting when its last client disconnects.
        x.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                QProcessEnvironment::systemEnvironment());
        // Ends the wait early if Xvfb dies, so a failed start is reported at once rather than
        // after 10 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !x.reader.lines().isEmpty() || !x.isRunning(); }, 10000));
        ASSERT_FALSE(x.reader.lines().isEmpty()) << "Xvfb did not start";
        // Xvfb writes only the number, e.g. "5", which becomes the display name ":5".
        m_displayName = QStringLiteral(":") + x.reader.lines().first().trimmed();
        m_display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
        ASSERT_NE(m_display, nullptr);
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(notifications.serve(bus.connect(QStringLiteral("notifications"))));

        // --sm-disable keeps openbox from looking for a session manager; environment() points it
        // at the test's display and bus.
        wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment());
        // openbox sets this root property to its check window once it manages the screen, so
        // exactly one value means it is up.
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return cardinals(DefaultRootWindow(m_display), check, XA_WINDOW).size() == 1; }, 10000))
            << "openbox did not come up";
    }

    // Starts from the given environment, points it at this test's display and bus, and drops the
    // caller's locale and scale variables so window titles and messages come out in the English
    // the checks compare against.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        for (const char* name :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
            env.remove(QString::fromLatin1(name));
        return bus.environment(env);
    }

    // Quillo with no sound server to reach.
    QProcessEnvironment quilloEnvironment(const char* scale = "1") const
    {
        // The home's environment comes first so Quillo uses the test's home; the display, bus and
        // locale settings are laid over it.
        QProcessEnvironment env = environment(home.environment());
        // Put back after environment() removed any inherited value, so only the case's "1" or "2"
        // applies.
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        // A socket path inside the test home that no server listens on, so Quillo finds no sound
        // server.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + home.path(QStringLiteral("no-server")));
        return env;
    }

    // Reads up to 16 32-bit items of a window property. Xlib hands format-32 data back as an array
    // of C longs, hence unsigned long. The vector stays empty when the property is missing, has
    // another type or is not format 32.
    std::vector<unsigned long> cardinals(Window window, Atom property, Atom type) const
    {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(m_display, window, property, 0, 16, False, type, &actual, &format, &items,
                               &after, &data) == Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + items);
        }
        // Freed whenever Xlib returned data, including the case where the format was not 32.
        if (data)
            XFree(data);
        return values;
    }

    // The viewable window named `name`, searched from `from` down.
    std::optional<Window> viewableWindow(const QString& name, Window from = 0) const
    {
        // 0 stands for the root window, so the first call searches the whole tree depth first.
        if (!from)
            from = DefaultRootWindow(m_display);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window destroyed between listing and querying just makes this subtree come up empty.
        if (!XQueryTree(m_display, from, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(m_display, children[i], &title) && title) {
                // Name alone is not enough: IsViewable also needs every ancestor mapped, so a
                // named window that is hidden, or whose frame is unmapped, does not count.
                if (QString::fromUtf8(title) == name &&
                    XGetWindowAttributes(m_display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(title);
            }
            // Recurses even under a name match that was not viewable; openbox reparents clients
            // into frames, so the client sits below the root's children.
            if (!found)
                found = viewableWindow(name, children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Polls until the window appears or the timeout runs out, then returns std::nullopt; X errors
    // from windows vanishing mid-walk are ignored for the duration.
    std::optional<Window> waitForWindow(const QString& name, int timeoutMs = 20000) const
    {
        IgnoringXErrors ignoring(m_display);
        std::optional<Window> window;
        (void)QTest::qWaitFor([&] { return (window = viewableWindow(name)).has_value(); }, timeoutMs);
        return window;
    }

    // The window with the frame openbox draws around it, in root coordinates.
    QRect frameOf(Window window) const
    {
        // The attributes give the client's size, XTranslateCoordinates its origin on the root, and
        // _NET_FRAME_EXTENTS (left, right, top, bottom) widens the rectangle. E.g. a client at
        // 100,50 of 600×400 with extents 1,1,22,1 gives the frame 99,28 602×423.
        IgnoringXErrors ignoring(m_display);
        XWindowAttributes attributes;
        // A window that cannot be read yields an empty QRect, which QRect::contains never reports
        // as inside the screen.
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        QRect frame(x, y, attributes.width, attributes.height);
        const auto extents =
            cardinals(window, XInternAtom(m_display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
        if (extents.size() == 4)
            frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        return frame;
    }

    // In device pixels like frameOf(), so at 200 % both sides of the comparison use the same
    // units.
    QRect screen() const
    {
        return QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                     DisplayHeight(m_display, DefaultScreen(m_display)));
    }

    // The whole screen as a PNG in the build folder; returns its path.
    QString screenshot(const QString& name) const
    {
        // Grabs the root window pixel by pixel; XGetPixel gives no alpha, so each pixel is made
        // opaque before it goes into the RGB32 image. If the grab fails, the path returned is
        // empty.
        const QRect area = screen();
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), 0, 0, area.width(), area.height(),
                                  AllPlanes, ZPixmap);
        if (!image)
            return QString();
        QImage shot(area.size(), QImage::Format_RGB32);
        for (int row = 0; row < area.height(); ++row)
            for (int column = 0; column < area.width(); ++column)
                shot.setPixel(column, row, 0xff000000 | XGetPixel(image, column, row));
        XDestroyImage(image);
        const QString folder = binaryPath(QStringLiteral("tests/desktop/screenshots"));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        shot.save(path);
        return path;
    }

    // Members are destroyed in reverse order after TearDown, so the home and bus outlive every
    // program started on them.
    QuilloHome home;
    PrivateSessionBus bus;
    NotificationServer notifications;
    RunningProgram x;
    RunningProgram wm;
    RunningProgram quillo;
    QString m_displayName;
    Display* m_display = nullptr;
};

TEST_P(WindowFitDesktopTest, TheWelcomeWindowAndTheSettingsLieWhollyOnTheScreen)
{
    const ScreenCase& c = GetParam();
    startDesktop(c.size);
    // A first start: the welcome window opens.
    quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, quilloEnvironment(c.scale));
    // On a timeout the failure message carries everything Quillo printed.
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000))
        << quillo.reader.lines().join('\n').toStdString();

    const std::optional<Window> welcome = waitForWindow(QStringLiteral("Welcome"));
    ASSERT_TRUE(welcome) << "no welcome window";
    QTest::qWait(1000); // openbox places and frames it
    const QRect welcomeFrame = frameOf(*welcome);
    std::cout << "welcome window " << welcomeFrame.x() << ',' << welcomeFrame.y() << ' '
              << welcomeFrame.width() << 'x' << welcomeFrame.height() << ", screenshot "
              << screenshot(QStringLiteral("welcome-") + QString::fromLatin1(c.name)).toStdString() << '\n';
    // Works in device pixels: at 200 % the same logical window takes twice the pixels, which is
    // the case this checks.
    EXPECT_TRUE(screen().contains(welcomeFrame)) << "the welcome window reaches off the screen";
    // Not squeezed to nothing either: the final button and a good part of the steps show.
    EXPECT_GT(welcomeFrame.height(), screen().height() / 2);

    // A second invocation with --show-settings; it must end with status 0 within 20 s (-1 when it
    // does not end), after which a window titled Quillo Settings must show.
    RunningProgram show;
    show.start(binaryPath(QStringLiteral("src/app/quillo")), {QStringLiteral("--show-settings")},
               quilloEnvironment(c.scale));
    EXPECT_EQ(show.process.waitForFinished(20000) ? show.process.exitCode() : -1, 0);
    const std::optional<Window> settings = waitForWindow(QStringLiteral("Quillo Settings"));
    ASSERT_TRUE(settings) << "no settings window";
    QTest::qWait(1000);
    const QRect settingsFrame = frameOf(*settings);
    std::cout << "settings window " << settingsFrame.x() << ',' << settingsFrame.y() << ' '
              << settingsFrame.width() << 'x' << settingsFrame.height() << ", screenshot "
              << screenshot(QStringLiteral("settings-") + QString::fromLatin1(c.name)).toStdString() << '\n';
    EXPECT_TRUE(screen().contains(settingsFrame)) << "the settings window reaches off the screen";
}

// Two screens; the lambda makes each case's name the test's name suffix, which also names its
// screenshots.
INSTANTIATE_TEST_SUITE_P(Screens, WindowFitDesktopTest,
                         ::testing::Values(ScreenCase{"Laptop1366x768", QSize(1366, 768), "1"},
                                           ScreenCase{"Scaled1280x800At200", QSize(1280, 800), "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a sound server the key's press does not go unnoticed: the overlay names the cause for
// a moment, and so does a notification.
TEST_P(WindowFitDesktopTest, APressWithoutASoundServerSaysSoOnScreen)
{
    // The press does not depend on the scale, so only the "1" case runs it.
    if (GetParam().scale != std::string("1"))
        GTEST_SKIP() << "once is enough";
    startDesktop(GetParam().size);
    QString error;
    // A prepared home lets the engine get ready, which the press needs.
    ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
    quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, quilloEnvironment());
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000))
        << quillo.reader.lines().join('\n').toStdString();
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::engineReady, 30000))
        << quillo.reader.lines().join('\n').toStdString();

    // The press comes from a separate --toggle invocation, which must end with status 0.
    RunningProgram toggle;
    toggle.start(binaryPath(QStringLiteral("src/app/quillo")), {QStringLiteral("--toggle")},
                 quilloEnvironment());
    EXPECT_EQ(toggle.process.waitForFinished(20000) ? toggle.process.exitCode() : -1, 0);

    const std::optional<Window> overlay = waitForWindow(QStringLiteral("Recording indicator"), 5000);
    ASSERT_TRUE(overlay) << "nothing on screen after the press";
    std::cout << "screenshot " << screenshot(QStringLiteral("no-sound-server")).toStdString() << '\n';
    const QString cause = QStringLiteral("No sound server is running");
    // Polls the notifications the test's service received for a body that begins with the cause.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(notifications.shown.begin(), notifications.shown.end(),
                               [&](const NotificationServer::Shown& s) { return s.body.startsWith(cause); });
        },
        5000))
        << "no notification that names the missing sound server";
    // The overlay goes by itself after a moment.
    IgnoringXErrors ignoring(m_display);
    // The overlay must disappear without anything else being done; X errors are ignored since it
    // may be destroyed during the walk.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !viewableWindow(QStringLiteral("Recording indicator")); }, 8000));
}

} // namespace
