#pragma once

#include "platform/LaunchAtLogin.h"

// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/quillo.desktop
// (~/.config/autostart without XDG_CONFIG_HOME). The entry starts the executable that is running
// now: by name (`Exec=quillo`) when it is the `quillo` the search path finds, as an installed one
// is, by its path otherwise. An entry that exists but is hidden or disabled for GNOME counts as off.
class XdgAutostart final : public LaunchAtLogin
{
public:
    // `executable` defaults to the running program.
    explicit XdgAutostart(QString executable = QString());

    bool isEnabled() const override;
    std::optional<QString> enable() override;
    std::optional<QString> disable() override;

    static QString entryPath();

private:
    QString m_executable;
};
