#pragma once

#include <QColor>
#include <QPoint>

#include <optional>

// Small questions the views ask the desktop. Every answer is optional: where the desktop does not
// publish it, the callers fall back to what Qt knows. This base answers nothing. Main thread.
class DesktopProbe
{
public:
    virtual ~DesktopProbe() = default;

    // The centre of the window the desktop reports as active, in the display's device pixels.
    virtual std::optional<QPoint> activeWindowCenter() const { return std::nullopt; }

    // The foreground colour the system tray asks its icons to use.
    virtual std::optional<QColor> trayForeground() const { return std::nullopt; }
};
