#pragma once

#include "platform/PasteKeystroke.h"

#include <memory>

class VirtualKeyboard;

// PasteKeystroke on wlroots compositors: Ctrl+V through Quillo's virtual keyboard. The chord
// carries exactly Control: the virtual keyboard is a device of its own, whose modifier state
// holds only what it sends, so modifiers the user still holds on the real keyboard (a Wayland
// client cannot see them) do not reach the focused window with it, and nothing needs waiting for.
class VirtualKeyboardPasteKeystroke final : public PasteKeystroke
{
public:
    explicit VirtualKeyboardPasteKeystroke(std::shared_ptr<VirtualKeyboard> keyboard);

    bool isAvailable() const override;
    void post(std::function<void(bool posted)> posted) override;

private:
    std::shared_ptr<VirtualKeyboard> m_keyboard;
};
