#pragma once

// The global push-to-talk hotkey as the application delegate installs and removes it.
// Main thread.
class HotkeyTap
{
public:
    virtual ~HotkeyTap() = default;

    // Starts watching the keyboard for the configured hotkey. Returns false (after logging why)
    // when no keyboard watching is possible at all.
    virtual bool install() = 0;

    // Stops watching and releases every grab.
    virtual void uninstall() = 0;
};
