#pragma once

#include <QString>

// Whether this account may read the keyboards under /dev/input, for the opt-in push-to-talk that
// reads key events directly (every key typed on the machine, which is why it is off unless the
// user turns it on), and the setting that turns it on.
struct InputDeviceAccess
{
    enum class State
    {
        Allowed,      // at least one event device can be opened
        NoDevices,    // no /dev/input/event* at all (a container, a remote session)
        NotPermitted, // the devices exist, but this account may open none of them
        Unsupported   // this platform has no such devices
    };

    State state = State::Unsupported;
    // The group owning the devices ("input"), named where the account is not in it.
    QString group;

    static inline const QString settingsKey = QStringLiteral("advanced.inputDeviceHotkey");
    // Off unless the user turned it on. Read at start; a change takes effect at the next start.
    static bool isEnabled();
    static void setEnabled(bool enabled);
};
