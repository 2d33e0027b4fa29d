#pragma once

#include <QString>

// The global push-to-talk hotkey as the launch sequence installs and removes it.
// Main thread.
class PushToTalkHotkey
{
public:
    virtual ~PushToTalkHotkey() = default;

    // Starts watching the keyboard for the configured hotkey. Returns false (after logging why)
    // when no keyboard watching is possible at all.
    virtual bool install() = 0;

    // Stops watching and releases every grab.
    virtual void uninstall() = 0;

    // The hotkey pressed and released from outside (the command line, D-Bus): the same decisions
    // as for the keys themselves, installed or not. A press while pressed and a release while
    // released do nothing.
    virtual void press() = 0;
    virtual void release() = 0;
    virtual bool isPressed() const = 0;

    // Where Quillo has no hotkey of its own and the desktop's shortcut runs it instead, that
    // route ("Tastenkürzel des Desktops (quillo --toggle)"); empty otherwise. Known once installed.
    virtual QString desktopRoute() const { return {}; }
    // Whether that shortcut is pressed once to start and once to stop (`quillo --toggle`).
    virtual bool desktopRouteToggles() const { return false; }
};
