/*
 * Maps a paste chord to modifier bits and a keysym, sends it through the shared virtual keyboard
 * and reports Posted or Unavailable to the callback.
 */
#include "platform/linux/wayland/VirtualKeyboardPasteKeystroke.h"

#include "platform/linux/wayland/VirtualKeyboard.h"

#include <xkbcommon/xkbcommon-keysyms.h>

VirtualKeyboardPasteKeystroke::VirtualKeyboardPasteKeystroke(std::shared_ptr<VirtualKeyboard> keyboard)
    : m_keyboard(std::move(keyboard))
{
}

bool VirtualKeyboardPasteKeystroke::isAvailable() const
{
    return m_keyboard != nullptr;
}

void VirtualKeyboardPasteKeystroke::post(const Request& request, std::function<void(Outcome)> done)
{
    unsigned modifiers = 0;
    // Ctrl+V and Ctrl+Shift+V both keep v; only Shift+Insert changes the key.
    uint32_t keysym = XKB_KEY_v;
    switch (request.chord) {
    case PasteChord::CtrlV:
        modifiers = VirtualKeyboard::Control;
        break;
    case PasteChord::CtrlShiftV:
        modifiers = VirtualKeyboard::Control | VirtualKeyboard::Shift;
        break;
    case PasteChord::ShiftInsert:
        modifiers = VirtualKeyboard::Shift;
        keysym = XKB_KEY_Insert;
        break;
    }
    // A missing keyboard and a failed chord both report Unavailable; done runs before post()
    // returns.
    const bool sent = m_keyboard && m_keyboard->sendChord(modifiers, keysym);
    if (done)
        done(sent ? Outcome::Posted : Outcome::Unavailable);
}
