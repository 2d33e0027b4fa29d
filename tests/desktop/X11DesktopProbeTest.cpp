// What the views learn from the X server: the active window's centre and the tray's colours, as
// a window manager and a tray publish them, and nothing (no error) for windows that are gone.
#include "platform/linux/X11DesktopProbe.h"
#include "platform/linux/X11Connection.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A second client in the part of the window manager and the tray.
class Desktop
{
public:
    // Opens a client connection of its own to the display named by DISPLAY; a null display means
    // no X server, and each test checks for that before using any other member.
    Desktop() : m_display(XOpenDisplay(nullptr)) {}
    ~Desktop()
    {
        // Only a display that was opened is closed. Closing the connection also ends the windows
        // and selection ownerships this client still holds on the server.
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    Window window(int x, int y, int width, int height)
    {
        // Border width, border and background are all 0, and the window is never mapped. Its
        // position and size as created are what the probe has to report.
        const Window w = XCreateSimpleWindow(m_display, root(), x, y, width, height, 0, 0, 0);
        // XSync waits until the server has created the window, so the probe, on its own
        // connection, cannot ask about it too early.
        XSync(m_display, False);
        return w;
    }
    void setActiveWindow(Window window)
    {
        // Xlib takes format-32 property data as an array of longs, so the id is handed over as a
        // single unsigned long.
        const unsigned long value = window;
        // Replacing _NET_ACTIVE_WINDOW on the root window does what a window manager does; a value
        // of None means that no window is active.
        XChangeProperty(m_display, root(), XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// The probe gets a second, separate connection, so whatever it reads has to come from the server.
// The error text is dropped, and a null result fails the caller's ASSERT.
std::shared_ptr<X11Connection> connect()
{
    QString error;
    return X11Connection::open(&error);
}

} // namespace

TEST(X11DesktopProbeTest, TheActiveWindowsCentreAndNothingForAWindowThatIsGone)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.display()) << "no X server (DISPLAY=" << qgetenv("DISPLAY").toStdString() << ")";
    const std::shared_ptr<X11Connection> connection = connect();
    ASSERT_TRUE(connection);
    const X11DesktopProbe probe(connection);

    const Window editor = desktop.window(100, 50, 400, 300);
    desktop.setActiveWindow(editor);
    // The centre is the origin plus half the size: (100 + 400/2, 50 + 300/2) = (300, 200).
    EXPECT_EQ(probe.activeWindowCenter(), QPoint(300, 200));

    desktop.setActiveWindow(None);
    EXPECT_FALSE(probe.activeWindowCenter());

    // The window manager still names a window that was destroyed meanwhile.
    const Window closed = desktop.window(0, 0, 10, 10);
    desktop.setActiveWindow(closed);
    // The property still names the id of the destroyed window. The probe must answer with nothing
    // rather than let the X error through.
    XDestroyWindow(desktop.display(), closed);
    XSync(desktop.display(), False);
    EXPECT_FALSE(probe.activeWindowCenter());
    // Deleting the property leaves the root window as it was, for later tests on the same server.
    XDeleteProperty(desktop.display(), desktop.root(),
                    XInternAtom(desktop.display(), "_NET_ACTIVE_WINDOW", False));
    XSync(desktop.display(), False);
}

TEST(X11DesktopProbeTest, TheTraysForegroundColour)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.display());
    const std::shared_ptr<X11Connection> connection = connect();
    ASSERT_TRUE(connection);
    const X11DesktopProbe probe(connection);
    // The tray selection is named after the screen number, e.g. _NET_SYSTEM_TRAY_S0 on screen 0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(desktop.display()));
    const Atom selection = XInternAtom(desktop.display(), name.constData(), False);
    if (XGetSelectionOwner(desktop.display(), selection) != None)
        GTEST_SKIP() << "a tray runs on this display; its selection is left alone";

    const Window tray = desktop.window(0, 0, 1, 1);
    // Owning the selection makes this unmapped window the tray that the probe finds.
    XSetSelectionOwner(desktop.display(), selection, tray, CurrentTime);
    XSync(desktop.display(), False);
    EXPECT_FALSE(probe.trayForeground()) << "a tray without colours";

    // Foreground, error, warning, success as 16-bit red, green, blue.
    const unsigned long colors[12] = {0xffff, 0x8000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Twelve cardinals hold four colours of three channels each; the foreground is the first
    // triple.
    XChangeProperty(desktop.display(), tray, XInternAtom(desktop.display(), "_NET_SYSTEM_TRAY_COLORS", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(colors), 12);
    XSync(desktop.display(), False);
    EXPECT_EQ(probe.trayForeground(), QColor::fromRgba64(0xffff, 0x8000, 0x0000));

    // Destroying the owner window ends its ownership of the selection, so the probe finds no tray.
    XDestroyWindow(desktop.display(), tray);
    XSync(desktop.display(), False);
    EXPECT_FALSE(probe.trayForeground()) << "the tray has gone";
}
