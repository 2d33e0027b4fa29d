#pragma once

#include <QString>

// Whether this account may read the keyboards under /dev/input, for the opt-in push-to-talk that
// reads key events directly (every key typed on the machine, which is why it is off unless the
// user turns it on). The setting that turns it on is SettingsKeys::inputDeviceHotkey, read at
// start; a change takes effect at the next start.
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
};
