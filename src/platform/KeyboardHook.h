#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Key events of the whole login session, as the global hotkey needs them. Key codes and modifier
// flags are those of the hotkey settings (see KeyCodeTable.h), so the hotkey logic never sees a
// platform code.
struct KeyboardEvent
{
    enum class Type
    {
        KeyDown,
        KeyUp,
        ModifiersChanged,
        // Where the desktop runs `quillo --press`/`--release`: another key came while the
        // hotkey was held, and the desktop will not report the hotkey's release. The recording
        // the press started ends here. Carries no key code.
        ReleaseLost
    };

    Type type = Type::KeyDown;
    int keyCode = -1;      // -1 for a key the key code table does not know
    quint64 flags = 0;     // modifier bits held; for ModifiersChanged the bits after the change
    bool isRepeat = false; // a KeyDown of a key that is already down (auto-repeat)
};

// Watches the keyboard for one key combination. Main thread; events are delivered on the main
// thread from the event loop.
//
// Two ways of watching:
//  - Grabbing: the combination (with any further modifiers) is taken away from every other
//    client; its key down and key up, and modifier changes while it is held, reach only the
//    handler. Nothing else is seen.
//  - Observing: every key event of the session is seen, nothing is taken away. Used when another
//    client owns the combination.
class KeyboardHook
{
public:
    enum class Mode
    {
        Inactive,
        Grabbing,
        Observing
    };

    struct WatchResult
    {
        Mode mode = Mode::Inactive;
        bool grabRefused = false; // the grab was refused because another client owns the combination
        QString problem;          // why the mode is Inactive (or why the grab was not tried)
        // The desktop delivers the hotkey, and `problem` names that route: its own shortcuts run
        // `quillo --press`/`--release` or `--toggle` (Inactive on purpose), or its shortcut portal
        // binds one (Grabbing). Nothing is missing.
        bool deliveredByDesktop = false;
        // The desktop's shortcut runs `quillo --toggle`: it is pressed once to start and once to
        // stop, not held.
        bool toggles = false;
        // What takes the combination from the other clients, for the log ("X11-Tastengriff").
        QString mechanism = QStringLiteral("Tastengriff");
    };

    using Handler = std::function<void(const KeyboardEvent&)>;

    virtual ~KeyboardHook() = default;

    virtual void setHandler(Handler handler) = 0;

    // Starts (or moves) watching to the combination. Releases an earlier grab first. Grabs when
    // it can, otherwise observes; never blocks for more than a round trip to the display server.
    virtual WatchResult watch(qint64 keyCode, quint64 modifiers) = 0;

    // Releases every grab and stops observing.
    virtual void stop() = 0;

    // While grabbed, Escape (with or without modifiers) is taken from every other client and
    // reaches the handler as KeyDown/KeyUp with key code 53, in either way of watching. Meant for
    // the few seconds of a recording; independent of watch(). Returns whether the plain Escape
    // could be grabbed (another client may own it); releasing always succeeds.
    virtual bool grabCancelKey(bool grabbed) = 0;

    // Why Escape can never be taken this way on this desktop (said once, not at every
    // recording); empty where grabCancelKey() can work. grabCancelKey() is not called then.
    virtual QString cancelKeyUnavailable() const { return QString(); }
};
