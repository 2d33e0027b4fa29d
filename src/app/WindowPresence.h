#pragma once

// How the application presents itself on the desktop. Taskbar: its windows are ordinary taskbar
// windows (the first run, while onboarding shows). TrayOnly: it lives only in the system tray.
// Main thread.
class WindowPresence
{
public:
    enum class Presence
    {
        Taskbar,
        TrayOnly
    };

    virtual ~WindowPresence() = default;

    virtual Presence presence() const = 0;
    virtual void setPresence(Presence policy) = 0;

    // Brings the application's windows to the front, ahead of other applications; a window that
    // is not shown yet comes to the front when it is.
    virtual void raiseWindows() = 0;
};
