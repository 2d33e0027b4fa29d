#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// What the clipboard and the primary selection held at one moment: every format with its data.
struct ClipboardContents
{
    using Formats = QList<std::pair<QString, QByteArray>>; // MIME type, data
    Formats clipboard;
    Formats selection;
};

// Puts a text on the desktop's clipboard, and on its primary selection where the desktop has one,
// so that the paste keystroke, a middle click or Shift+Insert finds it. The writer keeps serving
// the text while it owns the selection. Main thread; never blocks, except where noted.
class ClipboardWriter
{
public:
    virtual ~ClipboardWriter() = default;

    // A short name of the mechanism for the log ("Wayland data-control", "Qt").
    virtual QString name() const = 0;

    // Offers `text`. Returns false when the desktop could not take it (the connection is gone);
    // the previous contents then stay.
    virtual bool setText(const QString& text) = 0;

    // Called on the main thread each time another program fetches the text last offered (any of
    // its formats, from either selection). Writers that cannot tell never call it.
    virtual void setFetchedHandler(std::function<void()> handler) { (void)handler; }

    // The current contents of both selections, every format, for putting them back later with
    // restore(); nothing where this writer cannot read them. May wait for the owning program to
    // hand its data over (bounded by the toolkit's clipboard timeout).
    virtual std::optional<ClipboardContents> contents() const { return std::nullopt; }

    // Puts `contents` back, on each selection that still holds the text this writer offered last
    // (what another program copied meanwhile is newer and stays); an empty list of formats
    // clears that selection. False when nothing could be put back.
    virtual bool restore(const ClipboardContents& contents)
    {
        (void)contents;
        return false;
    }
};
