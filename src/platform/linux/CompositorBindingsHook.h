#pragma once

#include "platform/KeyboardHook.h"

// Push-to-talk on a compositor without a shortcut portal: the user's bindings in the compositor's
// configuration run `quillo --press` and `quillo --release`, which reach the hotkey over the
// session bus. There is no key to watch here.
class CompositorBindingsHook final : public KeyboardHook
{
public:
    void setHandler(Handler) override {}
    WatchResult watch(qint64, quint64) override
    {
        WatchResult result;
        result.problem = QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)");
        result.deliveredByDesktop = true;
        return result;
    }
    void stop() override {}
    bool grabCancelKey(bool grabbed) override { return !grabbed; }
    QString cancelKeyUnavailable() const override
    {
        return QStringLiteral("der Compositor nimmt Escape nur über eine eigene Tastenkürzel-Zeile "
                              "(quillo --cancel)");
    }
};
