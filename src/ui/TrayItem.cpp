#include "ui/TrayItem.h"

#include "dictation/DictationCommands.h"
#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "platform/DesktopProbe.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/TrayIconImage.h"
#include "ui/TrayPanel.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>

TrayItem::TrayItem(RecordingState* state, DictationCommands* commands, QObject* parent)
    : QObject(parent), m_state(state), m_commands(commands)
{
    m_menu = new QMenu;
    m_startStop = m_menu->addAction(QString());
    connect(m_startStop, &QAction::triggered, this, [this] { toggleRecordingLater(this, m_commands); });
    m_cancel = m_menu->addAction(Icons::icon(QStringLiteral("xmark")), qtTrId("menu.cancel"));
    connect(m_cancel, &QAction::triggered, this, [this] {
        if (m_commands)
            m_commands->cancel();
    });
    m_pasteLast = m_menu->addAction(Icons::icon(QStringLiteral("doc.on.doc")), qtTrId("menu.pasteLast"));
    m_pasteLast->setObjectName(QStringLiteral("pasteLast"));
    connect(m_pasteLast, &QAction::triggered, this, [this] {
        // After the menu has gone, so that the paste reaches the window it came back to.
        QTimer::singleShot(0, this, [commands = m_commands] {
            if (commands)
                commands->pasteLast();
        });
    });
    // On desktops that only show the menu, opening it does what opening the panel does.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_commands && m_state)
            m_commands->recording().setRecordingState(m_state);
        emit panelAppeared();
    });
    m_menu->addSeparator();
    QAction* history =
        m_menu->addAction(Icons::icon(QStringLiteral("clock.arrow.circlepath")), qtTrId("menu.history"));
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
                            &RecordingState::isStartingChanged, &RecordingState::durationChanged}) {
            connect(m_state, signal, this, [this] {
                updateIcon();
                updateMenu();
            });
        }
    }
    updateIcon();
    updateMenu();
    // A light or dark theme chosen while running recolours the idle glyph; the panel is placed
    // again whenever its content changes its size.
    qApp->installEventFilter(this);
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateIcon(true);
    if (watched == m_panel && event->type() == QEvent::Resize && m_panel->isVisible() &&
        m_panel->windowType() == Qt::Popup)
        placePanel();
    return QObject::eventFilter(watched, event);
}

TrayItem::~TrayItem()
{
    delete m_panel;
    delete m_menu;
}

void TrayItem::setDesktopProbe(std::shared_ptr<const DesktopProbe> probe)
{
    m_probe = std::move(probe);
    updateIcon();
}

void TrayItem::start(bool showWindow)
{
    m_usesTray = QSystemTrayIcon::isSystemTrayAvailable();
    m_tray->show();
    if (!m_usesTray && showWindow)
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
    m_panel = new TrayPanel(m_state, m_commands);
    m_panel->setWindowFlags(flags);
    m_panel->setWindowTitle(qtTrId("menu.windowTitle"));
    m_panel->setWindowIcon(TrayIconImage::icon(false));
    connect(m_panel, &TrayPanel::historyRequested, this, [this] {
        if (m_panel->windowType() == Qt::Popup)
            m_panel->hide();
        emit historyRequested();
    });
    connect(m_panel, &TrayPanel::settingsRequested, this, [this] {
        if (m_panel->windowType() == Qt::Popup)
            m_panel->hide();
        emit settingsRequested();
    });
    connect(m_panel, &TrayPanel::quitRequested, this, &TrayItem::quitRequested);
    // Start, stop and cancel close the popup first: it holds the keyboard while open, and the
    // text of a dictation belongs to the window the user was working in, never to the panel.
    connect(m_panel, &TrayPanel::recordingActionTaken, this, [this] {
        if (m_panel->windowType() == Qt::Popup)
            m_panel->hide();
    });
    connect(m_panel, &TrayPanel::appeared, this, &TrayItem::panelAppeared);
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

    placePanel();
    m_panel->show();
    m_panel->activateWindow();
    // The real size is known once the panel is laid out on its screen.
    placePanel();
}

QRect TrayItem::panelGeometry(const QRect& icon, const QPoint& cursor, const QRect& area, const QSize& size)
{
    // Beside the icon: below it when the tray is at the top of the screen, above it otherwise;
    // always entirely inside the screen's available area.
    const QPoint anchor = icon.isValid() ? icon.center() : cursor;
    const int gap = 4;
    QPoint pos(anchor.x() - size.width() / 2, 0);
    if (anchor.y() < area.center().y())
        pos.setY((icon.isValid() ? icon.bottom() : anchor.y()) + gap);
    else
        pos.setY((icon.isValid() ? icon.top() : anchor.y()) - size.height() - gap);
    const auto fit = [gap](int value, int low, int extent, int length) {
        // Inside [low, low + extent) with a small gap to the edges where it fits; a panel larger
        // than the area starts at its low edge.
        const int margin = std::min(gap, std::max(0, (extent - length) / 2));
        return std::max(low + margin, std::min(value, low + extent - margin - length));
    };
    pos.setX(fit(pos.x(), area.left(), area.width(), size.width()));
    pos.setY(fit(pos.y(), area.top(), area.height(), size.height()));
    return QRect(pos, size);
}

void TrayItem::placePanel()
{
    if (!m_panel)
        return;
    const QRect icon = m_tray->geometry();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The real size (a fixed width, a height that follows the content; adjustSize() runs before
    // the panel is shown and whenever its content changes), not the size hint.
    const QSize size = m_panel->size().expandedTo(m_panel->minimumSizeHint());
    const QRect target = panelGeometry(icon, QCursor::pos(), area, size);
    if (m_panel->pos() != target.topLeft())
        m_panel->move(target.topLeft());
}

void TrayItem::updateIcon(bool recolour)
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    const double duration = m_state ? m_state->duration() : 0.0;
    const TrayIconImage::Look look = TrayIconImage::look(m_state);
    // The icon only changes with the look; the duration goes to the tooltip.
    if (recolour || !m_look || *m_look != look || m_tray->icon().isNull()) {
        m_look = look;
        m_tray->setIcon(TrayIconImage::trayIcon(look, m_probe ? m_probe->trayForeground() : std::nullopt));
    }
    const QString tip = TrayIconImage::toolTip(recording, transcribing, duration);
    if (m_tray->toolTip() != tip) {
        // A tooltip on screen keeps the text it was opened with: close it when the recording
        // ends, so "recording" does not stay up.
        if (!recording && QToolTip::isVisible() && QToolTip::text() == m_tray->toolTip())
            QToolTip::hideText();
        m_tray->setToolTip(tip);
    }
}

void TrayItem::updateMenu()
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    m_startStop->setText(qtTrId(recording ? "menu.stop" : "menu.startRecording"));
    m_startStop->setIcon(recording ? Icons::icon(QStringLiteral("stop.fill"), Theme::red())
                                   : Icons::icon(QStringLiteral("mic.fill")));
    m_startStop->setEnabled(!transcribing);
    m_cancel->setVisible(recording || transcribing);
}
