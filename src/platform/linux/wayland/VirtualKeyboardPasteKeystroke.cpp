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

void VirtualKeyboardPasteKeystroke::post(std::function<void(bool)> posted)
{
    const bool sent = m_keyboard && m_keyboard->sendChord(VirtualKeyboard::Control, XKB_KEY_v);
    if (posted)
        posted(sent);
}
