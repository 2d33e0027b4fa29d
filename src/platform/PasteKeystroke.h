#pragma once

#include <functional>

// Synthesises the paste shortcut (Ctrl+V) into the window that has keyboard focus. Main thread;
// never blocks.
class PasteKeystroke
{
public:
    virtual ~PasteKeystroke() = default;

    // Whether this process can synthesise key events at all (on X11: the XTest extension exists).
    virtual bool isAvailable() const = 0;

    // Posts Ctrl+V carrying exactly the Control modifier. Modifier keys the user still holds (for
    // example from the hotkey) would turn the chord into another shortcut, so the keystroke waits
    // for their release, up to a bound, and then releases them itself. `posted` is called on the
    // main thread once the events are out (with false when nothing could be sent).
    virtual void post(std::function<void(bool posted)> posted) = 0;
};
