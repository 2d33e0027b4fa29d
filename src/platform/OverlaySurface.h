#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>

// A place above every window for a small indicator, for desktops where an ordinary window would
// be tiled, take the keyboard or be raised behind others (Wayland compositors with a layer
// shell). It never takes the keyboard focus, takes no place among the windows, and shows one
// image at a time, centred at the bottom of the output the compositor chooses (the one with the
// focus), clear of panels. Clicks on it are reported. Main thread; failures are logged and leave
// it hidden.
class OverlaySurface : public QObject
{
    Q_OBJECT

public:
    // Shows `image`, or replaces what is shown. Its device pixel ratio gives its size on screen:
    // an image of 400×80 pixels at ratio 2 covers 200×40 (a whole ratio: the output's scale);
    // `bottomMargin` is in the same units.
    virtual void show(const QImage& image, int bottomMargin) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;

signals:
    // A click (left button, pressed and let go) at `position` in on-screen units of the image.
    void clicked(QPointF position);
};
