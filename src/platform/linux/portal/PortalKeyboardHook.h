#pragma once

#include "platform/KeyboardHook.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class GlobalShortcutsPortal;

// KeyboardHook through the GlobalShortcuts portal: the desktop owns the key combination, and its
// press and release reach the handler as a key down and key up of the configured hotkey, so the
// hotkey's state table works as with a grab. The first watch() opens the portal session (with the
// combination as the preferred trigger); the desktop may bind another trigger, which the user
// changes in the desktop's own settings, so later calls change nothing.
//
// A release that never comes (a desktop that drops Deactivated, a session that ends) must not
// record forever: `releaseLimit` after a press without release, the hook reports the release
// itself, with a log line. Main thread.
class PortalKeyboardHook final : public QObject, public KeyboardHook
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultReleaseLimit = std::chrono::minutes(5);

    explicit PortalKeyboardHook(QDBusConnection bus,
                                std::chrono::milliseconds releaseLimit = defaultReleaseLimit);
    ~PortalKeyboardHook() override;

    void setHandler(Handler handler) override;
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;

    GlobalShortcutsPortal& portal() { return *m_portal; }

    // "CTRL+ALT+space" for the stored key code and modifier bits (the shortcuts specification's
    // trigger format); empty for a key code the table does not know.
    static QString triggerFor(qint64 keyCode, quint64 modifiers);

private:
    void deliver(bool down);

    std::unique_ptr<GlobalShortcutsPortal> m_portal;
    Handler m_handler;
    std::chrono::milliseconds m_releaseLimit;
    QTimer m_releaseTimer;
    qint64 m_keyCode = -1;
    quint64 m_modifiers = 0;
    bool m_started = false;
    bool m_active = false;
    bool m_down = false;
};
