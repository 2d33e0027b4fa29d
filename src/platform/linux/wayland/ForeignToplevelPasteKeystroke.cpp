/*
 * Decorates another PasteKeystroke: availability, posting and the settle time pass straight
 * through to it, while the focused window comes from the compositor's list of toplevels instead.
 */
#include "platform/linux/wayland/ForeignToplevelPasteKeystroke.h"

#include "platform/linux/wayland/ForeignToplevels.h"

ForeignToplevelPasteKeystroke::ForeignToplevelPasteKeystroke(std::shared_ptr<PasteKeystroke> keystroke,
                                                             std::shared_ptr<ForeignToplevels> toplevels,
                                                             QString ownAppId)
    : m_keystroke(std::move(keystroke)), m_toplevels(std::move(toplevels)), m_ownAppId(std::move(ownAppId))
{
}

bool ForeignToplevelPasteKeystroke::isAvailable() const
{
    return m_keystroke->isAvailable();
}

PasteTarget ForeignToplevelPasteKeystroke::focusedWindow() const
{
    // An empty ownAppId turns the filter off, so any activated window is returned, this
    // application's own included; otherwise a window whose app id matches gives the unknown
    // target.
    const PasteTarget target = m_toplevels->activated();
    if (!m_ownAppId.isEmpty() && target.windowClass == m_ownAppId)
        return {};
    return target;
}

void ForeignToplevelPasteKeystroke::post(const Request& request, std::function<void(Outcome)> done)
{
    m_keystroke->post(request, std::move(done));
}
