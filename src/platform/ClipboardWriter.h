#pragma once

#include <QString>

// Puts a text on the desktop's clipboard, and on its primary selection where the desktop has one,
// so that the paste keystroke, a middle click or Shift+Insert finds it. The writer keeps serving
// the text while it owns the selection. Main thread; never blocks.
class ClipboardWriter
{
public:
    virtual ~ClipboardWriter() = default;

    // A short name of the mechanism for the log ("Wayland data-control", "Qt").
    virtual QString name() const = 0;

    // Offers `text`. Returns false when the desktop could not take it (the connection is gone);
    // the previous contents then stay.
    virtual bool setText(const QString& text) = 0;
};
