/*
 * Builds the first-run window. A scroll area holds a header and four numbered step cards:
 * microphone, paste keystroke, speech model and push-to-talk hotkey. Below it sit the final
 * button, a microphone settings link and a hint. State lives in a few status fields and in the
 * Environment's services. Every event that can change a step calls refresh(), which repaints all
 * cards and decides which buttons show. While visible, a timer polls the paste and microphone
 * checks. finish() runs only when allReady() holds; it marks onboarding complete, emits
 * onboardingCompleted and closes the top-level window named WelcomeWindow.
 */
#include "ui/OnboardingView.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "platform/MicrophoneAccess.h"
#include "settings/Settings.h"
#include "transcription/TranscriptionService.h"
#include "ui/DesktopShortcutView.h"
#include "ui/HotkeyConflictWarning.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/HotkeyText.h"
#include "ui/Icons.h"
#include "ui/ModelImportAction.h"
#include "ui/PanelWidgets.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Square size of each step's icon, used for both the label and its pixmap so they match.
constexpr int kIconSize = 24;

// A step card: rounded, on a light grey.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Mid grey at 10% opacity reads as a light tint on both light and dark backgrounds.
        QColor fill(128, 128, 128);
        fill.setAlphaF(0.10);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, fill);
    }
};

QPushButton* borderedButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

QProgressBar* smallSpinner(int size, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 makes QProgressBar show an indeterminate busy bar.
    bar->setRange(0, 0); // busy
    bar->setTextVisible(false);
    // Three times as wide as size and half as high, but at least 6 px: size 12 gives 36×6, and
    // size 10 gives 30×6.
    bar->setFixedSize(size * 3, qMax(6, size / 2));
    return bar;
}

OnboardingView::Environment withDefaults(OnboardingView::Environment env)
{
    // Settings, hotkey status and desktop shortcut are required; refresh() and the hotkey step
    // dereference them without checks.
    Q_ASSERT(env.settings && env.hotkeyStatus && env.desktopShortcut);
    // An empty desktop name is filled from the session before HotkeyControls receives it.
    if (env.desktop.isNull())
        env.desktop = DesktopShortcutView::sessionDesktop();
    return env;
}

} // namespace

// Steps are built before the timer and the service connection. The closing refresh() needs every
// card's widgets to exist, because it touches all of them.
OnboardingView::OnboardingView(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(std::move(environment)))
{
    // The header and the steps scroll where the screen is too small for them (a laptop screen, a
    // scaled desktop); the final button and the hint stay in view below them. The width is fixed,
    // with room for the scroll bar so the steps keep their width when it shows.
    setFixedWidth(contentWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("onboardingScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    m_scroll->setWidget(body);
    root->addWidget(m_scroll, 1);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 32, 0, 12);
    outer->setSpacing(0);
    // What the steps leave free of a tall window goes above and below them.
    outer->addStretch(1);

    addHeader(outer);
    addMicrophoneStep(outer);
    addPasteStep(outer);
    addModelStep(outer);
    addHotkeyStep(outer);
    // The lower stretch weighs twice the upper one, so spare height splits one third above the
    // steps and two thirds below.
    outer->addStretch(2);

    // The bottom goes into root, not the scrolled body, so it stays in view. It becomes root's
    // second item, which sizeHint reads.
    addBottom(root);

    // Started in showEvent and stopped in hideEvent, so the checks run only while the view is
    // visible.
    m_accessibilityCheckTimer = new QTimer(this);
    m_accessibilityCheckTimer->setInterval(pollIntervalMs);
    connect(m_accessibilityCheckTimer, &QTimer::timeout, this, &OnboardingView::poll);

    // The service is optional. Without it, the model step stays unready and the final button stays
    // disabled.
    if (m_env.transcriptionService)
        connect(m_env.transcriptionService, &TranscriptionService::downloadStatusChanged, this,
                &OnboardingView::refresh);
    refresh();
}

OnboardingView::~OnboardingView() = default;

// Header.
void OnboardingView::addHeader(QVBoxLayout* outer)
{
    auto* logo = new QLabel(this);
    logo->setPixmap(Icons::icon(QStringLiteral("mic.fill"), Theme::accent()).pixmap(QSize(72, 72)));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(qtTrId("accessibility.appIcon"));
    outer->addWidget(logo);
    outer->addSpacing(14);
    auto* welcome = new QLabel(qtTrId("onboarding.welcome"), this);
    welcome->setFont(Theme::scaledFont(2.0, true));
    welcome->setAlignment(Qt::AlignCenter);
    outer->addWidget(welcome);
    outer->addSpacing(6);
    auto* description = new QLabel(qtTrId("onboarding.description"), this);
    description->setFont(Theme::scaledFont(1.12));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setContentsMargins(40, 0, 40, 0);
    Theme::setTextColor(description, Theme::secondaryText());
    outer->addWidget(description);
    outer->addSpacing(24);
}

// Step 1: microphone.
void OnboardingView::addMicrophoneStep(QVBoxLayout* outer)
{
    m_allow = borderedButton(qtTrId("onboarding.allow"), this);
    connect(m_allow, &QPushButton::clicked, this, [this] { requestMicrophone(); });
    m_micSpinner = smallSpinner(12, this);
    auto* micButtons = new QWidget(this);
    auto* micButtonsLayout = new QHBoxLayout(micButtons);
    micButtonsLayout->setContentsMargins(0, 0, 0, 0);
    micButtonsLayout->setSpacing(8);
    micButtonsLayout->addWidget(m_micSpinner);
    micButtonsLayout->addWidget(m_allow);
    // makeCard fills m_steps[0]'s badge, icon, title and subtitle pointers. m_steps index n holds
    // step n+1.
    outer->addWidget(makeCard(1, qtTrId("onboarding.microphone"), m_steps[0], micButtons, nullptr));
    outer->addSpacing(12);
}

// Step 2: the paste keystroke.
void OnboardingView::addPasteStep(QVBoxLayout* outer)
{
    m_openAccessibility = borderedButton(qtTrId("onboarding.openSettings"), this);
    // The callback may be empty; refresh() then hides this button.
    connect(m_openAccessibility, &QPushButton::clicked, this, [this] {
        if (m_env.openAccessibilitySettings)
            m_env.openAccessibilitySettings();
    });
    outer->addWidget(
        makeCard(2, qtTrId("onboarding.accessibility"), m_steps[1], m_openAccessibility, nullptr));
    outer->addSpacing(12);
}

// Step 3: the default model, with its description and, while loading, the status line.
void OnboardingView::addModelStep(QVBoxLayout* outer)
{
    m_download = borderedButton(qtTrId("onboarding.download"), this);
    connect(m_download, &QPushButton::clicked, this, [this] { downloadModel(); });
    auto* modelExtra = new QWidget(this);
    auto* modelExtraLayout = new QVBoxLayout(modelExtra);
    modelExtraLayout->setContentsMargins(44, 0, 0, 0);
    modelExtraLayout->setSpacing(6);
    auto* modelDescription = new QLabel(m_defaultModel.descriptionText(), modelExtra);
    modelDescription->setWordWrap(true);
    modelDescription->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(modelDescription, Theme::secondaryText());
    modelExtraLayout->addWidget(modelDescription);
    // Spinner and status text, shown only while m_isLoadingModel is set.
    m_loadingRow = new QWidget(modelExtra);
    auto* loadingLayout = new QHBoxLayout(m_loadingRow);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(8);
    loadingLayout->addWidget(smallSpinner(10, m_loadingRow));
    m_modelStatus = new QLabel(m_loadingRow);
    m_modelStatus->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_modelStatus, Theme::secondaryText());
    loadingLayout->addWidget(m_modelStatus, 1);
    modelExtraLayout->addWidget(m_loadingRow);
    // Why the last download failed, and the way around the network.
    m_modelFailure = new QLabel(modelExtra);
    m_modelFailure->setObjectName(QStringLiteral("modelFailure"));
    m_modelFailure->setWordWrap(true);
    m_modelFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_modelFailure->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_modelFailure, Theme::red());
    modelExtraLayout->addWidget(m_modelFailure);
    m_import = new QPushButton(qtTrId("models.import"), modelExtra);
    m_import->setObjectName(QStringLiteral("importModel"));
    m_import->setFlat(true);
    m_import->setCursor(Qt::PointingHandCursor);
    m_import->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_import, Theme::accent());
    // Cancelling the dialog gives an empty path and does nothing.
    connect(m_import, &QPushButton::clicked, this, [this] {
        const QString path = ModelImportAction::chooseFile(this);
        if (!path.isEmpty())
            importModelFile(path);
    });
    modelExtraLayout->addWidget(m_import, 0, Qt::AlignLeft);
    outer->addWidget(makeCard(3, qtTrId("onboarding.whisperModel"), m_steps[2], m_download, modelExtra));
    // Set after makeCard, which creates the subtitle label. A successful import later replaces it
    // with the imported model's name.
    m_steps[2].subtitle->setText(m_defaultModel.displayName());
    outer->addSpacing(12);
}

// Step 4: the push-to-talk hotkey, with the warning and another combination while it is
// taken; in a Wayland session the desktop's shortcut or the lines that bind one.
void OnboardingView::addHotkeyStep(QVBoxLayout* outer)
{
    m_hotkeyControls = new HotkeyControls(
        {m_env.settings, m_env.hotkeyStatus, m_env.desktopShortcut, m_env.hotkeyRecording, m_env.desktop},
        this, this);
    // The recorder is shown only when the controls offer recording; other routes leave the card
    // without it.
    m_hotkeyControls->recorder()->setVisible(m_hotkeyControls->offersRecording());
    m_hotkeyControls->setContentsMargins(44, 0, 0, 0);
    m_hotkeyControls->setSpacing(6);
    m_hotkeyControls->desktopShortcutView()->setTitleVisible(false);
    outer->addWidget(
        makeCard(4, qtTrId("settings.hotkey"), m_steps[3], m_hotkeyControls->recorder(), m_hotkeyControls));
    connect(m_hotkeyControls->conflictWarning(), &HotkeyConflictWarning::conflictChanged, this,
            [this](bool conflict) {
                // The final button waits for another combination: the way to record one is the next step.
                if (conflict)
                    m_hotkeyControls->conflictWarning()->recordButton()->setFocus(Qt::OtherFocusReason);
                refresh();
            });
    // The same focus move at construction, for a combination that is already taken.
    if (m_hotkeyControls->conflictWarning()->isConflict())
        m_hotkeyControls->conflictWarning()->recordButton()->setFocus(Qt::OtherFocusReason);
    // Hotkey registration, desktop shortcut and configured combination all feed step 4 and
    // allReady(), so each triggers a refresh.
    connect(m_env.hotkeyStatus, &HotkeyStatus::changed, this, &OnboardingView::refresh);
    connect(m_env.desktopShortcut, &DesktopShortcut::changed, this, &OnboardingView::refresh);
    connect(m_env.settings, &Settings::hotkeyConfigChanged, this, &OnboardingView::refresh);
}

// Bottom: the final button, the microphone settings link, the hint.
void OnboardingView::addBottom(QVBoxLayout* root)
{
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(32, 12, 32, 24);
    bottom->setSpacing(10);
    m_letsGo = new QPushButton(qtTrId("onboarding.letsGo"), this);
    m_letsGo->setObjectName(QStringLiteral("letsGo"));
    m_letsGo->setMinimumHeight(40);
    m_letsGo->setFont(Theme::scaledFont(1.1, true));
    m_letsGo->setCursor(Qt::PointingHandCursor);
    // The three colours are the accent, the accent lighter(110) on hover and the accent
    // darker(115) when pressed. The disabled look applies until allReady() holds.
    m_letsGo->setStyleSheet(
        QStringLiteral(
            "QPushButton#letsGo { background: %1; color: white; border: none; border-radius: 8px; padding: "
            "6px 16px; }"
            "QPushButton#letsGo:hover { background: %2; }"
            "QPushButton#letsGo:pressed { background: %3; }"
            "QPushButton#letsGo:disabled { background: rgba(128,128,128,0.25); color: rgba(0,0,0,0.35); }"
            "QPushButton#letsGo:focus { outline: none; }")
            .arg(Theme::accent().name(), Theme::accent().lighter(110).name(),
                 Theme::accent().darker(115).name()));
    connect(m_letsGo, &QPushButton::clicked, this, &OnboardingView::finish);
    bottom->addWidget(m_letsGo);
    m_microphoneLink = new QPushButton(qtTrId("onboarding.openSettings"), this);
    m_microphoneLink->setFlat(true);
    m_microphoneLink->setCursor(Qt::PointingHandCursor);
    m_microphoneLink->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-decoration: underline; }")
            .arg(Theme::accent().name()));
    connect(m_microphoneLink, &QPushButton::clicked, this, [this] {
        if (m_env.openMicrophoneSettings)
            m_env.openMicrophoneSettings();
    });
    bottom->addWidget(m_microphoneLink, 0, Qt::AlignHCenter);
    m_hint = new QLabel(this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_hint, Theme::secondaryText());
    bottom->addWidget(m_hint);
    root->addLayout(bottom);
}

// Returns a wrapper with 32 px side margins around the card. The line holds the numbered badge,
// the icon, title and subtitle, then the trailing widget; extra goes below the line. Either may be
// null. The StepRow pointers stay valid for refresh() to paint through.
QWidget* OnboardingView::makeCard(int number, const QString& title, StepRow& row, QWidget* trailing,
                                  QWidget* extra)
{
    auto* wrapper = new QWidget(this);
    auto* wrapperLayout = new QHBoxLayout(wrapper);
    wrapperLayout->setContentsMargins(32, 0, 32, 0);
    auto* card = new Card(wrapper);
    wrapperLayout->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* rowWidget = new QWidget(card);
    auto* line = new QHBoxLayout(rowWidget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    row.badge = new StatusDot(28, rowWidget);
    row.badge->setText(QString::number(number));
    line->addWidget(row.badge, 0, Qt::AlignVCenter);
    row.icon = new QLabel(rowWidget);
    row.icon->setFixedSize(kIconSize, kIconSize);
    line->addWidget(row.icon, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(rowWidget);
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    row.title = new QLabel(title, texts);
    row.title->setFont(Theme::scaledFont(1.0, true));
    textLayout->addWidget(row.title);
    row.subtitle = new QLabel(texts);
    row.subtitle->setWordWrap(true);
    Theme::setTextColor(row.subtitle, Theme::secondaryText());
    textLayout->addWidget(row.subtitle);
    line->addWidget(texts, 1);
    if (trailing)
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    column->addWidget(rowWidget);
    if (extra)
        column->addWidget(extra);
    return wrapper;
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Checks run at once so the first frame shows the current state, then the timer keeps polling.
    checkMicrophone(false);
    checkAccessibility();
    m_accessibilityCheckTimer->start();
}

void OnboardingView::hideEvent(QHideEvent* event)
{
    // Polling stops before the base handler so no check starts for a hidden view.
    m_accessibilityCheckTimer->stop();
    QWidget::hideEvent(event);
}

void OnboardingView::checkAccessibility()
{
    // A missing callback counts as not granted.
    const bool granted = m_env.canSynthesizePaste && m_env.canSynthesizePaste();
    // Never "denied": the check only tells whether the keystroke can be sent right now.
    const PermissionStatus status = granted ? PermissionStatus::Granted : PermissionStatus::Unknown;
    // refresh() runs only on a change, so polling does not repaint every card on each tick.
    if (status != m_accessibilityStatus) {
        m_accessibilityStatus = status;
        refresh();
    }
}

void OnboardingView::poll()
{
    checkAccessibility();
    // The microphone is re-checked until granted, never while the button's request is running, so
    // silent checks do not race it.
    if (m_microphoneStatus != PermissionStatus::Granted && !m_isRequestingPermission)
        checkMicrophone(false);
}

QCoro::Task<> OnboardingView::checkMicrophone(bool fromButton)
{
    // Only one check runs at a time. A call made meanwhile returns at once and is lost, which is
    // why requestMicrophone waits for the flag to clear.
    if (m_microphoneCheckRunning)
        co_return;
    // Without a microphone service the step reports no sound server. It reads denied only after
    // the button, otherwise unknown.
    if (!m_env.microphoneAccess) {
        m_isRequestingPermission = false;
        m_microphoneFound = MicrophoneStatus::NoSoundServer;
        m_microphoneStatus = fromButton ? PermissionStatus::Denied : PermissionStatus::Unknown;
        refresh();
        co_return;
    }
    m_microphoneCheckRunning = true;
    QPointer<OnboardingView> self(this);
    // The flag stays set across the await. If the view is destroyed meanwhile, nothing after the
    // guard runs.
    const MicrophoneStatus found = co_await m_env.microphoneAccess->status();
    if (!self)
        co_return;
    m_microphoneCheckRunning = false;
    m_microphoneFound = found;
    const bool granted = found == MicrophoneStatus::Available;
    // Without a capture source the step reads "denied" with the link to the sound settings;
    // the first silent check leaves "unknown" so the user can try again with the button.
    PermissionStatus status = PermissionStatus::Granted;
    // Example: a silent check without an input device, starting from Unknown, stays Unknown. The
    // button then turns it Denied, and later silent checks keep Denied until a device appears and
    // the step turns Granted. Once Granted, poll stops checking.
    if (!granted)
        status = (fromButton || m_microphoneStatus == PermissionStatus::Denied) ? PermissionStatus::Denied
                                                                                : PermissionStatus::Unknown;
    if (fromButton)
        m_isRequestingPermission = false;
    m_microphoneStatus = status;
    refresh();
}

QCoro::Task<> OnboardingView::requestMicrophone()
{
    // A second press while a request runs is ignored; the button is also disabled by refresh()
    // right after.
    if (m_isRequestingPermission)
        co_return;
    m_isRequestingPermission = true;
    refresh();
    // The window is raised and activated so the user sees the step's result.
    window()->raise();
    window()->activateWindow();
    // A running silent check finishes first; then ask again on behalf of the button.
    QPointer<OnboardingView> self(this);
    // Waits in 50 ms steps for a running silent check; otherwise checkMicrophone(true) would
    // return on its guard and the press would do nothing. m_isRequestingPermission stays set
    // meanwhile, so poll starts no new check.
    while (m_microphoneCheckRunning) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!self)
            co_return;
    }
    co_await checkMicrophone(true);
}

QCoro::Task<> OnboardingView::downloadModel()
{
    // Download and import share m_isLoadingModel, so only one of them runs at a time.
    if (m_isLoadingModel || !m_env.transcriptionService)
        co_return;
    m_isLoadingModel = true;
    // A new attempt clears the last import error, so the card shows the service's state.
    m_importError.clear();
    refresh();
    QPointer<OnboardingView> self(this);
    QCoro::Task<Result<>> loading = m_env.transcriptionService->loadModel(m_defaultModel.rawValue());
    const Result<> loaded = co_await loading;
    // Only ModelNotLoaded failures are logged. The log line is written before the self guard, so
    // it appears even if the view is gone.
    if (!loaded && loaded.error().kind() == Error::Kind::ModelNotLoaded)
        Log::error(LogCategory::models(), LogLine::modelDownloadFailed + loaded.error().detail());
    if (!self)
        co_return;
    // The flag is cleared only after the load resolves. refresh() then shows the final status or
    // the failure message.
    m_isLoadingModel = false;
    refresh();
}

QCoro::Task<> OnboardingView::importModelFile(QString path)
{
    if (m_isLoadingModel || !m_env.transcriptionService)
        co_return;
    m_isLoadingModel = true;
    m_importError.clear();
    refresh();
    QPointer<OnboardingView> self(this);
    QCoro::Task<Result<WhisperModel>> running = ModelImportAction::run(m_env.transcriptionService, path);
    const Result<WhisperModel> result = co_await running;
    if (!self)
        co_return;
    m_isLoadingModel = false;
    // Success names the imported model on the card; the model state itself comes from the service
    // on refresh.
    if (result)
        m_steps[2].subtitle->setText(result.value().displayName());
    else
        m_importError = result.error().userText();
    refresh();
}

void OnboardingView::finish()
{
    // allReady() is checked again here rather than relying on the button's enabled state.
    if (!allReady())
        return;
    if (m_env.settings)
        m_env.settings->onboardingCompleted.set(true);
    emit onboardingCompleted();
    closeWelcomeWindow();
}

void OnboardingView::closeWelcomeWindow()
{
    // Closes the first top-level widget named WelcomeWindow. Nothing happens when none exists.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("WelcomeWindow")) {
            window->close();
            return;
        }
    }
}

bool OnboardingView::allReady() const
{
    // All four steps must hold: microphone and paste granted, a ready model, and no hotkey
    // conflict.
    return m_microphoneStatus == PermissionStatus::Granted &&
           m_accessibilityStatus == PermissionStatus::Granted && m_env.transcriptionService &&
           m_env.transcriptionService->downloadStatus().isReady() &&
           !m_hotkeyControls->conflictWarning()->isConflict();
}

QString OnboardingView::hintText() const
{
    // Checked in step order: the first unmet step gives the hint, and the result is empty when all
    // are met.
    if (m_microphoneStatus != PermissionStatus::Granted)
        return qtTrId("onboarding.hintMicrophone");
    if (m_accessibilityStatus != PermissionStatus::Granted)
        return qtTrId("onboarding.hintAccessibility");
    if (!m_env.transcriptionService || !m_env.transcriptionService->downloadStatus().isReady())
        return qtTrId("onboarding.hintModel");
    if (m_hotkeyControls->conflictWarning()->isConflict())
        return qtTrId("onboarding.hintHotkey");
    return QString();
}

namespace {

QString permissionSubtitle(OnboardingView::PermissionStatus status)
{
    // Unknown, and any value not listed, falls through to the "permission required" text.
    switch (status) {
    case OnboardingView::PermissionStatus::Granted:
        return qtTrId("onboarding.accessGranted");
    case OnboardingView::PermissionStatus::Denied:
        return qtTrId("onboarding.enableInSettings");
    case OnboardingView::PermissionStatus::Unknown:
        break;
    }
    return qtTrId("onboarding.permissionRequired");
}

// Linux has no microphone permission: the step says what was found.
QString microphoneSubtitle(const std::optional<MicrophoneStatus>& found)
{
    // No result yet, before the first check completes, reads as "permission required".
    if (!found)
        return qtTrId("onboarding.permissionRequired");
    switch (*found) {
    case MicrophoneStatus::Available:
        return qtTrId("onboarding.microphoneFound");
    case MicrophoneStatus::NoSoundServer:
        return qtTrId("onboarding.noSoundServer");
    case MicrophoneStatus::NoInputDevice:
        break;
    }
    return qtTrId("onboarding.noInputDevice");
}

QColor permissionColor(OnboardingView::PermissionStatus status)
{
    switch (status) {
    case OnboardingView::PermissionStatus::Granted:
        return Theme::green();
    case OnboardingView::PermissionStatus::Denied:
        return Theme::red();
    case OnboardingView::PermissionStatus::Unknown:
        break;
    }
    return Theme::orange();
}

QString permissionSymbol(OnboardingView::PermissionStatus status, const QString& base)
{
    // For base "mic": granted gives "mic.fill", denied "mic.slash.fill", and unknown "mic.slash".
    switch (status) {
    case OnboardingView::PermissionStatus::Granted:
        return base + QStringLiteral(".fill");
    case OnboardingView::PermissionStatus::Denied:
        return base + QStringLiteral(".slash.fill");
    case OnboardingView::PermissionStatus::Unknown:
        break;
    }
    return base + QStringLiteral(".slash");
}

} // namespace

void OnboardingView::refresh()
{
    // Stores colour and symbol in the row so stepColor and stepSymbol can return them later.
    auto paintStep = [](StepRow& row, const QColor& color, const QString& symbol) {
        row.color = color;
        row.symbol = symbol;
        row.badge->setColor(color);
        row.icon->setPixmap(Icons::icon(symbol, color).pixmap(QSize(kIconSize, kIconSize)));
    };

    paintStep(m_steps[0], permissionColor(m_microphoneStatus),
              permissionSymbol(m_microphoneStatus, QStringLiteral("mic")));
    m_steps[0].subtitle->setText(microphoneSubtitle(m_microphoneFound));
    // Allow shows only while the state is unknown, and is disabled while a request runs, when the
    // spinner shows instead.
    m_allow->setVisible(m_microphoneStatus == PermissionStatus::Unknown);
    m_allow->setEnabled(!m_isRequestingPermission);
    m_micSpinner->setVisible(m_isRequestingPermission);

    paintStep(m_steps[1], permissionColor(m_accessibilityStatus),
              permissionSymbol(m_accessibilityStatus, QStringLiteral("hand.raised")));
    m_steps[1].subtitle->setText(permissionSubtitle(m_accessibilityStatus));
    // Hidden once granted, or when there is no callback to open the settings.
    m_openAccessibility->setVisible(m_accessibilityStatus != PermissionStatus::Granted &&
                                    bool(m_env.openAccessibilitySettings));

    // Without a service, a default-constructed status drives the model step.
    const ModelDownloadStatus status =
        m_env.transcriptionService ? m_env.transcriptionService->downloadStatus() : ModelDownloadStatus();
    QColor modelColor = Theme::orange();
    QString modelSymbol = QStringLiteral("arrow.down.circle");
    // Orange with a download arrow until something happens. Blue while downloading or loading,
    // green with a check when ready, red with a cross on failure.
    switch (status.kind()) {
    case ModelDownloadStatus::Kind::Downloading:
    case ModelDownloadStatus::Kind::Loading:
        modelColor = Theme::blue();
        break;
    case ModelDownloadStatus::Kind::Ready:
        modelColor = Theme::green();
        modelSymbol = QStringLiteral("checkmark.circle.fill");
        break;
    case ModelDownloadStatus::Kind::Failed:
        modelColor = Theme::red();
        modelSymbol = QStringLiteral("xmark.circle.fill");
        break;
    case ModelDownloadStatus::Kind::NotStarted:
    case ModelDownloadStatus::Kind::Downloaded:
        break;
    }
    paintStep(m_steps[2], modelColor, modelSymbol);
    const bool failed = status.kind() == ModelDownloadStatus::Kind::Failed;
    // The download button needs the microphone granted first, no running attempt, and no ready
    // model.
    m_download->setVisible(!m_isLoadingModel && m_microphoneStatus == PermissionStatus::Granted &&
                           !status.isReady());
    m_download->setText(failed ? qtTrId("settings.retry") : qtTrId("onboarding.download"));
    m_loadingRow->setVisible(m_isLoadingModel);
    m_modelStatus->setText(status.displayText());
    // An import error takes precedence over the service's failure message, and the latter is
    // hidden while an attempt runs.
    const QString failure = !m_importError.isEmpty()      ? m_importError
                            : failed && !m_isLoadingModel ? status.message()
                                                          : QString();
    m_modelFailure->setText(failure);
    m_modelFailure->setVisible(!failure.isEmpty());
    m_import->setVisible(!m_isLoadingModel && !status.isReady());

    // The hotkey: free, taken, not tried yet (no desktop), or the desktop's shortcut.
    const QString combination = HotkeyText::forDisplay(m_env.settings->hotkeyConfig());
    switch (m_env.desktopShortcut->route()) {
    case DesktopShortcut::Route::OwnHotkey:
        if (m_hotkeyControls->conflictWarning()->isConflict()) {
            paintStep(m_steps[3], Theme::red(), QStringLiteral("exclamationmark.triangle.fill"));
            m_steps[3].subtitle->setText(qtTrId("onboarding.hotkeyTaken"));
        } else {
            // Green only when the registered combination is known and equals the configured one.
            // Otherwise orange, waiting for registration.
            const bool known = m_env.hotkeyStatus->isKnown() &&
                               m_env.hotkeyStatus->combination() == m_env.settings->hotkeyConfig();
            paintStep(m_steps[3], known ? Theme::green() : Theme::orange(),
                      known ? QStringLiteral("checkmark.circle.fill")
                            : QStringLiteral("clock.arrow.circlepath"));
            m_steps[3].subtitle->setText(qtTrId("onboarding.hotkeyHold").arg(combination));
        }
        break;
    case DesktopShortcut::Route::Portal:
        // Desktop and compositor routes turn green once the shortcut is bound, and stay orange
        // before.
        paintStep(m_steps[3], m_env.desktopShortcut->isBound() ? Theme::green() : Theme::orange(),
                  m_env.desktopShortcut->isBound() ? QStringLiteral("checkmark.circle.fill")
                                                   : QStringLiteral("clock.arrow.circlepath"));
        m_steps[3].subtitle->setText(qtTrId("onboarding.hotkeyDesktop"));
        break;
    case DesktopShortcut::Route::Compositor:
        paintStep(m_steps[3], m_env.desktopShortcut->isBound() ? Theme::green() : Theme::orange(),
                  m_env.desktopShortcut->isBound() ? QStringLiteral("checkmark.circle.fill")
                                                   : QStringLiteral("clock.arrow.circlepath"));
        m_steps[3].subtitle->setText(qtTrId("onboarding.hotkeyBind"));
        break;
    }

    const bool ready = allReady();
    // The final button and the hint move together: the hint shows exactly while the button is
    // disabled.
    m_letsGo->setEnabled(ready);
    m_microphoneLink->setVisible(m_microphoneStatus == PermissionStatus::Denied &&
                                 bool(m_env.openMicrophoneSettings));
    m_hint->setText(hintText());
    m_hint->setVisible(!ready);
    // Emitted after every refresh, changed or not.
    emit stateChanged();
}

// Example: a body hint of 600 and a bottom of 120 give 720, so preferredHeight wins whenever it is
// larger.
QSize OnboardingView::sizeHint() const
{
    // All of it without scrolling, and never shorter than the usual 780.
    if (!m_scroll || !layout())
        return QWidget::sizeHint();
    const QWidget* body = m_scroll->widget();
    // Item 1 of root is the bottom layout; item 0 is the scroll area.
    const int bottom = layout()->itemAt(1)->sizeHint().height();
    return QSize(width(), std::max(preferredHeight, body->sizeHint().height() + bottom));
}

QString OnboardingView::stepSubtitle(int step) const
{
    // Steps are numbered 1 to 4, as on the cards; there is no range check.
    return m_steps[step - 1].subtitle->text();
}

QColor OnboardingView::stepColor(int step) const
{
    return m_steps[step - 1].color;
}

QString OnboardingView::stepSymbol(int step) const
{
    return m_steps[step - 1].symbol;
}
