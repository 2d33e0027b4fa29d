/*
 * Holds whether windows appear in the taskbar, and brings windows forward. setPresence emits
 * presenceChanged only when the value differs. raiseWindows raises and activates each visible
 * non-popup top-level window. If none qualifies, an event filter on the application waits for the
 * first such window's Show, activates it once and uninstalls itself.
 */
#include "app/DesktopWindowPresence.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

DesktopWindowPresence::DesktopWindowPresence(QObject* parent) : QObject(parent) {}

void DesktopWindowPresence::setPresence(Presence policy)
{
    // The same presence returns early, with no signal.
    if (policy == m_presence)
        return;
    m_presence = policy;
    emit presenceChanged();
}

void DesktopWindowPresence::raiseWindows()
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

bool DesktopWindowPresence::eventFilter(QObject* watched, QEvent* event)
{
    if (m_activationPending && event->type() == QEvent::Show) {
        auto* window = qobject_cast<QWidget*>(watched);
        // isWindow excludes child widgets, and popups such as menus are passed over.
        if (window && window->isWindow() && window->windowType() != Qt::Popup) {
            // The flag is cleared and the filter removed before activating, so at most one window
            // is activated per wait.
            m_activationPending = false;
            qApp->removeEventFilter(this);
            window->raise();
            window->activateWindow();
        }
    }
    // Returning the base result never swallows the Show.
    return QObject::eventFilter(watched, event);
}
