/*
 * Chooses the screen a new window should appear on. It first looks for the screen containing the
 * centre of the active window, then the screen under the cursor, then the primary screen.
 */
#include "ui/FocusedScreen.h"

#include "platform/DesktopProbe.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QScreen* focusedScreen(const DesktopProbe* probe)
{
    if (const std::optional<QPoint> center = probe ? probe->activeWindowCenter() : std::nullopt) {
        // Qt keeps each screen's origin in device pixels and scales only its size.
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect logical = screen->geometry();
            // For example, a screen with its logical origin at (1920,0), a logical size of
            // 1280x720 and a ratio of 1.5 is tested as (1920,0) with a size of 1920x1080.
            const QRect native(logical.topLeft(), logical.size() * screen->devicePixelRatio());
            if (native.contains(*center))
                return screen;
        }
    }
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}
