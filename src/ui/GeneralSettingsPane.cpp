/*
 * Builds the General page of the settings window, with sections for controls, language,
 * permissions and vocabulary, and wires each control to a service from the Environment. User
 * changes go straight to Settings, TranscriptionService or LaunchAtLogin. Change signals from
 * those services come back through syncLanguage and syncDictionaryCount, which block the controls'
 * signals so that showing a value does not write it again. PermissionRow is a custom-painted
 * button that shows granted or not granted and can run an action on click. The constructor syncs
 * every control at its end, so the page opens showing the current state.
 */
#include "ui/GeneralSettingsPane.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "platform/LaunchAtLogin.h"
#include "settings/Settings.h"
#include "transcription/InputLanguage.h"
#include "transcription/TranscriptionService.h"
#include "ui/DesktopShortcutView.h"
#include "ui/DictionaryEditor.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/Icons.h"
#include "ui/RecordingOverlay.h"
#include "ui/SettingsForm.h"
#include "ui/SystemSettingsLinks.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The label ignores the mouse so that presses fall through to the button it sits on, and the whole
// row stays clickable.
QLabel* transparentLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Runs the check asynchronously. The row is held by a QPointer because the page may be destroyed
// while the check is pending, and in that case nothing is written. Only Available marks the row as
// granted.
QCoro::Task<> readMicrophone(std::function<QCoro::Task<MicrophoneStatus>()> check,
                             QPointer<PermissionRow> row)
{
    const MicrophoneStatus status = co_await check();
    if (!row)
        co_return;
    switch (status) {
    case MicrophoneStatus::Available:
        row->setStatus(true, qtTrId("settings.microphoneAvailable"));
        break;
    case MicrophoneStatus::NoSoundServer:
        row->setStatus(false, qtTrId("settings.noSoundServer"));
        break;
    case MicrophoneStatus::NoInputDevice:
        row->setStatus(false, qtTrId("settings.noInputDevice"));
        break;
    }
}

// The services named in the assertion are required. The desktop defaults to the session's own. A
// microphone-settings opener is added only when the system offers such a page; otherwise the
// microphone row has no click action.
GeneralSettingsPane::Environment withDefaults(GeneralSettingsPane::Environment env)
{
    Q_ASSERT(env.transcriptionService && env.settings && env.hotkeyStatus && env.desktopShortcut &&
             env.launchAtLogin && env.microphoneStatus && env.pasteAvailable);
    if (env.desktop.isNull())
        env.desktop = DesktopShortcutView::sessionDesktop();
    if (!env.openMicrophoneSettings && SystemSettingsLinks::hasMicrophoneSettings())
        env.openMicrophoneSettings = [] { SystemSettingsLinks::openMicrophoneSettings(); };
    return env;
}

} // namespace

// StrongFocus lets the row be reached by Tab and triggered from the keyboard like any button. A
// click does nothing until setOnRequest supplies an action.
PermissionRow::PermissionRow(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onRequest)
            m_onRequest();
    });
    updateAccessibility();
}

void PermissionRow::setStatus(bool granted, const QString& text)
{
    m_granted = granted;
    m_stateText = text;
    updateAccessibility();
    update();
}

// A text given through setStatus takes precedence. Without one, the generic granted or not-granted
// wording is used.
QString PermissionRow::stateText() const
{
    if (!m_stateText.isEmpty())
        return m_stateText;
    return m_granted ? qtTrId("settings.granted") : qtTrId("settings.notGranted");
}

void PermissionRow::setOnRequest(std::function<void()> onRequest)
{
    m_onRequest = std::move(onRequest);
    // The pointing-hand cursor shows that the row is clickable, and appears only while an action
    // is set.
    setCursor(m_onRequest ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PermissionRow::updateAccessibility()
{
    setAccessibleName(text() + QStringLiteral(": ") + stateText());
    // The hint to tap is described only while access is not granted.
    setAccessibleDescription(m_granted ? QString() : qtTrId("settings.tapToRequest"));
}

QSize PermissionRow::sizeHint() const
{
    // The height is one line of text plus 8 px of padding above and below.
    return QSize(300, fontMetrics().height() + 16);
}

// The right-hand parts are laid out from right to left, starting 12 px in from the edge. For
// example, at a width of 300 with access not granted, the chevron ends at x 287 and starts at 277.
// The state text, 60 px wide, then starts at 213, and the 14 px icon starts at 195.
void PermissionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hover tint appears only when a click would actually do something.
    if (m_hovered && m_onRequest) {
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.04);
        p.fillRect(rect(), hover);
    }
    const QRect area = rect().adjusted(12, 0, -12, 0);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text());

    const QFont caption = Theme::scaledFont(0.85);
    const QFontMetrics fm(caption);
    int x = area.right();
    if (!m_granted) {
        const int chevron = 10;
        x -= chevron;
        Icons::icon(QStringLiteral("chevron.right"), Theme::secondaryText())
            .paint(&p, QRect(x, (height() - chevron) / 2, chevron, chevron));
        x -= 4;
    }
    const QString state = stateText();
    const int textWidth = fm.horizontalAdvance(state);
    x -= textWidth;
    p.setFont(caption);
    p.setPen(Theme::secondaryText());
    p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, state);
    const int icon = 14;
    x -= 4 + icon;
    Icons::icon(m_granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                m_granted ? Theme::green() : Theme::red())
        .paint(&p, QRect(x, (height() - icon) / 2, icon, icon));
    // The focus ring is drawn 2 px inside the edges so it is not clipped.
    if (hasFocus()) {
        QColor focus = Theme::accent();
        focus.setAlphaF(0.4);
        p.setPen(QPen(focus, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    }
}

void PermissionRow::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void PermissionRow::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// m_env is filled in by withDefaults in the initialiser list, so every use in the body already
// sees the defaults.
GeneralSettingsPane::GeneralSettingsPane(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(std::move(environment)))
{
    setObjectName(QStringLiteral("GeneralSettingsPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage(this);
    outer->addWidget(page);

    // Controls.
    auto* controls = new SettingsSection(qtTrId("settings.controls"), page);
    // The hotkey's row: the recorder, and below it the warning while the combination is taken
    // or, in a Wayland session, the desktop's shortcut or the lines that bind one. A desktop that
    // binds through its portal owns the combination, so there is nothing to record.
    auto* hotkeyRow = new QWidget;
    auto* hotkeyLayout = new QVBoxLayout(hotkeyRow);
    hotkeyLayout->setContentsMargins(12, 7, 12, 7);
    hotkeyLayout->setSpacing(8);
    auto* recorderLine = new QWidget(hotkeyRow);
    auto* recorderLayout = new QHBoxLayout(recorderLine);
    recorderLayout->setContentsMargins(0, 0, 0, 0);
    auto* hotkeyTitle = new QLabel(qtTrId("settings.hotkey"), recorderLine);
    recorderLayout->addWidget(hotkeyTitle);
    recorderLayout->addStretch(1);
    m_hotkeyControls = new HotkeyControls(
        {m_env.settings, m_env.hotkeyStatus, m_env.desktopShortcut, m_env.hotkeyRecording, m_env.desktop},
        recorderLine, hotkeyRow);
    m_hotkeyControls->setSpacing(8);
    hotkeyTitle->setBuddy(m_hotkeyControls->recorder());
    recorderLayout->addWidget(m_hotkeyControls->recorder());
    hotkeyLayout->addWidget(recorderLine);
    // The recorder line is hidden when the desktop binds the shortcut itself, leaving only the
    // information that HotkeyControls shows.
    recorderLine->setVisible(m_hotkeyControls->offersRecording());
    hotkeyLayout->addWidget(m_hotkeyControls);
    controls->addRow(hotkeyRow);
    m_launchAtLogin = new ToggleSwitch;
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    m_launchAtLogin->setAccessibleName(qtTrId("settings.launchAtLogin"));
    // The switch shows on only when a LaunchAtLogin service exists and reports that it is enabled.
    m_launchAtLogin->setChecked(m_env.launchAtLogin && m_env.launchAtLogin->isEnabled());
    controls->addLabelledRow(qtTrId("settings.launchAtLogin"), m_launchAtLogin);
    connect(m_launchAtLogin, &QAbstractButton::toggled, this, &GeneralSettingsPane::setLaunchAtLogin);
    m_showOverlay = new ToggleSwitch;
    m_showOverlay->setObjectName(QStringLiteral("showRecordingOverlay"));
    m_showOverlay->setAccessibleName(qtTrId("settings.showOverlay"));
    // Without settings the overlay switch shows on.
    m_showOverlay->setChecked(!m_env.settings || m_env.settings->showRecordingOverlay.value());
    controls->addLabelledRow(qtTrId("settings.showOverlay"), m_showOverlay);
    connect(m_showOverlay, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_env.settings)
            m_env.settings->showRecordingOverlay.set(on);
    });
    page->addSection(controls);

    // Language.
    auto* language = new SettingsSection(qtTrId("settings.language"), page);
    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("inputLanguage"));
    m_language->setAccessibleName(qtTrId("settings.inputLanguage"));
    for (InputLanguage lang : InputLanguages::allCases())
        m_language->addItem(InputLanguages::displayName(lang), InputLanguages::rawValue(lang));
    language->addLabelledRow(qtTrId("settings.inputLanguage"), m_language);
    m_translate = new ToggleSwitch;
    m_translate->setObjectName(QStringLiteral("translateToEnglish"));
    m_translate->setAccessibleName(qtTrId("settings.translateToEnglish"));
    language->addLabelledRow(qtTrId("settings.translateToEnglish"), m_translate);

    QVBoxLayout* footer = language->footerLayout();
    m_autoWarning = new QWidget;
    auto* warningLayout = new QHBoxLayout(m_autoWarning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    auto* warningIcon = new QLabel(m_autoWarning);
    warningIcon->setPixmap(
        Icons::icon(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange()).pixmap(QSize(13, 13)));
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLayout->addWidget(captionLabel(qtTrId("settings.autoLanguageWarning"), m_autoWarning), 1);
    footer->addWidget(m_autoWarning);
    m_languageHint = language->addFooterText();
    page->addSection(language);

    // activated fires only on user choice, not on the programmatic setCurrentIndex in
    // syncLanguage. The service's change signal then brings the pane back in step.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        if (m_env.transcriptionService)
            m_env.transcriptionService->setInputLanguageCode(m_language->itemData(index).toString());
    });
    connect(m_translate, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_env.transcriptionService)
            m_env.transcriptionService->setTranslateToEnglish(on);
    });
    // Language changes made elsewhere also reach this page through these connections.
    connect(m_env.transcriptionService, &TranscriptionService::inputLanguageChanged, this,
            &GeneralSettingsPane::syncLanguage);
    connect(m_env.transcriptionService, &TranscriptionService::translateToEnglishChanged, this,
            &GeneralSettingsPane::syncLanguage);

    // Permissions.
    auto* permissions = new SettingsSection(qtTrId("settings.permissions"), page);
    m_microphone = new PermissionRow(qtTrId("settings.microphoneAccess"));
    m_microphone->setObjectName(QStringLiteral("microphoneAccess"));
    // Without an opener the microphone row only shows its status.
    if (m_env.openMicrophoneSettings)
        m_microphone->setOnRequest(m_env.openMicrophoneSettings);
    permissions->addRow(m_microphone);
    // X11 has no per-application setting for synthesised keystrokes: nothing to open.
    m_accessibility = new PermissionRow(qtTrId("settings.accessibilityAccess"));
    m_accessibility->setObjectName(QStringLiteral("accessibilityAccess"));
    permissions->addRow(m_accessibility);
    page->addSection(permissions);

    // Vocabulary.
    auto* vocabulary = new SettingsSection(qtTrId("settings.vocabulary"), page);
    auto* dictionaryButton = new QPushButton;
    dictionaryButton->setObjectName(QStringLiteral("personalDictionary"));
    dictionaryButton->setFlat(true);
    dictionaryButton->setCursor(Qt::PointingHandCursor);
    dictionaryButton->setAutoDefault(false);
    dictionaryButton->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;padding:0;}"));
    auto* buttonLayout = new QHBoxLayout(dictionaryButton);
    buttonLayout->setContentsMargins(12, 7, 12, 7);
    buttonLayout->addWidget(transparentLabel(qtTrId("settings.personalDictionary"), dictionaryButton));
    buttonLayout->addStretch(1);
    m_dictionaryCount = transparentLabel(QString(), dictionaryButton);
    m_dictionaryCount->setObjectName(QStringLiteral("dictionaryCount"));
    Theme::setTextColor(m_dictionaryCount, Theme::secondaryText());
    buttonLayout->addWidget(m_dictionaryCount);
    auto* chevron = transparentLabel(QString(), dictionaryButton);
    chevron->setPixmap(
        Icons::icon(QStringLiteral("chevron.right"), Theme::secondaryText()).pixmap(QSize(10, 10)));
    buttonLayout->addWidget(chevron);
    dictionaryButton->setMinimumHeight(fontMetrics().height() + 16);
    m_dictionaryButton = dictionaryButton;
    vocabulary->addRow(dictionaryButton);
    vocabulary->addFooterText(qtTrId("settings.personalDictionary.hint"));
    connect(dictionaryButton, &QPushButton::clicked, this, &GeneralSettingsPane::showDictionary);
    // The count follows every change to the word list, including edits made in the dictionary
    // editor.
    connect(m_env.settings, &Settings::dictionaryWordsChanged, this,
            &GeneralSettingsPane::syncDictionaryCount);
    page->addSection(vocabulary);
    page->addStretch();

    // These calls set the initial state. The microphone status arrives later, when its
    // asynchronous check finishes.
    syncLanguage();
    syncDictionaryCount();
    refreshPermissions();
}

// Enables or disables the login item. On failure it logs the error and resets the switch to the
// state the service reports. The signal blocker keeps that reset from calling this method again.
void GeneralSettingsPane::setLaunchAtLogin(bool enabled)
{
    if (!m_env.launchAtLogin)
        return;
    const std::optional<QString> error =
        enabled ? m_env.launchAtLogin->enable() : m_env.launchAtLogin->disable();
    if (!error)
        return;
    Log::error(LogCategory::settings(), LogLine::loginItemError + *error);
    // Show what is really set up; no second request is made for this correction.
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(m_env.launchAtLogin->isEnabled());
    m_launchAtLogin->update();
}

void GeneralSettingsPane::syncLanguage()
{
    TranscriptionService* service = m_env.transcriptionService;
    if (!service)
        return;
    const QString code = service->inputLanguageCode();
    {
        const QSignalBlocker blocker(m_language);
        // A code that is not in the list gives index -1, which leaves the combo box with nothing
        // selected.
        m_language->setCurrentIndex(m_language->findData(code));
    }
    {
        const QSignalBlocker blocker(m_translate);
        m_translate->setChecked(service->translateToEnglish());
        m_translate->update();
    }
    // The warning is shown only while the language is set to automatic detection.
    m_autoWarning->setVisible(code == QLatin1String("auto"));
    m_languageHint->setText(service->translateToEnglish() ? qtTrId("settings.translateHint")
                                                          : qtTrId("settings.transcribeHint"));
}

void GeneralSettingsPane::syncDictionaryCount()
{
    // The count is formatted for the current locale; for example, 1234 words read "1,234" in an
    // English locale.
    m_dictionaryCount->setText(QLocale().toString(qlonglong(m_env.settings->dictionaryWords().size())));
}

void GeneralSettingsPane::refreshPermissions()
{
    // The accessibility row is answered synchronously. The microphone row is updated only when its
    // check completes.
    m_accessibility->setGranted(m_env.pasteAvailable && m_env.pasteAvailable());
    if (m_env.microphoneStatus)
        readMicrophone(m_env.microphoneStatus, m_microphone);
}

// An editor that is still open is brought to the front, so there is never a second one. A new
// editor is window-modal over the settings window and deletes itself when closed. open() returns
// immediately, without waiting for the editor to close.
void GeneralSettingsPane::showDictionary()
{
    if (m_dictionary) {
        m_dictionary->raise();
        m_dictionary->activateWindow();
        return;
    }
    auto* editor = new DictionaryEditor(m_env.settings, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    m_dictionary = editor;
    editor->open();
}
