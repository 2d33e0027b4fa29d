#pragma once

#include <QString>

#include <optional>

// Starting Quillo when the user logs in. Main thread; errors are returned, never shown.
class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin() = default;

    virtual bool isEnabled() const = 0;

    // Return nothing on success, otherwise a description of what failed.
    virtual std::optional<QString> enable() = 0;
    virtual std::optional<QString> disable() = 0;
};
