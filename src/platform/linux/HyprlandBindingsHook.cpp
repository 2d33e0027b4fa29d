/*
 * Binds Escape through hyprctl only while a recording runs; push-to-talk itself comes from the
 * user's own Hyprland bindings, so watch installs nothing. grabCancelKey keeps the bound state, so
 * a repeated call starts no process, and stop and the destructor unbind.
 */
#include "platform/linux/HyprlandBindingsHook.h"

#include "platform/linux/CompositorBindingsHook.h"

#include <QProcess>

HyprlandBindingsHook::HyprlandBindingsHook(QString program) : m_program(std::move(program)) {}

HyprlandBindingsHook::~HyprlandBindingsHook()
{
    stop();
}

KeyboardHook::WatchResult HyprlandBindingsHook::watch(qint64, quint64)
{
    return CompositorBindingsHook::deliveredByBindings(false);
}

void HyprlandBindingsHook::stop()
{
    grabCancelKey(false);
}

QStringList HyprlandBindingsHook::cancelArguments(bool grabbed) const
{
    // Hyprland reads a comma as the end of an argument; a path with one cannot be bound.
    if (grabbed)
        return {QStringLiteral("keyword"), QStringLiteral("bind"),
                QStringLiteral(",Escape,exec,\"%1\" --cancel").arg(m_program)};
    return {QStringLiteral("keyword"), QStringLiteral("unbind"), QStringLiteral(",Escape")};
}

bool HyprlandBindingsHook::grabCancelKey(bool grabbed)
{
    if (grabbed == m_cancelKeyBound)
        return true;
    // Refused before the state changes, because cancelArguments cannot express such a path.
    if (grabbed && m_program.contains(QLatin1Char(',')))
        return false;
    m_cancelKeyBound = grabbed;
    // The flag takes the new state before hyprctl starts; an unbind reports true even when hyprctl
    // does not start.
    return QProcess::startDetached(QStringLiteral("hyprctl"), cancelArguments(grabbed)) || !grabbed;
}
