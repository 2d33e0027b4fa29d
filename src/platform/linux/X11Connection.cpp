/*
 * Wraps one Xlib display for the Qt event loop. A socket notifier on the display's connection
 * calls dispatchPending(), which hands each queued event to every listener in turn.
 * cardinalProperty() reads a 32-bit property of a window. ErrorTrap catches X errors of this
 * display for its lifetime through a process-wide handler, syncing on entry and exit so errors of
 * requests outside it are not counted. On exit it schedules a dispatch for events read during
 * those syncs.
 */
#include "platform/linux/X11Connection.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

// After Qt: Xlib defines names that Qt uses.
#include "platform/linux/X11Handles.h"

namespace {

// Xlib's error handler is process-wide; the trap records errors of our display only and passes
// everything else to the handler that was installed before.
Display* g_trappedDisplay = nullptr;
// Holds the first error code until takeError() clears it.
int g_trappedError = 0;
XErrorHandler g_outerHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
    if (display == g_trappedDisplay) {
        if (g_trappedError == 0)
            g_trappedError = event->error_code;
        // Xlib ignores the return value; errors of our display stop here.
        return 0;
    }
    return g_outerHandler ? g_outerHandler(display, event) : 0;
}

} // namespace

std::shared_ptr<X11Connection> X11Connection::open(QString* error)
{
    // A null name opens the display named by DISPLAY.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        if (error)
            *error =
                QStringLiteral("X-Server nicht erreichbar (DISPLAY=%1)").arg(qEnvironmentVariable("DISPLAY"));
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : m_display(display)
{
    // Each time the display's socket becomes readable, the queued events are dispatched.
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { dispatchPending(); });
}

X11Connection::~X11Connection()
{
    // The notifier goes before the display closes its socket.
    m_notifier.reset();
    XCloseDisplay(m_display);
}

unsigned long X11Connection::rootWindow() const
{
    return DefaultRootWindow(m_display);
}

QList<unsigned long> X11Connection::cardinalProperty(unsigned long window, const char* name,
                                                     unsigned long type) const
{
    QList<unsigned long> values;
    // Looks up an existing atom only; an unknown name means no window has the property, so nothing
    // is read.
    const Atom property = XInternAtom(m_display, name, True);
    if (property == None)
        return values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* rawData = nullptr;
    // Reads at most 64 items from offset 0 without deleting the property.
    const bool read = XGetWindowProperty(m_display, window, property, 0, 64, False, type, &actualType,
                                         &format, &count, &remaining, &rawData) == Success;
    const X11Data<unsigned char> data(rawData);
    if (read && data && format == 32) {
        // Xlib hands format-32 items over as longs, so each item is an unsigned long in memory.
        const auto* items = reinterpret_cast<const unsigned long*>(data.get());
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    return values;
}

void X11Connection::addListener(Listener listener)
{
    m_listeners.push_back(std::move(listener));
}

void X11Connection::dispatchPending()
{
    // A listener that triggers another dispatch returns here; the running loop picks up the new
    // events.
    if (m_dispatching)
        return;
    m_dispatching = true;
    // XPending reads what the socket holds without blocking.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        for (const Listener& listener : m_listeners)
            listener(event);
    }
    m_dispatching = false;
}

void X11Connection::scheduleDispatch()
{
    QMetaObject::invokeMethod(this, &X11Connection::dispatchPending, Qt::QueuedConnection);
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection& connection) : m_connection(connection)
{
    // Errors of earlier requests arrive before the trap is installed and go to the usual handler.
    XSync(connection.m_display, False);
    g_trappedDisplay = connection.m_display;
    g_trappedError = 0;
    XErrorHandler previous = XSetErrorHandler(trapHandler);
    m_previousHandler = reinterpret_cast<void*>(previous);
    g_outerHandler = previous;
}

X11Connection::ErrorTrap::~ErrorTrap()
{
    // Errors of the trapped requests are received while the trap still holds; only then is the old
    // handler restored.
    XSync(m_connection.m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previousHandler));
    g_trappedDisplay = nullptr;
    g_outerHandler = nullptr;
    // The syncs may have read events into Xlib's queue, which the socket notifier does not report.
    m_connection.scheduleDispatch();
}

int X11Connection::ErrorTrap::takeError()
{
    // Waits until every request sent so far is answered, so their errors are counted.
    XSync(m_connection.m_display, False);
    const int error = g_trappedError;
    g_trappedError = 0;
    return error;
}
