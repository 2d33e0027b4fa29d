#pragma once

#include <QString>

#include <functional>

// Short messages to the user through the desktop's notification service, for what happens while
// no Quillo window is open: a hotkey another program owns, a text that was not pasted. Main
// thread; returns at once. A desktop without a notification service shows nothing; that is
// logged, never raised.
class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;

    // Shows `summary` with `body`. A later message with the same non-empty `tag` replaces the
    // earlier one instead of stacking up beside it.
    virtual void notify(const QString& tag, const QString& summary, const QString& body) = 0;

    // As notify(); `unshown` runs on the main thread when the desktop showed nothing (no
    // notification service answered), so that the caller can say it another way. By default the
    // message counts as shown.
    virtual void notifyWithFallback(const QString& tag, const QString& summary, const QString& body,
                                    std::function<void()> unshown)
    {
        Q_UNUSED(unshown);
        notify(tag, summary, body);
    }
};
