#pragma once

#include "platform/KeyboardHook.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class GlobalShortcutsPortal;

// KeyboardHook through the GlobalShortcuts portal: the desktop owns the key combination, and its
// press and release reach the handler as a key down and key up of the configured hotkey, so the
// hotkey's state table works as with a grab. The first watch() opens the portal session (with the
// combination as the preferred trigger); the desktop may bind another trigger, which the user
// changes in the desktop's own settings, so later calls change nothing.
//
// Every Activated is a key down and every Deactivated a key up, unfiltered: a desktop that drops a
// Deactivated still starts the next dictation with its next Activated, and the hotkey's latch
// (with its limit for a release that never comes) sorts out doubles. Main thread.
class PortalKeyboardHook final : public QObject, public KeyboardHook
{
    Q_OBJECT

public:
    explicit PortalKeyboardHook(QDBusConnection bus);
    ~PortalKeyboardHook() override;

    void setHandler(Handler handler) override;
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;
    // The portal binds shortcuts for the whole session only; Escape is never taken.
    bool grabCancelKey(bool grabbed) override { return !grabbed; }
    QString cancelKeyUnavailable() const override
    {
        return QStringLiteral("das Tastenkürzel-Portal vergibt Escape nicht für die Dauer einer Aufnahme");
    }

    GlobalShortcutsPortal& portal() { return *m_portal; }

    // "CTRL+ALT+space" for the stored key code and modifier bits (the shortcuts specification's
    // trigger format); empty for a key code the table does not know.
    static QString triggerFor(qint64 keyCode, quint64 modifiers);

private:
    void deliver(bool down);

    std::unique_ptr<GlobalShortcutsPortal> m_portal;
    Handler m_handler;
    qint64 m_keyCode = -1;
    quint64 m_modifiers = 0;
    bool m_started = false;
    bool m_active = false;
};
