/*
 * Keeps the desktop's activation policy and brings the application's windows to the front.
 * setActivationPolicy signals only on a real change. activateIgnoringOtherApps raises every
 * visible non-popup top-level window. When there is none, it installs an application-wide event
 * filter that activates the first such window shown and then removes itself.
 */
#include "app/DesktopActivationPolicy.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

DesktopActivationPolicy::DesktopActivationPolicy(QObject* parent) : QObject(parent) {}

void DesktopActivationPolicy::setActivationPolicy(Policy policy)
{
    // An unchanged policy returns here, so windows following activationPolicyChanged react only to
    // real changes.
    if (policy == m_policy)
        return;
    m_policy = policy;
    emit activationPolicyChanged();
}

void DesktopActivationPolicy::activateIgnoringOtherApps()
{
    bool activated = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup)
            continue;
        window->raise();
        window->activateWindow();
        activated = true;
    }
    // At launch the welcome window may not be shown yet: bring it forward once it is.
    if (!activated && !m_activationPending) {
        m_activationPending = true;
        qApp->installEventFilter(this);
    }
}

bool DesktopActivationPolicy::eventFilter(QObject* watched, QEvent* event)
{
    if (m_activationPending && event->type() == QEvent::Show) {
        auto* window = qobject_cast<QWidget*>(watched);
        // Child widgets' Show events are ignored; only a real window ends the wait.
        if (window && window->isWindow() && window->windowType() != Qt::Popup) {
            // The filter is removed before activating, so only the first qualifying window is
            // brought forward.
            m_activationPending = false;
            qApp->removeEventFilter(this);
            window->raise();
            window->activateWindow();
        }
    }
    // The event is never consumed: the Show proceeds normally.
    return QObject::eventFilter(watched, event);
}
