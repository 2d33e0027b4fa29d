#include "platform/linux/X11DesktopProbe.h"

#include "platform/linux/X11Connection.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

X11DesktopProbe::X11DesktopProbe(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

std::optional<QPoint> X11DesktopProbe::activeWindowCenter() const
{
    Display* display = m_connection->display();
    X11Connection::ErrorTrap trap(*m_connection);
    const Window root = m_connection->rootWindow();
    const QList<unsigned long> active = m_connection->cardinalProperty(root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.isEmpty() || active.first() == None)
        return std::nullopt;
    const Window window = active.first();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x, &y,
                               &child))
        return std::nullopt;
    if (trap.takeError() != 0)
        return std::nullopt;
    return QPoint(x, y);
}

std::optional<QColor> X11DesktopProbe::trayForeground() const
{
    Display* display = m_connection->display();
    X11Connection::ErrorTrap trap(*m_connection);
    const QByteArray selectionName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, selectionName.constData(), True);
    if (selection == None)
        return std::nullopt;
    const Window manager = XGetSelectionOwner(display, selection);
    if (manager == None)
        return std::nullopt;
    // Foreground, error, warning, success; each as 16-bit red, green, blue.
    const QList<unsigned long> colors =
        m_connection->cardinalProperty(manager, "_NET_SYSTEM_TRAY_COLORS", XA_CARDINAL);
    if (colors.size() < 3 || trap.takeError() != 0)
        return std::nullopt;
    return QColor::fromRgba64(quint16(colors[0]), quint16(colors[1]), quint16(colors[2]));
}
