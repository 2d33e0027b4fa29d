#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class UsKeymap;
class WaylandConnection;
struct zwp_virtual_keyboard_v1;

// A keyboard of Quillo's own on the compositor's seat, through the virtual-keyboard protocol
// (wlroots compositors). It uploads a US keymap of its own when created, so the keys it sends
// mean the same whatever layout the user has. Main thread.
class VirtualKeyboard
{
public:
    enum Modifier : unsigned
    {
        Control = 1u << 0,
        Shift = 1u << 1,
    };

    // Null with `error` set when the compositor offers no virtual keyboard or the keymap cannot
    // be built.
    static std::unique_ptr<VirtualKeyboard> create(std::shared_ptr<WaylandConnection> connection,
                                                   QString* error);
    ~VirtualKeyboard();

    // Presses and releases `keysym` (an xkb keysym in the keymap's first level) with exactly
    // `modifiers` held: the keyboard's modifier state is set to these alone for the chord and
    // cleared after it. Keys the user holds on a real keyboard belong to that device's state and
    // do not mix in. False when a key is not in the keymap or the connection is gone.
    bool sendChord(unsigned modifiers, uint32_t keysym);

private:
    struct KeyboardDeleter
    {
        void operator()(zwp_virtual_keyboard_v1* keyboard) const;
    };
    VirtualKeyboard(std::shared_ptr<WaylandConnection> connection,
                    std::unique_ptr<zwp_virtual_keyboard_v1, KeyboardDeleter> keyboard,
                    std::unique_ptr<UsKeymap> keymap);
    void key(uint32_t evdevCode, bool pressed);

    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<zwp_virtual_keyboard_v1, KeyboardDeleter> m_keyboard;
    std::unique_ptr<UsKeymap> m_keymap;
};
