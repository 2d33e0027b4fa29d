/*
 * Shows how push-to-talk is bound when the desktop owns the key: a trigger row for a portal
 * shortcut and, when needed, configuration lines for Sway, Hyprland or a custom shortcut, ready to
 * copy. The constructor builds both blocks, then sync sets every text and visibility from
 * DesktopShortcut's route and binding state and from the stored hotkey. sync runs again when the
 * shortcut changes, when the hotkey configuration changes and when the user picks another target.
 * sync and copy share linesText, so the shown lines and the clipboard match.
 */
#include "ui/DesktopShortcutView.h"

#include "platform/DesktopShortcut.h"
#include "platform/SessionDesktop.h"
#include "settings/Settings.h"
#include "ui/CompositorBindings.h"
#include "ui/HotkeyText.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Matches a case-insensitive substring, checking Sway before Hyprland; any other desktop, an empty
// name included, starts on the custom-shortcut command.
DesktopShortcutView::Target initialTarget(const QString& desktop)
{
    if (desktop.contains(QStringLiteral("sway"), Qt::CaseInsensitive))
        return DesktopShortcutView::Target::Sway;
    if (desktop.contains(QStringLiteral("Hyprland"), Qt::CaseInsensitive))
        return DesktopShortcutView::Target::Hyprland;
    return DesktopShortcutView::Target::CustomShortcut;
}

} // namespace

QString DesktopShortcutView::sessionDesktop()
{
    return SessionDesktop::name();
}

DesktopShortcutView::DesktopShortcutView(DesktopShortcut& shortcut, Settings& settings,
                                         const QString& desktop, QWidget* parent)
    : QWidget(parent), m_shortcut(shortcut), m_settings(settings),
      m_hyprland(desktop.contains(QStringLiteral("Hyprland"), Qt::CaseInsensitive)),
      m_target(initialTarget(desktop))
{
    setObjectName(QStringLiteral("desktopShortcut"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // The portal's trigger and the desktop's dialog.
    m_triggerRow = new QWidget(this);
    auto* triggerLayout = new QHBoxLayout(m_triggerRow);
    triggerLayout->setContentsMargins(0, 0, 0, 0);
    triggerLayout->setSpacing(8);
    m_title = new QLabel(qtTrId("settings.hotkey"), m_triggerRow);
    triggerLayout->addWidget(m_title);
    triggerLayout->addStretch(1);
    m_trigger = new QLabel(m_triggerRow);
    m_trigger->setObjectName(QStringLiteral("desktopShortcutTrigger"));
    m_trigger->setTextFormat(Qt::PlainText);
    triggerLayout->addWidget(m_trigger);
    m_configure = new QPushButton(qtTrId("shortcut.configure"), m_triggerRow);
    m_configure->setObjectName(QStringLiteral("configureDesktopShortcut"));
    m_configure->setAutoDefault(false);
    m_configure->setCursor(Qt::PointingHandCursor);
    // Opens the desktop's own shortcut dialog; sync shows the button only when canConfigure says
    // there is one.
    connect(m_configure, &QPushButton::clicked, this, [this] { m_shortcut.configure(); });
    triggerLayout->addWidget(m_configure, 0, Qt::AlignVCenter);
    layout->addWidget(m_triggerRow);

    // The lines to copy.
    m_linesBox = new QWidget(this);
    auto* linesLayout = new QVBoxLayout(m_linesBox);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(6);
    m_intro = captionLabel(QString(), m_linesBox);
    linesLayout->addWidget(m_intro);
    m_targetPicker = new QComboBox(m_linesBox);
    m_targetPicker->setObjectName(QStringLiteral("bindingTarget"));
    m_targetPicker->setAccessibleName(qtTrId("shortcut.target"));
    m_targetPicker->addItem(QStringLiteral("Sway"), int(Target::Sway));
    m_targetPicker->addItem(QStringLiteral("Hyprland"), int(Target::Hyprland));
    m_targetPicker->addItem(qtTrId("shortcut.target.custom"), int(Target::CustomShortcut));
    // activated fires only on a user's choice, not when sync sets the index, so sync's own
    // setCurrentIndex does not call back into setTarget.
    connect(m_targetPicker, &QComboBox::activated, this,
            [this](int index) { setTarget(Target(m_targetPicker->itemData(index).toInt())); });
    linesLayout->addWidget(m_targetPicker, 0, Qt::AlignLeft);
    m_targetHint = captionLabel(QString(), m_linesBox);
    linesLayout->addWidget(m_targetHint);
    m_lines = new QLabel(m_linesBox);
    m_lines->setObjectName(QStringLiteral("bindingLines"));
    m_lines->setTextFormat(Qt::PlainText);
    m_lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lines->setFont(Theme::monospaceFont(0.85));
    m_lines->setWordWrap(true);
    m_lines->setStyleSheet(
        QStringLiteral("QLabel#bindingLines { background: rgba(128,128,128,0.14); border-radius: 6px; "
                       "padding: 6px 8px; }"));
    linesLayout->addWidget(m_lines);
    m_copy = new QPushButton(qtTrId("shortcut.copy"), m_linesBox);
    m_copy->setObjectName(QStringLiteral("copyBindingLines"));
    m_copy->setAutoDefault(false);
    m_copy->setCursor(Qt::PointingHandCursor);
    connect(m_copy, &QPushButton::clicked, this, &DesktopShortcutView::copy);
    linesLayout->addWidget(m_copy, 0, Qt::AlignRight);
    layout->addWidget(m_linesBox);

    // Both signals rerun sync, and this first sync fills every label before the view appears.
    connect(&m_shortcut, &DesktopShortcut::changed, this, &DesktopShortcutView::sync);
    connect(&m_settings, &Settings::hotkeyConfigChanged, this, &DesktopShortcutView::sync);
    sync();
}

void DesktopShortcutView::setTitleVisible(bool visible)
{
    m_title->setVisible(visible);
}

void DesktopShortcutView::setTarget(Target target)
{
    m_target = target;
    sync();
}

bool DesktopShortcutView::showsLines() const
{
    // OwnHotkey never shows lines and the compositor route always does; a portal shows them while
    // it has bound nothing, or on Hyprland.
    switch (m_shortcut.route()) {
    case DesktopShortcut::Route::OwnHotkey:
        return false;
    case DesktopShortcut::Route::Compositor:
        return true;
    case DesktopShortcut::Route::Portal:
        break;
    }
    return !m_shortcut.isBound() || m_hyprland;
}

QString DesktopShortcutView::linesText() const
{
    const HotkeyConfig config = m_settings.hotkeyConfig();
    switch (m_target) {
    case Target::Sway:
        return CompositorBindings::sway(config);
    case Target::Hyprland:
        // With Hyprland's portal, the key goes to Quillo's portal shortcut; without, to the commands.
        return m_shortcut.route() == DesktopShortcut::Route::Portal
                   ? CompositorBindings::hyprlandPortal(config)
                   : CompositorBindings::hyprland(config);
    case Target::CustomShortcut:
        break;
    }
    // The CustomShortcut case ends here, and the command does not depend on the hotkey.
    return CompositorBindings::customShortcutCommand();
}

void DesktopShortcutView::sync()
{
    const DesktopShortcut::Route route = m_shortcut.route();
    // Shown again only when it has a parent, since a parentless widget would open as a window of
    // its own.
    if (route == DesktopShortcut::Route::OwnHotkey)
        hide();
    else if (parentWidget())
        show();

    // The compositor's binding shows itself bound once its first press has come.
    m_triggerRow->setVisible(route == DesktopShortcut::Route::Portal ||
                             (route == DesktopShortcut::Route::Compositor && m_shortcut.isBound()));
    // Three states: nothing bound, bound with no trigger text from the desktop, or the trigger
    // text the desktop reports.
    if (!m_shortcut.isBound())
        m_trigger->setText(qtTrId("shortcut.notBound"));
    else if (m_shortcut.trigger().isEmpty())
        m_trigger->setText(qtTrId("shortcut.boundByDesktop"));
    else
        m_trigger->setText(m_shortcut.trigger());
    m_configure->setVisible(m_shortcut.canConfigure());

    m_linesBox->setVisible(showsLines());
    m_intro->setText(route == DesktopShortcut::Route::Portal ? qtTrId("shortcut.intro.portal")
                                                             : qtTrId("shortcut.intro.compositor"));
    // Keeps the picker on m_target when setTarget is called from code rather than through the
    // picker.
    m_targetPicker->setCurrentIndex(m_targetPicker->findData(int(m_target)));
    const QString combination = HotkeyText::forDisplay(m_settings.hotkeyConfig());
    switch (m_target) {
    case Target::Sway:
        m_targetHint->setText(qtTrId("shortcut.hint.sway"));
        break;
    case Target::Hyprland:
        m_targetHint->setText(route == DesktopShortcut::Route::Portal ? qtTrId("shortcut.hint.hyprlandPortal")
                                                                      : qtTrId("shortcut.hint.hyprland"));
        break;
    case Target::CustomShortcut:
        //: %1 is the key combination, e.g. Alt+Space.
        m_targetHint->setText(qtTrId("shortcut.hint.custom").arg(combination));
        break;
    }
    // Lines are empty only for a key with no keysym name; combination is the display form, e.g.
    // "Alt+Space", named in the message instead.
    const QString lines = linesText();
    // A key the compositors have no name for cannot be bound there.
    m_lines->setText(lines.isEmpty() ? qtTrId("shortcut.noKeyName").arg(combination) : lines);
    // Disabled for empty lines, as copy would do nothing then.
    m_copy->setEnabled(!lines.isEmpty());
}

void DesktopShortcutView::copy()
{
    const QString lines = linesText();
    if (lines.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(lines);
    m_copy->setText(qtTrId("shortcut.copied"));
    // The button is the timer's context, so the reset is dropped if the button is destroyed first;
    // each click schedules its own reset, so a second click within two seconds is reset by the
    // first timer.
    QTimer::singleShot(2000, m_copy, [button = m_copy] { button->setText(qtTrId("shortcut.copy")); });
}
