/*
 * Fakes for the window presence and push-to-talk hotkey that add a fixed tag to one shared
 * QStringList on every state-changing call, so a test can read the order of presence, activation
 * and hotkey steps. Both hold the list by reference, so it must outlive them; query methods write
 * nothing.
 */
#pragma once

#include "app/WindowPresence.h"
#include "dictation/PushToTalkHotkey.h"

#include <QStringList>

// Both fakes write into one journal so a test can check the order of the launch steps.
class FakeWindowPresence : public WindowPresence
{
public:
    explicit FakeWindowPresence(QStringList& journal) : m_journal(journal) {}

    Presence presence() const override { return m_presence; }
    void setPresence(Presence policy) override
    {
        m_presence = policy;
        // Every call is journaled, including one that repeats the current policy, because nothing
        // compares it with m_presence first.
        m_journal.append(policy == Presence::Taskbar ? QStringLiteral("presence:taskbar")
                                                     : QStringLiteral("presence:tray-only"));
    }
    void raiseWindows() override { m_journal.append(QStringLiteral("activate")); }

private:
    QStringList& m_journal;
    // Starts at Taskbar, so presence() answers Taskbar before any setPresence call.
    Presence m_presence = Presence::Taskbar;
};

class FakePushToTalkHotkey : public PushToTalkHotkey
{
public:
    explicit FakePushToTalkHotkey(QStringList& journal) : m_journal(journal) {}

    bool installSucceeds = true;
    QString route; // the desktop's shortcut in place of a hotkey of Quillo's own
    bool routeToggles = false;

    bool install() override
    {
        // The attempt is journaled before the answer, so a failing install still leaves
        // "hotkey:install".
        m_journal.append(QStringLiteral("hotkey:install"));
        return installSucceeds;
    }
    void uninstall() override { m_journal.append(QStringLiteral("hotkey:uninstall")); }
    void press() override
    {
        m_journal.append(QStringLiteral("hotkey:press"));
        m_pressed = true;
    }
    void release() override
    {
        m_journal.append(QStringLiteral("hotkey:release"));
        m_pressed = false;
    }
    bool isPressed() const override { return m_pressed; }
    QString desktopRoute() const override { return route; }
    bool desktopRouteToggles() const override { return routeToggles; }

private:
    QStringList& m_journal;
    bool m_pressed = false;
};
