/*
 * Keeps the history view in a top-level window whose place and size persist. The constructor
 * restores the saved geometry or falls back to a centred default. Moves and resizes schedule a
 * delayed save, and hiding saves at once. openHistoryWindow reuses a window whose title matches
 * before creating a new, parentless one.
 */
#include "ui/HistoryWindow.h"

#include "history/TranscriptionHistory.h"
#include "settings/Setting.h"
#include "ui/HistoryWindowView.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

HistoryWindow::HistoryWindow(TranscriptionHistory* history, Setting<QByteArray>* geometry, QWidget* parent)
    : QWidget(parent, Qt::Window), m_view(new HistoryWindowView(history, this)), m_geometry(geometry)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(qtTrId("history.title"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    // Each move or resize event restarts the 400 ms single-shot timer, so a drag writes once, 400
    // ms after its last event.
    m_saveTimer->setInterval(400);
    connect(m_saveTimer, &QTimer::timeout, this, &HistoryWindow::saveGeometryNow);

    const QByteArray saved = m_geometry ? m_geometry->value() : QByteArray();
    // Saved geometry that is empty or that restoreGeometry rejects gets the default size, centred
    // in the primary screen's available area.
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        resize(500, 400);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // Until this point saveGeometryLater ignores events, so restoring or placing the window
    // schedules no save.
    m_restoring = false;
}

void HistoryWindow::saveGeometryLater()
{
    if (!m_restoring && isVisible())
        m_saveTimer->start();
}

void HistoryWindow::saveGeometryNow()
{
    m_saveTimer->stop();
    if (m_geometry)
        m_geometry->set(saveGeometry());
}

void HistoryWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveGeometryLater();
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    saveGeometryLater();
}

void HistoryWindow::hideEvent(QHideEvent* event)
{
    // Saving before the hide keeps the latest geometry even while a delayed save is pending;
    // saveGeometryNow stops that timer.
    saveGeometryNow();
    QWidget::hideEvent(event);
}

HistoryWindow* openHistoryWindow(TranscriptionHistory& history, Setting<QByteArray>* geometry)
{
    const QString title = qtTrId("history.title");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == title) {
            if (auto* existing = qobject_cast<HistoryWindow*>(window)) {
                existing->show();
                // Clears only the minimized flag, so a maximized window stays maximized.
                existing->setWindowState(existing->windowState() & ~Qt::WindowMinimized);
                existing->raise();
                existing->activateWindow();
                return existing;
            }
        }
    }
    auto* window = new HistoryWindow(&history, geometry);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
