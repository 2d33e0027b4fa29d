#pragma once

#include "platform/KeyboardHook.h"

#include <QString>

// Push-to-talk through the user's Hyprland bindings (`quillo --press`/`--release`), plus Escape
// for the duration of a recording: `hyprctl keyword bind` adds a binding that runs this program
// with --cancel when the recording starts, `hyprctl keyword unbind` takes it away at its end.
// hyprctl runs detached; a failure leaves Escape as it was. Main thread.
class HyprlandBindingsHook final : public KeyboardHook
{
public:
    // `program`: the path of the running quillo, which the binding runs.
    explicit HyprlandBindingsHook(QString program);
    ~HyprlandBindingsHook() override;

    void setHandler(Handler) override {}
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;
    bool grabCancelKey(bool grabbed) override;

    // The hyprctl arguments that bind (or unbind) Escape.
    QStringList cancelArguments(bool grabbed) const;

private:
    QString m_program;
    bool m_cancelKeyBound = false;
};
