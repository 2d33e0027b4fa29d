/*
 * Builds the settings window as a top-level widget holding a tab widget with four panes, the About
 * pane wrapped in a scroll area, and resets it each time it appears. present() either shows a
 * hidden window, which reaches appear() through showEvent, or un-minimises an open one and calls
 * appear() directly. appear() selects the first tab, asks the general pane and the transcription
 * service to refresh, and schedules a brief keep-on-top. The service pointer is read from the
 * environment once, here in the constructor, and shared with the model pane.
 */
#include "ui/SettingsView.h"

#include "dictation/RecordingState.h"
#include "transcription/TranscriptionService.h"
#include "ui/AboutPane.h"
#include "ui/AdvancedSettingsPane.h"
#include "ui/Icons.h"
#include "ui/ModelListPane.h"
#include "ui/ScreenFit.h"
#include "ui/SettingsResources.h"

#include <QScrollArea>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int windowWidth = 500;
constexpr int windowHeight = 560;

} // namespace

SettingsView::SettingsView(RecordingState* state, Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), m_state(state)
{
    // Runs before any icon lookup below so the settings resources are registered; repeated
    // constructions cost nothing more because initSettingsResources runs its body only once.
    initSettingsResources();
    // May be null; appear() checks it before refreshing, and ModelListPane receives it as it is.
    m_service = environment.general.transcriptionService;

    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(qtTrId("settings.title"));
    // Smaller where the screen is (each tab scrolls).
    setFixedSize(ScreenFit::fitted(QSize(windowWidth, windowHeight), screen()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->setIconSize(QSize(16, 16));

    // The tabs must be added in the order of the Tab enum: selectedTab() casts currentIndex()
    // straight to Tab, and appear() selects Tab::General by its integer value.
    m_general = new GeneralSettingsPane(environment.general, m_tabs);
    m_models = new ModelListPane(m_service, m_tabs);
    m_advanced = new AdvancedSettingsPane(environment.general.settings, environment.platform, m_tabs);
    m_about = new AboutPane(environment.openUrl, m_tabs);
    m_tabs->addTab(m_general, Icons::icon(QStringLiteral("gear")), qtTrId("settings.general"));
    m_tabs->addTab(m_models, Icons::icon(QStringLiteral("cpu")), qtTrId("settings.model"));
    m_tabs->addTab(m_advanced, Icons::icon(QStringLiteral("slider.horizontal.3")),
                   qtTrId("settings.advanced"));
    // The other tabs scroll by themselves (SettingsPage).
    auto* aboutScroll = new QScrollArea(m_tabs);
    aboutScroll->setWidgetResizable(true);
    aboutScroll->setFrameShape(QFrame::NoFrame);
    aboutScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    aboutScroll->viewport()->setAutoFillBackground(false);
    aboutScroll->setWidget(m_about);
    m_tabs->addTab(aboutScroll, Icons::icon(QStringLiteral("info.circle")), qtTrId("settings.about"));
    layout->addWidget(m_tabs);
}

SettingsView::Tab SettingsView::selectedTab() const
{
    // With the four tabs added in the constructor the index is 0 to 3, mapping to General, Model,
    // Advanced and About in that order.
    return Tab(m_tabs->currentIndex());
}

void SettingsView::present()
{
    if (!isVisible()) {
        show(); // appears through showEvent
    } else {
        // Only the minimised bit is cleared, so a maximised or full-screen state is kept while the
        // window is restored before being raised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        appear();
    }
    raise();
    activateWindow();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only show events caused by the application (show() in present()) run appear(); spontaneous
    // ones sent by the window system do not.
    if (!event->spontaneous())
        appear();
}

void SettingsView::appear()
{
    // The tab is reset on every appearance, so the user always lands on General, whichever tab was
    // open before.
    m_tabs->setCurrentIndex(int(Tab::General));
    m_general->refreshPermissions();
    if (m_service)
        m_service->refreshCache();
    // Above other windows for a moment, so it is seen even when another application was in front.
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this] {
        // Skips the raise if the window was hidden during the 100 ms delay.
        if (!isVisible())
            return;
        raise();
        activateWindow();
        setKeptOnTop(true);
        // This inner lambda does not check visibility, so the flag is cleared even if the window
        // was hidden within the 200 ms.
        QTimer::singleShot(200, Qt::PreciseTimer, this, [this] { setKeptOnTop(false); });
    });
    // Emitted synchronously, before either timer has fired.
    emit appeared();
}

// windowHandle() is null until the widget has a native window; the flag change is then skipped.
void SettingsView::setKeptOnTop(bool onTop)
{
    // Changed on the native window, which updates the window manager's state without hiding
    // and re-showing the window as QWidget::setWindowFlag would.
    if (QWindow* handle = windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
}
