/*
 * Names the session's desktop from XDG_CURRENT_DESKTOP, falling back to the variables Sway and
 * Hyprland set for their clients, and tests such names by substring.
 */
#include "platform/SessionDesktop.h"

QString SessionDesktop::name()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (!desktop.isEmpty())
        return desktop;
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK"))
        return QStringLiteral("sway");
    if (!qEnvironmentVariableIsEmpty("HYPRLAND_INSTANCE_SIGNATURE"))
        return QStringLiteral("Hyprland");
    // Still empty here: no desktop could be named.
    return desktop;
}

QStringList SessionDesktop::components(const QString& desktop)
{
    return desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool SessionDesktop::bindsRelease(const QString& desktop)
{
    // Substring match ignoring case: "sway:wlroots" counts, as does any name containing either
    // word.
    return desktop.contains(QStringLiteral("sway"), Qt::CaseInsensitive) ||
           desktop.contains(QStringLiteral("Hyprland"), Qt::CaseInsensitive);
}
