#include "app/QuilloApp.h"

#include "app/AppServices.h"
#include "app/NoticingPasteKeystroke.h"
#include "app/WindowPresence.h"
#include "dictation/ClipboardService.h"
#include "dictation/RecordingService.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "transcription/TranscriptionService.h"
#include "ui/HistoryWindow.h"
#include "ui/Localization.h"
#include "ui/ModelPreload.h"
#include "ui/RecordingOverlay.h"
#include "ui/SettingsView.h"
#include "ui/SystemSettingsLinks.h"
#include "ui/TrayIconImage.h"
#include "ui/TrayItem.h"
#include "ui/WelcomeWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>

QuilloApp::QuilloApp(WindowPresence& presence, AppServices& services, QObject* parent)
    : QObject(parent), m_windowPresence(presence), m_services(services)
{
    Localization::install();
    QApplication::setApplicationDisplayName(QStringLiteral("Quillo"));
    QApplication::setWindowIcon(TrayIconImage::icon(false));
}

QuilloApp::~QuilloApp()
{
    delete m_welcome;
    delete m_settings;
    delete m_history;
}

bool QuilloApp::onboardingCompleted() const
{
    return m_services.settings().onboardingCompleted.value();
}

void QuilloApp::showScenes()
{
    // 1. The welcome window, only while onboarding is not complete (on later runs it would close
    //    itself at once, so it is not made at all).
    if (!onboardingCompleted())
        showWelcomeWindow();

    // 2. The dictation cycle reports to the one state from the start: the tray icon, the overlay
    //    and the panel's recent list follow every dictation, whether or not the panel was opened.
    RecordingService* service = &m_services.recording();
    service->setRecordingState(&m_recordingState);
    // The recent list goes on from the stored history (newest first), not from nothing.
    QList<TranscriptionItem> recent;
    for (const TranscriptionEntry& entry : m_services.history().entries()) {
        if (recent.size() == RecordingState::maxHistoryCount)
            break;
        recent.append(TranscriptionItem{entry.id, entry.text, entry.timestamp});
    }
    m_recordingState.setTranscriptionHistory(recent);

    // 3. The tray item with its panel, and the on-screen indicator.
    m_tray = std::make_unique<TrayItem>(&m_recordingState, &m_services.commands());
    m_tray->setDesktopProbe(m_services.platform().desktopProbe());
    connect(m_tray.get(), &TrayItem::historyRequested, this, &QuilloApp::openHistory);
    connect(m_tray.get(), &TrayItem::settingsRequested, this, &QuilloApp::openSettings);
    connect(m_tray.get(), &TrayItem::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_tray.get(), &TrayItem::panelAppeared, this, &QuilloApp::preloadModel);
    // Without a tray the panel is a window of its own; during the first run it waits until the
    // welcome window has gone, so the two do not compete for the focus.
    m_tray->start(!m_welcome);
    if (m_welcome)
        connect(m_welcome, &QObject::destroyed, this, [this] {
            if (m_tray && !m_tray->usesTray())
                m_tray->showPanel();
        });
    m_overlay = std::make_unique<RecordingOverlay>(&m_recordingState, &m_services.commands(),
                                                   m_services.platform().overlaySurface());
    m_overlay->showOnlyWhen(&m_services.settings().showRecordingOverlay);
    m_overlay->setDesktopProbe(m_services.platform().desktopProbe());
    // A dictation that ends without pasting says why on screen: on the overlay for a moment, and
    // in a notification where the desktop shows them (the clipboard sends its own).
    connect(&m_recordingState, &RecordingState::outcomeAnnounced, this, [this](const QString& text) {
        m_overlay->showOutcome(text);
        m_services.platform().notifications()->notify(QStringLiteral("outcome"), qtTrId("outcome.title"),
                                                      text);
    });
    if (ClipboardService* clipboard = m_services.clipboard())
        connect(clipboard, &ClipboardService::notPasted, m_overlay.get(), &RecordingOverlay::showOutcome);
    connect(&m_services.pasteKeystroke(), &NoticingPasteKeystroke::nothingSent, this,
            &QuilloApp::showPasteNotice);

    // 4. The model is ready before the first dictation (nothing happens before onboarding is
    //    complete; the onboarding loads it itself).
    preloadModel();

    // 5. The settings window is made when it is first opened.
}

void QuilloApp::showWelcomeWindow()
{
    PlatformServices& platform = m_services.platform();
    OnboardingView::Environment env;
    env.transcriptionService = &m_services.transcription();
    env.microphoneAccess = platform.microphoneAccess().get();
    env.canSynthesizePaste = [&platform] { return platform.canSynthesizePaste(); };
    env.openMicrophoneSettings = [] { return SystemSettingsLinks::openMicrophoneSettings(); };
    env.settings = &m_services.settings();
    env.hotkeyStatus = &m_services.hotkeyStatus();
    env.hotkeyRecording = &m_services.hotkeyRecording();
    env.desktopShortcut = &m_services.desktopShortcut();
    m_welcome = new WelcomeWindow(std::move(env));
    m_welcome->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_welcome->onboardingView(), &OnboardingView::onboardingCompleted, this,
            [this] { m_windowPresence.setPresence(WindowPresence::Presence::TrayOnly); });
    m_welcome->show();
    m_windowPresence.raiseWindows();
}

void QuilloApp::preloadModel()
{
    ModelPreload::run(m_services.transcription(), m_services.settings());
}

void QuilloApp::openSettings()
{
    if (!m_settings)
        m_settings = new SettingsView(&m_recordingState, settingsEnvironment());
    m_settings->present();
}

SettingsView::Environment QuilloApp::settingsEnvironment()
{
    PlatformServices& platform = m_services.platform();
    SettingsView::Environment env;
    env.platform = &platform;
    env.general.transcriptionService = &m_services.transcription();
    env.general.settings = &m_services.settings();
    env.general.hotkeyStatus = &m_services.hotkeyStatus();
    env.general.desktopShortcut = &m_services.desktopShortcut();
    env.general.hotkeyRecording = &m_services.hotkeyRecording();
    env.general.launchAtLogin = platform.launchAtLogin();
    env.general.microphoneStatus = [access = platform.microphoneAccess()] { return access->status(); };
    env.general.pasteAvailable = [&platform] { return platform.canSynthesizePaste(); };
    return env;
}

void QuilloApp::activate()
{
    if (m_tray && m_tray->usesTray())
        m_tray->showPanel();
    else
        openSettings();
}

void QuilloApp::openHistory()
{
    m_history = openHistoryWindow(m_services.history(), &m_services.settings().historyWindowGeometry);
}

void QuilloApp::showPasteNotice()
{
    // A desktop notification first; where no notification service answers, the tray's message,
    // and without a tray a window.
    m_services.platform().notifications()->notifyWithFallback(
        QStringLiteral("paste-notice"), NoticingPasteKeystroke::noticeTitle(),
        NoticingPasteKeystroke::noticeText(), [self = QPointer<QuilloApp>(this)] {
            if (self)
                self->showPasteNoticeWithoutNotifications();
        });
}

void QuilloApp::showPasteNoticeWithoutNotifications()
{
    if (m_tray && m_tray->usesTray()) {
        m_tray->trayIcon()->showMessage(NoticingPasteKeystroke::noticeTitle(),
                                        NoticingPasteKeystroke::noticeText(), QSystemTrayIcon::Warning);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, NoticingPasteKeystroke::noticeTitle(),
                                NoticingPasteKeystroke::noticeText(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}
