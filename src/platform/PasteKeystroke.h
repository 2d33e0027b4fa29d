#pragma once

#include "platform/PasteChord.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

// The window that has keyboard focus, as the paste sees it.
struct PasteTarget
{
    quint64 windowId = 0; // 0: no window has focus, or this desktop does not tell
    QString windowClass;  // the WM_CLASS class on X11, the app id on Wayland
    QString instanceName; // the WM_CLASS instance name; may be empty
    QString title;        // for messages to the user; may be empty

    bool isKnown() const { return windowId != 0; }
};

// Synthesises a paste chord into the window that has keyboard focus. Main thread; never blocks.
class PasteKeystroke
{
public:
    enum class Outcome
    {
        Posted,       // the chord went out
        Unavailable,  // no key events can be synthesised here (now)
        KeyboardBusy, // another program kept the keyboard (an open menu) too long; nothing was sent
    };

    struct Request
    {
        PasteChord chord = PasteChord::CtrlV;
        // Before sending, wait until no key is held and no other program holds the keyboard or
        // the pointer (a window manager's menu that the hotkey opened), up to a bound; when that
        // passes, send nothing (KeyboardBusy). Where this cannot be seen, it is not waited for.
        bool waitForFreeKeyboard = false;
    };

    virtual ~PasteKeystroke() = default;

    // Whether this process can synthesise key events at all (on X11: the XTest extension exists).
    virtual bool isAvailable() const = 0;

    // The top-level window that has the keyboard focus now; an unknown target where this desktop
    // does not tell (then the chord is Ctrl+V and a change of focus cannot be noticed).
    virtual PasteTarget focusedWindow() const { return {}; }

    // How long after the text went onto the clipboard the chord may go out at the earliest, so that
    // the target's request for the text finds it. None where the order of the requests already
    // guarantees that.
    virtual std::chrono::milliseconds clipboardSettleTime() const { return std::chrono::milliseconds(50); }

    // Posts the request's chord carrying exactly its own modifiers. Modifier keys the user still
    // holds (for example from the hotkey) would turn the chord into another shortcut, so the
    // keystroke waits for their release, up to a bound, and then releases them itself. `done` is
    // called on the main thread once it is decided (possibly before post() returns).
    virtual void post(const Request& request, std::function<void(Outcome)> done) = 0;
};
