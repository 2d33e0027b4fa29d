#pragma once

#include "platform/KeyboardHook.h"

// Push-to-talk on a compositor without a shortcut portal: the user's bindings in the compositor's
// configuration run `quillo --press` and `quillo --release` (Sway, Hyprland), or a desktop's
// custom shortcut, which fires on the press only, runs `quillo --toggle` (GNOME before 48 and the
// others); both reach the hotkey over the session bus. There is no key to watch here.
class CompositorBindingsHook final : public KeyboardHook
{
public:
    explicit CompositorBindingsHook(bool toggles) : m_toggles(toggles) {}

    // The route as the log names it.
    static QString route(bool toggles)
    {
        return toggles ? QStringLiteral("Tastenkürzel des Desktops (quillo --toggle)")
                       : QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)");
    }

    // What watching amounts to where the compositor's bindings deliver the keys.
    static WatchResult deliveredByBindings(bool toggles)
    {
        WatchResult result;
        result.problem = route(toggles);
        result.deliveredByDesktop = true;
        result.toggles = toggles;
        return result;
    }

    void setHandler(Handler) override {}
    WatchResult watch(qint64, quint64) override { return deliveredByBindings(m_toggles); }
    void stop() override {}
    bool grabCancelKey(bool grabbed) override { return !grabbed; }
    QString cancelKeyUnavailable() const override
    {
        return QStringLiteral("der Compositor nimmt Escape nur über eine eigene Tastenkürzel-Zeile "
                              "(quillo --cancel)");
    }

private:
    bool m_toggles;
};
