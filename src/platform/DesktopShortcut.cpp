/*
 * Holds the push-to-talk route and the portal's binding state, and emits changed only when one of
 * them actually changes.
 */
#include "platform/DesktopShortcut.h"

DesktopShortcut::DesktopShortcut(QObject* parent) : QObject(parent) {}

void DesktopShortcut::configure() const
{
    if (m_configure)
        m_configure();
}

void DesktopShortcut::setRoute(Route route)
{
    if (m_route == route)
        return;
    // A new route starts unbound and not failed, with no trigger.
    m_route = route;
    m_bound = false;
    m_failed = false;
    m_trigger.clear();
    emit changed();
}

void DesktopShortcut::setBound(const QString& trigger)
{
    if (m_bound && !m_failed && m_trigger == trigger)
        return;
    m_bound = true;
    m_failed = false;
    m_trigger = trigger;
    emit changed();
}

void DesktopShortcut::setFailed()
{
    if (m_failed && !m_bound)
        return;
    m_bound = false;
    m_failed = true;
    m_trigger.clear();
    emit changed();
}

void DesktopShortcut::setConfigure(std::function<void()> configure)
{
    const bool could = canConfigure();
    m_configure = std::move(configure);
    // Emits only when the dialog appears or disappears, not when one function replaces another.
    if (could != canConfigure())
        emit changed();
}
