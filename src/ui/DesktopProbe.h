#pragma once

#include <QColor>
#include <QPoint>

#include <optional>

class QScreen;

// Small questions the views ask the X server through Qt's own connection. Every answer is
// optional: on another platform, or when the window manager does not publish the property, the
// callers fall back to what Qt knows. Main thread.
namespace DesktopProbe {

// The centre of the window the window manager reports as active (_NET_ACTIVE_WINDOW), in the
// X server's pixels.
std::optional<QPoint> activeWindowCenter();

// The screen that holds the active window, else the one under the cursor, else the primary one.
QScreen* focusedScreen();

// The foreground colour the system tray asks its icons to use (_NET_SYSTEM_TRAY_COLORS on the
// tray manager's window).
std::optional<QColor> trayForeground();

} // namespace DesktopProbe
