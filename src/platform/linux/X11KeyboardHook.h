#pragma once

#include "platform/KeyboardHook.h"

#include <array>
#include <bitset>
#include <memory>
#include <vector>

class X11Connection;
union _XEvent;

// KeyboardHook on X11: a passive key grab on the root window (with the Caps Lock and Num Lock
// variants, and every combination of the modifiers the hotkey does not name, so extra modifiers
// still match); when another client owns the combination, XInput2 raw key events (observe only).
class X11KeyboardHook final : public KeyboardHook
{
public:
    explicit X11KeyboardHook(std::shared_ptr<X11Connection> connection);
    ~X11KeyboardHook() override;

    void setHandler(Handler handler) override;
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;
    bool grabCancelKey(bool grabbed) override;

private:
    void onEvent(_XEvent& event);
    void onCoreKey(_XEvent& event);
    void onRawKey(_XEvent& event);
    void deliver(int xKeycode, bool press, quint64 flagsBefore);

    void readKeyboardMapping();
    // The X keycode of the hotkey's key in the current keyboard mapping, 0 where it has none.
    int hotkeyKeycode() const;
    // Whether the grab taken still matches the keyboard mapping (key and modifier masks).
    bool grabMatchesMapping() const;
    unsigned xMaskFor(quint64 modifiers) const;
    quint64 flagsFromState(unsigned state) const;
    quint64 flagsFromKeysDown() const;
    void releaseGrab();
    void releaseCancelGrab();
    // Every combination of the modifiers not in `base`, each with the lock variants.
    std::vector<unsigned> masksWithExtras(unsigned base) const;
    bool startObserving(QString* problem);
    void stopObserving();

    std::shared_ptr<X11Connection> m_connection;
    Handler m_handler;
    Mode m_mode = Mode::Inactive;
    qint64 m_keyCode = -1;
    quint64 m_modifiers = 0;

    int m_grabbedKeycode = 0;
    std::vector<unsigned> m_grabbedMasks;
    std::array<unsigned, 3> m_grabbedWithMasks{}; // Alt, Super and Num Lock masks when grabbed
    int m_xiOpcode = -1;
    int m_cancelKeycode = 0; // grabbed Escape, 0 while not grabbed
    std::vector<unsigned> m_cancelMasks;

    unsigned m_altMask = 0;
    unsigned m_superMask = 0;
    unsigned m_numLockMask = 0;
    std::array<int, 256> m_keyCodeOf{};         // X keycode -> stored key code (-1 unknown)
    std::array<quint64, 256> m_modifierBitOf{}; // X keycode -> modifier bit it contributes
    std::bitset<256> m_down;                    // keys held, as far as this hook has seen
};
