#pragma once

#include <QtGlobal>

#include <functional>

// Whether a hotkey recorder is waiting for a key, for the global hotkey to see.
//
// The global grab takes the configured combination together with any further modifiers away from
// every window, ours included. While a recorder waits, a grabbed press that is not exactly the
// current hotkey (the user is recording, say, Ctrl+Alt+Space over Alt+Space) belongs to the
// recorder: the global hotkey hands it over with deliverKeyPress() instead of starting a
// dictation. The current hotkey itself still starts a dictation and never reaches the recorder.
//
// Header only, so the global hotkey needs no link to the views. Main thread.
class HotkeyRecording
{
public:
    // Takes a key code (-1 for a key without one) and modifier bits as the hotkey settings store them.
    using Receiver = std::function<void(int keyCode, quint64 flags)>;

    static bool isActive() { return bool(receiver()); }

    // A key press taken by the global grab while a recorder waits. Ignored when none waits.
    static void deliverKeyPress(int keyCode, quint64 flags)
    {
        if (const Receiver& r = receiver())
            r(keyCode, flags);
    }

    // Set by the recorder while it waits, cleared (empty) when it stops.
    static void setReceiver(Receiver r) { receiver() = std::move(r); }

private:
    static Receiver& receiver()
    {
        static Receiver instance;
        return instance;
    }
};
