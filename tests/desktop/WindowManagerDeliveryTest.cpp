// The text's delivery on a desktop with a real window manager: `quillo` on an X server of this
// test's own with openbox (which owns Alt+Space for its window menu), a notification service on a
// bus of the test's own, the PulseAudio virtual microphone and a scripted model. The targets are
// xterm, a stand-in terminal that pastes only on Ctrl+Shift+V, and a plain text field.
//
// The X server is the test's own because a window manager leaves its properties on the root
// window when it ends, which would spoil later tests on a shared one.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "desktop/NotificationServer.h"
#include "settings/SettingsKeys.h"
#include "support/PrivateSessionBus.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/XKeyboardDriver.h"

#include "desktop/IgnoringXErrors.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// The sentence espeak-ng speaks into the virtual microphone, and the text every delivery check
// expects back.
const QString phrase = QStringLiteral("Hello from Quillo, this is the delivery test.");
// The summary names the hotkey first, by the key names of Linux desktops (not the stored symbols).
const QString takenEnding = QStringLiteral("Alt+Space is taken by another program");
// The summary of the notification Quillo shows when it leaves the text on the clipboard instead of
// pasting it.
const QString notPasted = QStringLiteral("Text not pasted");
// The hotkey for the tests that need one openbox does not own: Ctrl+Alt+Space.
const QByteArray freeHotkey = R"({"keyCode":49,"modifiers":786432})";

// The class of the window that has the input focus (its own or its nearest ancestor's).
QString focusedClass(Display* display)
{
    // Walks up from the focus window because the focus is often on a child with no WM_CLASS; the
    // walk stops at None, PointerRoot or the root and then returns an empty string. X errors from
    // windows that vanish are ignored.
    const IgnoringXErrors ignoring(display);
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Window root = DefaultRootWindow(display);
    while (window != 0 && window != PointerRoot && window != root) {
        XClassHint hint{};
        // The first window up the chain with a class hint decides; both strings Xlib allocated are
        // freed.
        if (XGetClassHint(display, window, &hint)) {
            const QString name = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
            return name;
        }
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // A window that cannot be queried ends the walk with an empty string.
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    return QString();
}

// Whether a popup menu is on screen (openbox marks its menus as such).
bool menuIsOpen(Display* display)
{
    // Looks only at the root's direct children that are viewable and counts a menu when
    // _NET_WM_WINDOW_TYPE lists the popup-menu type.
    const IgnoringXErrors ignoring(display);
    const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom popupMenu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        return false;
    bool open = false;
    for (unsigned i = 0; i < count && !open; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 8 atoms; with format 32 they arrive as an array of Atom, the size of a long.
        if (XGetWindowProperty(display, children[i], windowType, 0, 8, False, XA_ATOM, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long j = 0; j < items; ++j)
                open = open || atoms[j] == popupMenu;
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return open;
}

// What the notification service was asked to show, for failure messages.
std::string shownNotifications(const NotificationServer& server)
{
    // One line per notification as "summary | body".
    QStringList lines;
    for (const NotificationServer::Shown& shown : server.shown)
        lines << shown.summary + QStringLiteral(" | ") + shown.body;
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Xvfb, the bus, the notification service, openbox and the keyboard driver are shared by the
// suite; each test gets its own home, Quillo and up to two field windows.
class WindowManagerDeliveryTest : public ::testing::Test
{
protected:
    // A fixture cannot skip from here, so on any problem it returns early and leaves s_x null or
    // s_ready false; SetUp turns the first into a skip and the second into a failure.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox", "xterm", "xclip", "dbus-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return;
        s_x = new RunningProgram;
        s_x->start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset")},
                   QProcessEnvironment::systemEnvironment());
        (void)QTest::qWaitFor([] { return !s_x->reader.lines().isEmpty() || !s_x->isRunning(); }, 10000);
        // Xvfb wrote no display number: s_ready stays false.
        if (s_x->reader.lines().isEmpty())
            return;
        s_display = QStringLiteral(":") + s_x->reader.lines().first().trimmed();

        s_bus = new PrivateSessionBus;
        s_notifications = new NotificationServer;
        // Without the bus or the notification service the notification checks would have nothing
        // to look in, so openbox is not started.
        if (!s_bus->isRunning() || !s_notifications->serve(s_bus->connect(QStringLiteral("notifications"))))
            return;

        s_wm = new RunningProgram;
        s_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment());
        // The driver holds its own connection to the display; it sends the keys and also serves
        // every X query in the tests.
        s_driver = new XKeyboardDriver(s_display.toLocal8Bit().constData());
        if (!s_driver->isOpen())
            return;
        Display* display = s_driver->display();
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        // s_ready becomes true only once openbox has set _NET_SUPPORTING_WM_CHECK on the root
        // window.
        s_ready = QTest::qWaitFor(
            [&] {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                const bool set =
                    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                       &type, &format, &items, &after, &data) == Success &&
                    items == 1;
                if (data)
                    XFree(data);
                return set;
            },
            10000);
    }

    // The driver is deleted first so its X connection closes before Xvfb ends; the pointers are
    // nulled afterwards so SetUp's checks see no leftover objects.
    static void TearDownTestSuite()
    {
        delete s_driver;
        for (RunningProgram* program : {s_wm, s_x})
            delete program; // stopped by their own PIDs
        delete s_notifications;
        delete s_bus;
        s_driver = nullptr;
        s_wm = s_x = nullptr;
        s_notifications = nullptr;
        s_bus = nullptr;
    }

    // The test's X server and bus in place of the session's.
    static QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        env.insert(QStringLiteral("DISPLAY"), s_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Called only after s_bus exists, since the bus adds its own variables to the environment.
        return s_bus->environment(env);
    }

    void SetUp() override
    {
        // PULSE_SERVER must point at a server with the vmic_sink device that dictate() plays into.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs PulseAudio (scripts/desktop-env.sh)";
        if (!s_x)
            GTEST_SKIP() << "needs Xvfb, openbox, xterm, xclip and dbus-daemon (scripts/setup.sh --test)";
        ASSERT_TRUE(s_ready) << "openbox did not come up on " << s_display.toStdString();
        ASSERT_TRUE(home.isValid());
        QString error;
        ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
        // The synthesized phrase; dictate() plays it with paplay, so it must not be empty.
        speech = home.speak(phrase);
        ASSERT_FALSE(speech.isEmpty()) << "espeak-ng failed";
        // Cleared so that each test only sees the notifications it caused.
        s_notifications->shown.clear();
    }

    void TearDown() override
    {
        // Releases any key a failed test left held, then closes an openbox menu left open, so the
        // next test starts with a clean keyboard and screen.
        if (s_driver)
            s_driver->releaseAll();
        if (s_driver && menuIsOpen(s_driver->display()))
            s_driver->tap(XK_Escape);
        if (quillo.isRunning()) {
            EXPECT_EQ(quillo.stop(), 0) << "quillo did not end cleanly";
        }
        // Each field window is told to quit before stop() ends it.
        for (RunningProgram* window : {&first, &second}) {
            window->process.write("quit\n");
            window->stop();
        }
    }

    // A hotkey is written to the config before Quillo starts so Quillo reads it at startup;
    // without one, Quillo keeps its own hotkey, which openbox owns as Alt+Space in the first test.
    void startQuillo(const QByteArray& hotkey = {})
    {
        if (!hotkey.isEmpty()) {
            QSettings settings(home.configFile(), QSettings::IniFormat);
            settings.setValue(SettingsKeys::hotkeyConfig.key(), hotkey);
        }
        // English locale so the notification texts match the English constants above.
        QProcessEnvironment env = environment(home.environment());
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, env);
        ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000))
            << quillo.reader.lines().join('\n').toStdString();
        ASSERT_TRUE(quillo.reader.waitFor(LogLine::engineReady, 30000))
            << quillo.reader.lines().join('\n').toStdString();
    }

    // The text-field window, with its class and the chord it pastes on (none: its usual keys).
    void startField(RunningProgram& window, const QString& windowClass, const QString& pasteOn = {})
    {
        // The helper window prints READY when it starts; the test then also waits until the X
        // focus actually sits on a window of that class.
        QStringList arguments{QStringLiteral("--class"), windowClass};
        if (!pasteOn.isEmpty())
            arguments << QStringLiteral("--paste-on") << pasteOn;
        window.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), arguments,
                     environment());
        ASSERT_TRUE(window.reader.waitFor(QStringLiteral("READY"), 20000))
            << "the window never got the focus";
        ASSERT_TRUE(QTest::qWaitFor([&] { return focusedClass(s_driver->display()) == windowClass; }, 10000))
            << focusedClass(s_driver->display()).toStdString();
    }

    // Holds `keys` in order, lets the phrase play into the microphone, lets go in reverse order.
    // `whileHeld` runs after the phrase, before the keys are let go.
    bool dictate(const QList<KeySym>& keys, const std::function<void()>& whileHeld = {})
    {
        // Only log lines after `from` count, so an earlier recording's line cannot satisfy the
        // wait.
        const qsizetype from = quillo.reader.lines().size();
        for (KeySym key : keys)
            s_driver->press(key);
        // Keys are pressed in order, modifiers first, so Quillo sees a chord; if recording never
        // starts, the keys are still released and false is returned.
        const bool running = quillo.reader.waitFor(LogLine::recordingRuns, 10000, from).has_value();
        if (running) {
            // Plays the phrase into the virtual microphone's sink, then keeps the keys held 300 ms
            // more so the end of it is recorded.
            EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
            QTest::qWait(300);
            if (whileHeld)
                whileHeld();
        }
        // Released in reverse order, so the last key pressed is the first let go.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            s_driver->release(*it);
        return running;
    }
    bool dictateWithFreeHotkey(const std::function<void()>& whileHeld = {})
    {
        return dictate({XK_Control_L, XK_Alt_L, XK_space}, whileHeld);
    }

    QString clipboard()
    {
        QProcess xclip;
        xclip.setProcessEnvironment(environment());
        // Reads the CLIPBOARD selection from the test's display, waits up to 5 s for xclip to end,
        // then takes all it wrote.
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    std::string quilloLog() { return quillo.reader.lines().join('\n').toStdString(); }

    // Inline statics, shared by every test of the suite and set up in SetUpTestSuite.
    static inline RunningProgram* s_x = nullptr;
    static inline RunningProgram* s_wm = nullptr;
    static inline PrivateSessionBus* s_bus = nullptr;
    static inline NotificationServer* s_notifications = nullptr;
    static inline XKeyboardDriver* s_driver = nullptr;
    static inline QString s_display;
    static inline bool s_ready = false;

    QuilloHome home;
    RunningProgram quillo;
    RunningProgram first;
    RunningProgram second;
    QString speech;
};

} // namespace

TEST_F(WindowManagerDeliveryTest, TakenHotkeyIsReportedAndNoChordEverReachesTheWindowMenu)
{
    // No hotkey set, so Quillo uses Alt+Space, which openbox already holds for its window menu.
    startQuillo();
    EXPECT_TRUE(quillo.reader.contains(LogLine::hotkeyMonitorOnly)) << quilloLog();
    EXPECT_TRUE(
        QTest::qWaitFor([] { return s_notifications->containsSummaryEndingWith(takenEnding); }, 10000))
        << "no notification that openbox owns the hotkey:\n"
        << shownNotifications(*s_notifications);
    startField(first, QStringLiteral("Notes"));

    // Alt+Space opens openbox's window menu and, observed, records. The menu stays open: the
    // paste waits for it, then gives up and says so.
    ASSERT_TRUE(dictate({XK_Alt_L, XK_space})) << quilloLog();
    EXPECT_TRUE(menuIsOpen(s_driver->display())) << "openbox opened no menu";
    // Up to 60 s because transcription comes first; the awaited line is the one Quillo logs when
    // it gives up pasting.
    ASSERT_TRUE(quillo.reader.waitFor(
        QStringLiteral("⚠️ Tastatur von einem anderen Programm belegt - nicht eingefügt"), 60000))
        << quilloLog();
    EXPECT_FALSE(quillo.reader.containsPrefix(LogLine::pasteSent));
    EXPECT_TRUE(menuIsOpen(s_driver->display())) << "something closed the menu";
    EXPECT_TRUE(QTest::qWaitFor([] { return s_notifications->contains(notPasted); }, 5000));
    // The text that was not pasted is left on the clipboard.
    EXPECT_EQ(clipboard(), phrase);
    s_driver->tap(XK_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return !menuIsOpen(s_driver->display()); }, 5000));
    // A short pause so a late paste would have shown up in the field before it is checked.
    QTest::qWait(300);
    EXPECT_FALSE(first.reader.containsPrefix(QStringLiteral("TEXT ")))
        << "the chord reached the field after all";

    // The second time the menu is closed while the paste waits: the text arrives then.
    const qsizetype from = quillo.reader.lines().size();
    ASSERT_TRUE(dictate({XK_Alt_L, XK_space})) << quilloLog();
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::transcription, 60000, from)) << quilloLog();
    // With the menu still open half a second after the transcription, nothing may have been typed
    // yet.
    QTest::qWait(500);
    EXPECT_FALSE(first.reader.containsPrefix(QStringLiteral("TEXT "))) << "pasted while the menu was open";
    // Closing the menu lets the waiting paste go ahead; the field's line must end with a space and
    // the phrase.
    s_driver->tap(XK_Escape);
    const auto typed = first.reader.waitFor(QStringLiteral("TEXT "), 10000);
    ASSERT_TRUE(typed) << quilloLog();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
}

TEST_F(WindowManagerDeliveryTest, DictationArrivesAtTheShellPromptOfXterm)
{
    startQuillo(freeHotkey);
    // With Ctrl+Alt+Space nothing else owns the hotkey, so Quillo must report that it grabbed it
    // through X11.
    EXPECT_TRUE(quillo.reader.contains(LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff"))))
        << quilloLog();
    const QString out = home.path(QStringLiteral("typed.txt"));
    // Without line editing, every byte typed reaches the shell at once, so the line needs no Enter.
    const QString script =
        QStringLiteral("stty -icanon; head -c %1 > '%2'").arg(phrase.toUtf8().size()).arg(out);
    RunningProgram xterm;
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script}, environment());
    // Waits until xterm holds the focus before the shell is given time to start.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return focusedClass(s_driver->display()) == QStringLiteral("XTerm"); }, 20000))
        << focusedClass(s_driver->display()).toStdString();
    QTest::qWait(500); // the shell is running

    ASSERT_TRUE(dictateWithFreeHotkey()) << quilloLog();
    // On failure the message shows, in hex, whatever the shell wrote to the file.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(out);
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == phrase;
        },
        60000))
        << quilloLog() << "\nthe shell read (hex): " << [&] {
               QFile file(out);
               return file.open(QIODevice::ReadOnly) ? file.readAll().toHex().toStdString()
                                                     : std::string("nothing");
           }();
    // Quillo's log must name Shift+Insert as the chord it used for the window class XTerm.
    EXPECT_TRUE(
        quillo.reader.contains(QStringLiteral("⌨️ Einfügen mit Shift+Insert (Fensterklasse XTerm)")));
    xterm.stop();
}

TEST_F(WindowManagerDeliveryTest, TerminalThatPastesOnControlShiftVGetsItThroughThatChord)
{
    startQuillo(freeHotkey);
    // This field pastes only on Ctrl+Shift+V, so the text arrives only if Quillo chooses that
    // chord for the class kitty.
    startField(first, QStringLiteral("kitty"), QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(dictateWithFreeHotkey()) << quilloLog();
    const auto typed = first.reader.waitFor(QStringLiteral("TEXT "), 60000);
    ASSERT_TRUE(typed) << quilloLog();
    EXPECT_TRUE(typed->endsWith(QLatin1Char(' ') + phrase)) << typed->toStdString();
    // The field logs which chord it pasted on, proving that Ctrl+Shift+V did it.
    EXPECT_TRUE(first.reader.contains(QStringLiteral("PASTED ctrl+shift+v")));
    EXPECT_TRUE(
        quillo.reader.contains(QStringLiteral("⌨️ Einfügen mit Ctrl+Shift+V (Fensterklasse kitty)")));
}

TEST_F(WindowManagerDeliveryTest, FocusMovedAwayDuringTheDictationLeavesTheTextOnTheClipboard)
{
    startQuillo(freeHotkey);
    startField(first, QStringLiteral("Notes"));
    // Another window takes the focus before the hotkey is let go.
    ASSERT_TRUE(dictateWithFreeHotkey([&] { startField(second, QStringLiteral("Browser")); })) << quilloLog();
    ASSERT_TRUE(quillo.reader.waitFor(
        QStringLiteral("⚠️ Fokus hat gewechselt - Text bleibt in der Zwischenablage"), 60000))
        << quilloLog();
    EXPECT_TRUE(QTest::qWaitFor([] { return s_notifications->contains(notPasted); }, 5000));
    for (const NotificationServer::Shown& shown : s_notifications->shown)
        if (shown.summary == notPasted) {
            // The body must quote the helper windows' title, “Quillo paste target”.
            EXPECT_TRUE(shown.body.contains(QStringLiteral("“Quillo paste target”")))
                << shown.body.toStdString();
        }
    // Neither field got any text; it stays on the clipboard only.
    EXPECT_EQ(clipboard(), phrase);
    QTest::qWait(300);
    EXPECT_FALSE(first.reader.containsPrefix(QStringLiteral("TEXT ")));
    EXPECT_FALSE(second.reader.containsPrefix(QStringLiteral("TEXT ")));
}
