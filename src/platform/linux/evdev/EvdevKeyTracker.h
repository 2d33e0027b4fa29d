#pragma once

#include "platform/KeyboardHook.h"

#include <QtGlobal>

#include <memory>
#include <set>
#include <utility>
#include <vector>

// Turns the key records of several keyboards (struct input_event's type, code and value, per
// device) into the hotkey's KeyboardEvents: a modifier key (Shift, Control, Alt, Super, left or
// right) changes the flags (ModifiersChanged), any other key goes down, repeats (value 2, or a press of
// a key already down) and comes up; the flags are those of every modifier held on any keyboard.
// Keys are named by their position on a US layout, as the hotkey settings store them. A device
// that goes away, or whose events were dropped (SYN_DROPPED), lets go of everything it held.
// Any thread, one at a time.
class EvdevKeyTracker
{
public:
    EvdevKeyTracker();
    ~EvdevKeyTracker();
    EvdevKeyTracker(const EvdevKeyTracker&) = delete;
    EvdevKeyTracker& operator=(const EvdevKeyTracker&) = delete;

    std::vector<KeyboardEvent> feed(int device, quint16 type, quint16 code, qint32 value);
    std::vector<KeyboardEvent> forget(int device);

    quint64 modifiers() const;

private:
    struct KeyInfo
    {
        int keyCode = -1;
        quint64 modifierBit = 0;
    };
    KeyInfo infoFor(quint16 code) const;
    KeyboardEvent release(quint16 code);

    struct Keymap;
    std::unique_ptr<Keymap> m_keymap;
    std::set<std::pair<int, quint16>> m_down;
};
