/*
 * Translates a key between its stored key code, its X keysym and its Qt key through one constant
 * table searched front to back, so where several rows share a value the earliest row answers.
 * Keysym lookups also accept alternative and upper-case keysyms by retrying with the table's own
 * keysym, and Qt lookups retry keypad keys as plain keys. The modifier helpers convert whole
 * modifier sets between Qt flags and the stored bits.
 */
#include "platform/KeyCodeTable.h"

#include <Qt>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace KeyCodeTable {
namespace {

// Plain key: not on the keypad and adding no modifier bit, so modifierBitForKeysym gives 0 for it,
// Caps Lock included.
constexpr Entry key(int keyCode, quint32 keysym, int qtKey)
{
    return Entry{keyCode, keysym, qtKey, false, 0};
}
// Keypad key; forQtKey matches it only when asked with keypad true, which keeps keypad 0 (code 82)
// apart from the top-row 0 (code 29).
constexpr Entry keypadKey(int keyCode, quint32 keysym, int qtKey)
{
    return Entry{keyCode, keysym, qtKey, true, 0};
}
// Modifier key with the stored bit it adds; left and right keys share a bit, e.g. codes 56 and 60
// both give ShiftModifier.
constexpr Entry modifierKey(int keyCode, quint32 keysym, int qtKey, quint64 bit)
{
    return Entry{keyCode, keysym, qtKey, false, bit};
}

// The codes follow the key positions of the ANSI keyboard, the keysyms and Qt keys what a US
// layout produces there without Shift.
constexpr auto kEntries = std::to_array<Entry>({
    key(0, XK_a, Qt::Key_A),
    key(1, XK_s, Qt::Key_S),
    key(2, XK_d, Qt::Key_D),
    key(3, XK_f, Qt::Key_F),
    key(4, XK_h, Qt::Key_H),
    key(5, XK_g, Qt::Key_G),
    key(6, XK_z, Qt::Key_Z),
    key(7, XK_x, Qt::Key_X),
    key(8, XK_c, Qt::Key_C),
    key(9, XK_v, Qt::Key_V),
    key(10, XK_section, Qt::Key_section),
    key(11, XK_b, Qt::Key_B),
    key(12, XK_q, Qt::Key_Q),
    key(13, XK_w, Qt::Key_W),
    key(14, XK_e, Qt::Key_E),
    key(15, XK_r, Qt::Key_R),
    key(16, XK_y, Qt::Key_Y),
    key(17, XK_t, Qt::Key_T),
    key(18, XK_1, Qt::Key_1),
    key(19, XK_2, Qt::Key_2),
    key(20, XK_3, Qt::Key_3),
    key(21, XK_4, Qt::Key_4),
    key(22, XK_6, Qt::Key_6),
    key(23, XK_5, Qt::Key_5),
    key(24, XK_equal, Qt::Key_Equal),
    key(25, XK_9, Qt::Key_9),
    key(26, XK_7, Qt::Key_7),
    key(27, XK_minus, Qt::Key_Minus),
    key(28, XK_8, Qt::Key_8),
    key(29, XK_0, Qt::Key_0),
    key(30, XK_bracketright, Qt::Key_BracketRight),
    key(31, XK_o, Qt::Key_O),
    key(32, XK_u, Qt::Key_U),
    key(33, XK_bracketleft, Qt::Key_BracketLeft),
    key(34, XK_i, Qt::Key_I),
    key(35, XK_p, Qt::Key_P),
    key(36, XK_Return, Qt::Key_Return),
    key(37, XK_l, Qt::Key_L),
    key(38, XK_j, Qt::Key_J),
    key(39, XK_apostrophe, Qt::Key_Apostrophe),
    key(40, XK_k, Qt::Key_K),
    key(41, XK_semicolon, Qt::Key_Semicolon),
    key(42, XK_backslash, Qt::Key_Backslash),
    key(43, XK_comma, Qt::Key_Comma),
    key(44, XK_slash, Qt::Key_Slash),
    key(45, XK_n, Qt::Key_N),
    key(46, XK_m, Qt::Key_M),
    key(47, XK_period, Qt::Key_Period),
    key(48, XK_Tab, Qt::Key_Tab),
    key(49, XK_space, Qt::Key_Space),
    key(50, XK_grave, Qt::Key_QuoteLeft),
    key(51, XK_BackSpace, Qt::Key_Backspace),
    key(KeyCodeTable::EscapeKeyCode, XK_Escape, Qt::Key_Escape),
    modifierKey(54, XK_Super_R, Qt::Key_Meta, CommandModifier),
    modifierKey(55, XK_Super_L, Qt::Key_Meta, CommandModifier),
    modifierKey(56, XK_Shift_L, Qt::Key_Shift, ShiftModifier),
    key(57, XK_Caps_Lock, Qt::Key_CapsLock),
    modifierKey(58, XK_Alt_L, Qt::Key_Alt, OptionModifier),
    modifierKey(59, XK_Control_L, Qt::Key_Control, ControlModifier),
    modifierKey(60, XK_Shift_R, Qt::Key_Shift, ShiftModifier),
    modifierKey(61, XK_Alt_R, Qt::Key_Alt, OptionModifier),
    modifierKey(62, XK_Control_R, Qt::Key_Control, ControlModifier),
    key(64, XK_F17, Qt::Key_F17),
    keypadKey(65, XK_KP_Decimal, Qt::Key_Period),
    keypadKey(67, XK_KP_Multiply, Qt::Key_Asterisk),
    keypadKey(69, XK_KP_Add, Qt::Key_Plus),
    keypadKey(71, XK_Num_Lock, Qt::Key_NumLock),
    key(72, XF86XK_AudioRaiseVolume, Qt::Key_VolumeUp),
    key(73, XF86XK_AudioLowerVolume, Qt::Key_VolumeDown),
    key(74, XF86XK_AudioMute, Qt::Key_VolumeMute),
    keypadKey(75, XK_KP_Divide, Qt::Key_Slash),
    keypadKey(76, XK_KP_Enter, Qt::Key_Enter),
    keypadKey(78, XK_KP_Subtract, Qt::Key_Minus),
    key(79, XK_F18, Qt::Key_F18),
    key(80, XK_F19, Qt::Key_F19),
    keypadKey(81, XK_KP_Equal, Qt::Key_Equal),
    keypadKey(82, XK_KP_0, Qt::Key_0),
    keypadKey(83, XK_KP_1, Qt::Key_1),
    keypadKey(84, XK_KP_2, Qt::Key_2),
    keypadKey(85, XK_KP_3, Qt::Key_3),
    keypadKey(86, XK_KP_4, Qt::Key_4),
    keypadKey(87, XK_KP_5, Qt::Key_5),
    keypadKey(88, XK_KP_6, Qt::Key_6),
    keypadKey(89, XK_KP_7, Qt::Key_7),
    key(90, XK_F20, Qt::Key_F20),
    keypadKey(91, XK_KP_8, Qt::Key_8),
    keypadKey(92, XK_KP_9, Qt::Key_9),
    key(96, XK_F5, Qt::Key_F5),
    key(97, XK_F6, Qt::Key_F6),
    key(98, XK_F7, Qt::Key_F7),
    key(99, XK_F3, Qt::Key_F3),
    key(100, XK_F8, Qt::Key_F8),
    key(101, XK_F9, Qt::Key_F9),
    key(103, XK_F11, Qt::Key_F11),
    key(105, XK_F13, Qt::Key_F13),
    key(106, XK_F16, Qt::Key_F16),
    key(107, XK_F14, Qt::Key_F14),
    key(109, XK_F10, Qt::Key_F10),
    key(111, XK_F12, Qt::Key_F12),
    key(113, XK_F15, Qt::Key_F15),
    key(114, XK_Help, Qt::Key_Help),
    key(115, XK_Home, Qt::Key_Home),
    key(116, XK_Prior, Qt::Key_PageUp),
    key(117, XK_Delete, Qt::Key_Delete),
    key(118, XK_F4, Qt::Key_F4),
    key(119, XK_End, Qt::Key_End),
    key(120, XK_F2, Qt::Key_F2),
    key(121, XK_Next, Qt::Key_PageDown),
    key(122, XK_F1, Qt::Key_F1),
    key(123, XK_Left, Qt::Key_Left),
    key(124, XK_Right, Qt::Key_Right),
    key(125, XK_Down, Qt::Key_Down),
    key(126, XK_Up, Qt::Key_Up),
});

} // namespace

// Linear search by stored code; a code with no row, such as 63, 66 or -1, gives nothing.
std::optional<Entry> forKeyCode(qint64 keyCode)
{
    for (const Entry& entry : kEntries)
        if (entry.keyCode == keyCode)
            return entry;
    return std::nullopt;
}

// Linear search first, then one retry with the keysym the table lists for the same key. Example:
// XK_Meta_L has no row, is retried as XK_Alt_L and yields code 58 with OptionModifier; XK_Q is
// retried as XK_q and yields code 12. Each retry names a keysym that has a row, so the recursion
// stops after one step.
std::optional<Entry> forKeysym(quint32 keysym)
{
    for (const Entry& entry : kEntries)
        if (entry.keysym == keysym)
            return entry;
    // Keysyms for the same positions that the table does not list as primary.
    switch (keysym) {
    case XK_Meta_L:
        return forKeysym(XK_Alt_L);
    case XK_Meta_R:
        return forKeysym(XK_Alt_R);
    case XK_ISO_Left_Tab:
        return forKeysym(XK_Tab);
    case XK_KP_Separator:
        return forKeysym(XK_KP_Decimal);
    case XK_Clear:
        return forKeysym(XK_Num_Lock);
    default:
        break;
    }
    // A keysym of a shifted or upper-case symbol names the same key.
    if (keysym >= XK_A && keysym <= XK_Z)
        return forKeysym(keysym - XK_A + XK_a);
    return std::nullopt;
}

// Matches the Qt key and the keypad flag together, first row wins: Qt::Key_Meta gives code 54
// (Super_R, listed before Super_L), and Qt::Key_Slash gives 44, or 75 with keypad true. A keypad
// key with no keypad row falls back to the plain row, so Key_Left with keypad true still gives 123
// instead of nothing.
std::optional<Entry> forQtKey(int qtKey, bool keypad)
{
    for (const Entry& entry : kEntries)
        if (entry.qtKey == qtKey && entry.keypad == keypad)
            return entry;
    if (keypad) // Qt marks some keys (arrows on the keypad with Num Lock off) as keypad keys
        return forQtKey(qtKey, false);
    return std::nullopt;
}

// Goes through forKeysym, so alternative keysyms count too: XK_Meta_R gives OptionModifier via
// XK_Alt_R. An unknown keysym or a plain key such as XK_Caps_Lock gives 0.
quint64 modifierBitForKeysym(quint32 keysym)
{
    const std::optional<Entry> entry = forKeysym(keysym);
    return entry ? entry->modifierBit : 0;
}

// Only Shift, Control, Alt and Meta carry over; other Qt flags, such as the keypad flag, are
// dropped. Example: Qt Shift plus Control gives 0x20000 | 0x40000 = 0x60000.
quint64 modifiersFromQt(int qtModifiers)
{
    quint64 bits = 0;
    if (qtModifiers & Qt::ShiftModifier)
        bits |= ShiftModifier;
    if (qtModifiers & Qt::ControlModifier)
        bits |= ControlModifier;
    if (qtModifiers & Qt::AltModifier)
        bits |= OptionModifier;
    if (qtModifiers & Qt::MetaModifier)
        bits |= CommandModifier;
    return bits;
}

// Inverse of modifiersFromQt for the four stored bits; any other bit is ignored, so 0x60000 turns
// back into Qt Shift plus Control.
int qtModifiersFromBits(quint64 modifiers)
{
    int qt = Qt::NoModifier;
    if (modifiers & ShiftModifier)
        qt |= Qt::ShiftModifier;
    if (modifiers & ControlModifier)
        qt |= Qt::ControlModifier;
    if (modifiers & OptionModifier)
        qt |= Qt::AltModifier;
    if (modifiers & CommandModifier)
        qt |= Qt::MetaModifier;
    return qt;
}

} // namespace KeyCodeTable
