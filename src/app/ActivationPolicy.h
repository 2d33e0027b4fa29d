#pragma once

// How the application presents itself on the desktop. Regular: its windows are ordinary taskbar
// windows (the first run, while onboarding shows). Accessory: it lives only in the system tray.
// Main thread.
class ActivationPolicy
{
public:
    enum class Policy
    {
        Regular,
        Accessory
    };

    virtual ~ActivationPolicy() = default;

    virtual Policy activationPolicy() const = 0;
    virtual void setActivationPolicy(Policy policy) = 0;

    // Brings the application's windows to the front, ahead of other applications; a window that
    // is not shown yet comes to the front when it is.
    virtual void activateIgnoringOtherApps() = 0;
};
