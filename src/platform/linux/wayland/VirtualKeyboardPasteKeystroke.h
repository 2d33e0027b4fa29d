#pragma once

#include "platform/PasteKeystroke.h"

#include <memory>

class VirtualKeyboard;

// PasteKeystroke on wlroots compositors: the chord through Quillo's virtual keyboard. It carries
// exactly its own modifiers: the virtual keyboard is a device of its own, whose modifier state
// holds only what it sends, so modifiers the user still holds on the real keyboard (a Wayland
// client cannot see them) do not reach the focused window with it, and nothing needs waiting for.
// Neither the focused window nor other programs' menus can be seen from here: the target stays
// unknown (so the chord is Ctrl+V unless the caller knows better) and nothing is waited for.
class VirtualKeyboardPasteKeystroke final : public PasteKeystroke
{
public:
    explicit VirtualKeyboardPasteKeystroke(std::shared_ptr<VirtualKeyboard> keyboard);

    bool isAvailable() const override;
    void post(const Request& request, std::function<void(Outcome)> done) override;

private:
    std::shared_ptr<VirtualKeyboard> m_keyboard;
};
