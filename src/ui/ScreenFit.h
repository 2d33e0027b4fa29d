#pragma once

#include <QScreen>
#include <QSize>
#include <QWidget>

// Windows that fit the screen they open on: a laptop screen, or a desktop scaled to 200 %, has
// less room (in Qt's device-independent pixels) than a window's usual size. Main thread.
namespace ScreenFit {

// What the window manager's frame and title bar take around a window, at most.
inline constexpr QSize frameAllowance{16, 48};

// The room a window's contents have on `screen`: its available area less the frame.
inline QSize room(const QScreen* screen)
{
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().size() - frameAllowance;
}

// `wanted`, no larger than the room on `screen`.
inline QSize fitted(const QSize& wanted, const QScreen* screen)
{
    return wanted.boundedTo(room(screen));
}

} // namespace ScreenFit
