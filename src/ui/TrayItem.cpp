#include "ui/TrayItem.h"

#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "ui/Icons.h"
#include "ui/MenuBarIcon.h"
#include "ui/MenuBarView.h"
#include "ui/Theme.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

TrayItem::TrayItem(RecordingState* state, RecordingService* service, QObject* parent)
    : QObject(parent), m_state(state), m_service(service)
{
    m_menu = new QMenu;
    m_startStop = m_menu->addAction(QString());
    connect(m_startStop, &QAction::triggered, this, [this] { toggleRecordingLater(this, m_state, m_service); });
    // On desktops that only show the menu, opening it does what opening the panel does.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_service && m_state)
            m_service->setRecordingState(m_state);
        emit panelAppeared();
    });
    m_menu->addSeparator();
    QAction* history = m_menu->addAction(Icons::icon(QStringLiteral("clock.arrow.circlepath")), qtTrId("menu.history"));
    connect(history, &QAction::triggered, this, &TrayItem::historyRequested);
    QAction* settings = m_menu->addAction(Icons::icon(QStringLiteral("gear")), qtTrId("menu.settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &TrayItem::settingsRequested);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(Icons::icon(QStringLiteral("power")), qtTrId("menu.quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &TrayItem::quitRequested);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });

    if (m_state) {
        for (auto signal : {&RecordingState::isRecordingChanged, &RecordingState::isTranscribingChanged,
                            &RecordingState::durationChanged}) {
            connect(m_state, signal, this, [this] {
                updateIcon();
                updateMenu();
            });
        }
    }
    updateIcon();
    updateMenu();
}

TrayItem::~TrayItem()
{
    delete m_panel;
    delete m_menu;
}

void TrayItem::start()
{
    m_usesTray = QSystemTrayIcon::isSystemTrayAvailable();
    m_tray->show();
    if (!m_usesTray)
        showPanel();
}

void TrayItem::makePanel(bool asPopup)
{
    const Qt::WindowFlags flags = asPopup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window;
    if (m_panel) {
        if (m_panel->windowFlags() == flags)
            return;
        delete m_panel;
    }
    m_panel = new MenuBarView(m_state, m_service);
    m_panel->setWindowFlags(flags);
    m_panel->setWindowTitle(qtTrId("menu.windowTitle"));
    m_panel->setWindowIcon(MenuBarIcon::icon(false));
    connect(m_panel, &MenuBarView::historyRequested, this, [this] {
        if (m_panel->windowType() == Qt::Popup)
            m_panel->hide();
        emit historyRequested();
    });
    connect(m_panel, &MenuBarView::settingsRequested, this, [this] {
        if (m_panel->windowType() == Qt::Popup)
            m_panel->hide();
        emit settingsRequested();
    });
    connect(m_panel, &MenuBarView::quitRequested, this, &TrayItem::quitRequested);
    connect(m_panel, &MenuBarView::appeared, this, &TrayItem::panelAppeared);
}

void TrayItem::togglePanel()
{
    if (m_panel && m_panel->isVisible() && m_panel->windowType() == Qt::Popup) {
        m_panel->hide();
        return;
    }
    showPanel();
}

void TrayItem::showPanel()
{
    const bool asPopup = m_usesTray;
    makePanel(asPopup);
    m_panel->adjustSize();
    if (!asPopup) {
        m_panel->show();
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }

    // Beside the icon: below it when the tray is at the top of the screen, above it otherwise.
    const QRect icon = m_tray->geometry();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint());
    QPoint pos(anchor.x() - size.width() / 2, 0);
    const int gap = 4;
    if (anchor.y() < area.center().y())
        pos.setY((icon.isValid() ? icon.bottom() : anchor.y()) + gap);
    else
        pos.setY((icon.isValid() ? icon.top() : anchor.y()) - size.height() - gap);
    pos.setX(qBound(area.left() + gap, pos.x(), area.right() - size.width() - gap));
    pos.setY(qBound(area.top() + gap, pos.y(), area.bottom() - size.height() - gap));
    m_panel->move(pos);
    m_panel->show();
    m_panel->activateWindow();
}

void TrayItem::updateIcon()
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    const double duration = m_state ? m_state->duration() : 0.0;
    // The icon only changes with the recording flag; the duration goes to the tooltip.
    const bool iconChanged = m_tray->property("quilloRecording") != QVariant(recording) || m_tray->icon().isNull();
    if (iconChanged) {
        m_tray->setIcon(MenuBarIcon::icon(recording));
        m_tray->setProperty("quilloRecording", recording);
    }
    m_tray->setToolTip(MenuBarIcon::toolTip(recording, transcribing, duration));
}

void TrayItem::updateMenu()
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    m_startStop->setText(qtTrId(recording ? "menu.stop" : "menu.startRecording"));
    m_startStop->setIcon(recording ? Icons::icon(QStringLiteral("stop.fill"), Theme::red())
                                   : Icons::icon(QStringLiteral("mic.fill")));
    m_startStop->setEnabled(!transcribing);
}
