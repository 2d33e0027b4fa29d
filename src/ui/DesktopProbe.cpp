/*
 * Asks the X server, over the display connection Qt already holds, which window is active, where
 * its centre lies and what colours the system tray publishes. Each query runs under an
 * ErrorSilencer, which swaps in a handler that ignores X errors and, when it goes out of scope,
 * flushes with XSync before restoring the previous handler. Errors for windows that vanish
 * mid-query are absorbed this way. Outside an xcb session every query yields nothing, and
 * focusedScreen falls back to the cursor's screen, then the primary one.
 */
#include "ui/DesktopProbe.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// After Qt: Xlib defines names that Qt uses.
#include "platform/linux/X11Handles.h"

namespace {

Display* x11Display()
{
    // Any other platform, such as Wayland, has no Xlib display to use.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Reads a property of 32-bit items; empty when it is missing or of another format.
QList<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type)
{
    QList<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* rawData = nullptr;
    // With only_if_exists set, an atom that no client has created comes back as None, and nothing
    // is read.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return values;
    // Reads at most 64 items from offset 0 without deleting the property; when the property's type
    // differs from `type`, Xlib returns no items.
    const bool read = XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &format,
                                         &count, &remaining, &rawData) == Success;
    const X11Data<unsigned char> data(rawData);
    if (read && data && format == 32) {
        // For format 32, Xlib hands items back as C longs, hence unsigned long rather than 32-bit
        // reads.
        const auto* items = reinterpret_cast<const unsigned long*>(data.get());
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    return values;
}

// Errors of requests on windows that vanished meanwhile are expected here, not fatal.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

class ErrorSilencer
{
public:
    explicit ErrorSilencer(Display* display) : m_display(display), m_previous(XSetErrorHandler(ignoreErrors))
    {
    }
    ~ErrorSilencer()
    {
        // Flushing first makes errors for the requests made in scope arrive while ignoreErrors is
        // still installed; restoring first would pass them to the previous handler.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    ErrorSilencer(const ErrorSilencer&) = delete;
    ErrorSilencer& operator=(const ErrorSilencer&) = delete;

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

} // namespace

namespace DesktopProbe {

std::optional<QPoint> activeWindowCenter()
{
    Display* display = x11Display();
    if (!display)
        return std::nullopt;
    ErrorSilencer silencer(display);
    const Window root = DefaultRootWindow(display);
    // The root window's _NET_ACTIVE_WINDOW holds the active window's id; None means nothing is
    // active.
    const QList<unsigned long> active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.isEmpty() || active.first() == None)
        return std::nullopt;
    const Window window = active.first();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    // Maps the window's own centre to root coordinates, e.g. the point 400,300 of an 800x600
    // window becomes its position on the X screen.
    if (!XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x, &y,
                               &child))
        return std::nullopt;
    return QPoint(x, y);
}

QScreen* focusedScreen()
{
    if (const std::optional<QPoint> center = activeWindowCenter()) {
        // Qt keeps each screen's origin in device pixels and scales only its size.
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect logical = screen->geometry();
            // For example, a screen at 1920,0 reporting 1280x720 with ratio 2 spans 1920,0 to
            // 4480,1440 here, so a centre at 2500,300 falls on it.
            const QRect native(logical.topLeft(), logical.size() * screen->devicePixelRatio());
            if (native.contains(*center))
                return screen;
        }
    }
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

std::optional<QColor> trayForeground()
{
    Display* display = x11Display();
    if (!display)
        return std::nullopt;
    ErrorSilencer silencer(display);
    // The tray manager owns a selection named after the screen number, e.g. _NET_SYSTEM_TRAY_S0 on
    // screen 0.
    const QByteArray selectionName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, selectionName.constData(), True);
    if (selection == None)
        return std::nullopt;
    const Window manager = XGetSelectionOwner(display, selection);
    if (manager == None)
        return std::nullopt;
    // Foreground, error, warning, success; each as 16-bit red, green, blue.
    const QList<unsigned long> colors =
        cardinalProperty(display, manager, "_NET_SYSTEM_TRAY_COLORS", XA_CARDINAL);
    // Only the foreground triple is used; each value is cut to 16 bits, and fromRgba64's default
    // alpha leaves the colour opaque.
    if (colors.size() < 3)
        return std::nullopt;
    return QColor::fromRgba64(quint16(colors[0]), quint16(colors[1]), quint16(colors[2]));
}

} // namespace DesktopProbe
