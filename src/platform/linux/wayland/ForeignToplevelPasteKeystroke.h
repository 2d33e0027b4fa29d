#pragma once

#include "platform/PasteKeystroke.h"

#include <memory>

class ForeignToplevels;

// PasteKeystroke that knows the focused window on compositors that list their toplevels: the
// chord goes out through `keystroke` (the virtual keyboard, a portal), the focused window is the
// activated toplevel with its app id as window class. A window of this application itself (its
// app id is `ownAppId`) is no target: it is reported as unknown, as on X11.
class ForeignToplevelPasteKeystroke final : public PasteKeystroke
{
public:
    ForeignToplevelPasteKeystroke(std::shared_ptr<PasteKeystroke> keystroke,
                                  std::shared_ptr<ForeignToplevels> toplevels, QString ownAppId);

    bool isAvailable() const override;
    // One round trip to the compositor.
    PasteTarget focusedWindow() const override;
    void post(const Request& request, std::function<void(Outcome)> done) override;
    std::chrono::milliseconds clipboardSettleTime() const override
    {
        return m_keystroke->clipboardSettleTime();
    }

private:
    std::shared_ptr<PasteKeystroke> m_keystroke;
    std::shared_ptr<ForeignToplevels> m_toplevels;
    QString m_ownAppId;
};
