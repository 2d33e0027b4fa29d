#pragma once

#include "platform/DesktopProbe.h"

#include <memory>

class X11Connection;

// The desktop's answers from the X server: the active window (_NET_ACTIVE_WINDOW on the root
// window) and the tray's colours (_NET_SYSTEM_TRAY_COLORS on the tray manager's window). Requests
// on windows that vanish meanwhile answer nothing.
class X11DesktopProbe final : public DesktopProbe
{
public:
    explicit X11DesktopProbe(std::shared_ptr<X11Connection> connection);

    std::optional<QPoint> activeWindowCenter() const override;
    std::optional<QColor> trayForeground() const override;

private:
    std::shared_ptr<X11Connection> m_connection;
};
