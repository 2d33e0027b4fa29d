#pragma once

#include <QtGlobal>

#include <optional>

// One table that translates between the three ways Quillo names a key:
//  - the virtual key code stored in the hotkey settings (the position-based codes of the ANSI
//    keyboard, e.g. Space 49, V 9, K 40, Escape 53),
//  - the X keysym the X11 layer grabs and receives,
//  - the Qt::Key a widget sees (the hotkey recorder).
// Pure data, any thread.
namespace KeyCodeTable {

// Modifier bits as the hotkey settings store them.
inline constexpr quint64 ShiftModifier = 0x20000;
inline constexpr quint64 ControlModifier = 0x40000;
inline constexpr quint64 OptionModifier = 0x80000;   // Alt
inline constexpr quint64 CommandModifier = 0x100000; // Super
inline constexpr quint64 AllModifiers = 0x1E0000;

// Keys the program itself names.
inline constexpr int EscapeKeyCode = 53;

struct Entry
{
    int keyCode;         // stored virtual key code
    quint32 keysym;      // X keysym (the unshifted symbol on a US layout)
    int qtKey;           // Qt::Key
    bool keypad;         // the key sits on the numeric keypad (Qt reports it with Qt::KeypadModifier)
    quint64 modifierBit; // for modifier keys: the bit they contribute; 0 otherwise
};

std::optional<Entry> forKeyCode(qint64 keyCode);
std::optional<Entry> forKeysym(quint32 keysym);
std::optional<Entry> forQtKey(int qtKey, bool keypad);

// The modifier bit a keysym contributes (Shift_L -> ShiftModifier, Alt_R -> OptionModifier,
// Super_L -> CommandModifier, ...), 0 for any other key.
quint64 modifierBitForKeysym(quint32 keysym);

// Qt::KeyboardModifiers (as int) <-> stored modifier bits. Qt's Meta is Super on X11.
quint64 modifiersFromQt(int qtModifiers);
int qtModifiersFromBits(quint64 modifiers);

} // namespace KeyCodeTable
