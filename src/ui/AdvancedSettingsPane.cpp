/*
 * Builds the Advanced settings tab and keeps it two-way bound to Settings. The constructor adds
 * seven sections to a SettingsPage in display order. Each control writes straight to a Settings
 * setter when the user changes it. Each listed Settings change signal runs sync, which writes
 * every current value back into the controls while QSignalBlocker holds their signals, so showing
 * a value never writes it back. m_settings is checked for null before every use. PresetButton is a
 * checkable tile painted by hand. TenthsSlider is an integer slider that counts tenths of a float
 * setting and carries its own screen-reader text.
 */
#include "ui/AdvancedSettingsPane.h"

#include "platform/DesktopShortcut.h"
#include "platform/PasteChord.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "ui/Icons.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives each preset its icon symbol. A value outside the four cases falls through to an empty
// symbol.
QString presetSymbol(SettingsPreset preset)
{
    switch (preset.value()) {
    case SettingsPreset::Fast:
        return QStringLiteral("bolt");
    case SettingsPreset::Standard:
        return QStringLiteral("checkmark.circle");
    case SettingsPreset::Quality:
        return QStringLiteral("star");
    case SettingsPreset::Custom:
        return QStringLiteral("slider.horizontal.3");
    }
    return QString();
}

QString hardwareSymbol(HardwareMode mode)
{
    // Performance gets the bolt; every other mode gets the leaf.
    return mode == HardwareMode::Performance ? QStringLiteral("bolt") : QStringLiteral("leaf");
}

// The slider's value as its text, for screen readers.
class TenthsSliderAccessible : public QAccessibleWidget
{
public:
    explicit TenthsSliderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    // For the Value role it returns the text stored by setValueText instead of the raw integer,
    // such as 15 for 1.5. Every other role keeps the default text.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<TenthsSlider*>(widget())->valueText();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks each installed factory for an interface, passing a key for the object. This one answers
// only for the key TenthsSlider on widgets and returns null otherwise, so the default interfaces
// still apply.
QAccessibleInterface* tenthsSliderAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TenthsSlider") && object && object->isWidgetType())
        return new TenthsSliderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QString oneDecimal(float value)
{
    // Always one digit after the point: 0.7 shows as "0.7" and 1 shows as "1.0".
    return QString::asprintf("%.1f", double(value));
}

// A row of a leading title and a trailing value in the secondary colour.
QWidget* titleValueRow(const QString& title, QLabel** value, QWidget* parent)
{
    // The value label is handed back through `value` so that sync can fill it later. Callers pass
    // a null parent because stackedRows reparents the row.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, row));
    layout->addStretch(1);
    *value = new QLabel(row);
    Theme::setTextColor(*value, Theme::secondaryText());
    layout->addWidget(*value);
    return row;
}

// Captions naming a slider's two ends: low on the left, high right-aligned.
QWidget* endLabelsRow(const QString& low, const QString& high, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(captionLabel(low, row, 0.78));
    layout->addStretch(1);
    QLabel* right = captionLabel(high, row, 0.78);
    right->setAlignment(Qt::AlignRight);
    layout->addWidget(right);
    return row;
}

// Wraps the children in a vertical box with 12 by 9 padding. Each child is reparented to the box,
// which is why callers may build children without a parent.
QWidget* stackedRows(QWidget* parent, int spacing, std::initializer_list<QWidget*> children)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        child->setParent(box);
        layout->addWidget(child);
    }
    return box;
}

} // namespace

// The object name is "preset." followed by the preset's raw value, so each tile has a distinct
// name.
PresetButton::PresetButton(SettingsPreset preset, QWidget* parent) : QAbstractButton(parent), m_preset(preset)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("preset.") + preset.rawValue());
    // Screen readers learn the selection through the checked state; clicks never toggle it.
    setCheckable(true);
    retranslate();
}

void PresetButton::retranslate()
{
    setText(m_preset.displayName());
    setAccessibleName(m_preset.displayName());
    setAccessibleDescription(m_preset.descriptionText());
}

void PresetButton::setSelected(bool selected)
{
    // Setting the same state again returns early without a repaint. Otherwise setChecked mirrors
    // the selection into the checked state.
    if (m_selected == selected)
        return;
    m_selected = selected;
    setChecked(selected);
    update();
}

QSize PresetButton::sizeHint() const
{
    const QFontMetrics fm(Theme::scaledFont(0.85));
    // The width is at least 90, or the label plus 12 on each side. The height is 12 above, a 26
    // icon area, a 6 gap, one text line and 12 below: with a 16-pixel line that makes 72.
    return QSize(qMax(90, fm.horizontalAdvance(text()) + 24), 12 + 26 + 6 + fm.height() + 12);
}

void PresetButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = m_selected ? Theme::accent() : palette().color(QPalette::WindowText);
    // Fill alpha is 0.2 of the accent when selected, 0.09 of the text colour under the pointer,
    // and 0.05 otherwise. A selected tile also gets a 2-pixel accent border, so the focus ring is
    // drawn only on unselected tiles.
    fill.setAlphaF(m_selected ? 0.2 : (m_hovered ? 0.09 : 0.05));
    p.setPen(m_selected ? QPen(Theme::accent(), 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 8, 8);
    if (hasFocus() && !m_selected) {
        QColor focus = Theme::accent();
        focus.setAlphaF(0.5);
        p.setPen(QPen(focus, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }

    const QColor ink = m_selected ? Theme::accent() : palette().color(QPalette::WindowText);
    const int iconSize = 24;
    const QFont font = Theme::scaledFont(0.85, m_selected);
    const QFontMetrics fm(font);
    const int contentHeight = iconSize + 6 + fm.height();
    // The icon and label are centred as one block: a height of 72 with a 16-pixel line gives
    // content 46 and top 13.
    const int top = (height() - contentHeight) / 2;
    Icons::icon(presetSymbol(m_preset), ink)
        .paint(&p, QRect((width() - iconSize) / 2, top, iconSize, iconSize));
    p.setFont(font);
    p.setPen(ink);
    const QRect textRect(4, top + iconSize + 6, width() - 8, fm.height());
    // The label is elided within the tile's width minus 8, so a long translation ends in an
    // ellipsis instead of overflowing.
    p.drawText(textRect, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, textRect.width()));
}

void PresetButton::enterEvent(QEnterEvent*)
{
    // Hovering only changes the fill alpha in paintEvent; update repaints with it.
    m_hovered = true;
    update();
}

void PresetButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

TenthsSlider::TenthsSlider(const SettingKey<float>& key, QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // The factory is installed once per process, the first time a slider is built, before any
    // interface for it is requested.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tenthsSliderAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // The range counts tenths of the key's limits: a key from 0.0 to 2.0 gives 0 to 20. Single and
    // page steps of 1 make arrow and page keys each move by 0.1.
    setRange(qRound(key.minimum * 10), qRound(key.maximum * 10));
    setSingleStep(1);
    setPageStep(1);
    setTickPosition(QSlider::NoTicks);
}

void TenthsSlider::setValueText(const QString& text)
{
    // Text that has not changed sends no accessibility event. sync calls this on every settings
    // change, even when the value is the same.
    if (m_valueText == text)
        return;
    m_valueText = text;
    QAccessibleValueChangeEvent event(this, text);
    QAccessible::updateAccessibility(&event);
}

namespace {
// A switch with its label beside it and a hint below, as one row of `section`.
ToggleSwitch* addSwitchRow(SettingsSection* section, const QString& name, const char* label, const char* hint)
{
    // The label key is translated twice, once for the visible label and once for the switch's
    // accessible name. The row is built without a parent and adopted by stackedRows. The switch is
    // returned so the caller can connect its toggled signal.
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(name);
    toggle->setAccessibleName(qtTrId(label));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(qtTrId(label), row));
    layout->addStretch(1);
    layout->addWidget(toggle);
    section->addRow(stackedRows(section, 4, {row, captionLabel(qtTrId(hint))}));
    return toggle;
}
} // namespace

AdvancedSettingsPane::AdvancedSettingsPane(Settings* settings, const PlatformServices* platform,
                                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_platform(platform)
{
    setObjectName(QStringLiteral("AdvancedSettingsPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage(this);
    outer->addWidget(page);

    addPresetSection(page);
    addHardwareSection(page);
    addDetectionSection(page);
    addPastingSection(page);
    addExperimentalSection(page);
    addInputDeviceSection(page);
    addResetSection(page);
    page->addStretch();

    // Every listed signal reruns the whole sync, not only the part for its control. The
    // input-device switch is not covered by any of them. The final call fills every control with
    // the current values before the pane is first shown.
    for (auto signal :
         {&Settings::presetChanged, &Settings::hardwareModeChanged, &Settings::pauseSensitivityChanged,
          &Settings::filterArtifactsChanged, &Settings::temperatureChanged, &Settings::retryAttemptsChanged,
          &Settings::parallelWorkersChanged, &Settings::dictionaryAsContextChanged,
          &Settings::spaceBetweenDictationsChanged, &Settings::restoreClipboardChanged,
          &Settings::pasteChordRulesChanged})
        connect(m_settings, signal, this, &AdvancedSettingsPane::sync);
    sync();
}

// Presets.
void AdvancedSettingsPane::addPresetSection(SettingsPage* page)
{
    auto* presets = new SettingsSection(qtTrId("advanced.presets"), page);
    auto* grid = new QWidget(presets);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(10, 10, 10, 10);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(8);
    int column = 0;
    for (SettingsPreset preset : SettingsPreset::allCases()) {
        // Custom gets no tile, so when the current preset is Custom, sync selects none. Only added
        // tiles advance the column, which leaves no empty cell, and every column gets equal
        // stretch.
        if (preset == SettingsPreset::Custom)
            continue;
        auto* button = new PresetButton(preset, grid);
        gridLayout->addWidget(button, 0, column, 1, 1);
        gridLayout->setColumnStretch(column, 1);
        ++column;
        // A click only applies the preset; the tile's highlight is set in sync.
        connect(button, &QAbstractButton::clicked, this, [this, preset] {
            if (m_settings)
                m_settings->applyPreset(preset);
        });
        m_presetButtons << button;
    }
    presets->addRow(grid);
    // sync later fills this footer with the current preset's description.
    m_presetFooter = presets->addFooterText();
    page->addSection(presets);
}

// Hardware.
void AdvancedSettingsPane::addHardwareSection(SettingsPage* page)
{
    auto* hardware = new SettingsSection(qtTrId("advanced.hardware"), page);
    auto* segments = new QWidget(hardware);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    // Each button's id is its index in HardwareMode::allCases; the click handler and sync both map
    // ids back to modes through that index.
    m_hardwareGroup = new QButtonGroup(this);
    m_hardwareGroup->setExclusive(true);
    const QList<HardwareMode> modes = HardwareMode::allCases();
    for (int i = 0; i < modes.size(); ++i) {
        auto* segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("hardware.") + modes[i].rawValue());
        segment->setCheckable(true);
        segment->setText(modes[i].displayName());
        segment->setIcon(Icons::icon(hardwareSymbol(modes[i])));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setMinimumWidth(118);
        segment->setAccessibleName(modes[i].displayName());
        // The first segment rounds its left corners. Every later one rounds its right corners and
        // drops its left border, so two adjoining borders do not draw a double line.
        const char* radius =
            i == 0 ? "border-top-left-radius:6px;border-bottom-left-radius:6px;"
                   : "border-top-right-radius:6px;border-bottom-right-radius:6px;border-left:none;";
        segment->setStyleSheet(
            QStringLiteral("QToolButton{padding:3px 10px;border:1px solid palette(mid);%1"
                           "background:palette(button);}"
                           "QToolButton:checked{background:%2;color:white;border-color:%2;}")
                .arg(QString::fromLatin1(radius), Theme::accent().name()));
        m_hardwareGroup->addButton(segment, i);
        segmentsLayout->addWidget(segment);
    }
    // The mode list is copied into the lambda. The range check ignores any id that is not an index
    // into it.
    connect(m_hardwareGroup, &QButtonGroup::idClicked, this, [this, modes](int id) {
        if (m_settings && id >= 0 && id < modes.size())
            m_settings->setHardwareMode(modes[id]);
    });
    hardware->addLabelledRow(qtTrId("advanced.hardwareMode"), segments);
    m_hardwareFooter = hardware->addFooterText();
    page->addSection(hardware);
}

// Detection.
void AdvancedSettingsPane::addDetectionSection(SettingsPage* page)
{
    auto* detection = new SettingsSection(qtTrId("advanced.detection"), page);
    // The slider is built without a parent and reparented by stackedRows. Its value label is
    // filled by sync with the setting's description, not with a number.
    m_pauseSlider = new TenthsSlider(SettingsKeys::pauseSensitivity);
    m_pauseSlider->setObjectName(QStringLiteral("pauseSensitivity"));
    m_pauseSlider->setAccessibleName(qtTrId("advanced.pauseSensitivity"));
    detection->addRow(stackedRows(
        detection, 8,
        {titleValueRow(qtTrId("advanced.pauseSensitivity"), &m_pauseValue, nullptr), m_pauseSlider,
         endLabelsRow(qtTrId("advanced.sensitive"), qtTrId("advanced.relaxed"), nullptr)}));
    // Tenths are turned back into the float setting on every value change while dragging: 7
    // becomes 0.7.
    connect(m_pauseSlider, &QSlider::valueChanged, this, [this](int tenths) {
        if (m_settings)
            m_settings->setPauseSensitivity(float(tenths / 10.0));
    });

    m_filterSwitch = addSwitchRow(detection, QStringLiteral("filterArtifacts"), "advanced.filterArtifacts",
                                  "advanced.filterArtifacts.hint");
    connect(m_filterSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setFilterArtifacts(on);
    });
    m_dictionarySwitch = addSwitchRow(detection, QStringLiteral("dictionaryAsContext"),
                                      "advanced.dictionaryAsContext", "advanced.dictionaryAsContext.hint");
    connect(m_dictionarySwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setDictionaryAsContext(on);
    });
    page->addSection(detection);
}

// Pasting.
void AdvancedSettingsPane::addPastingSection(SettingsPage* page)
{
    auto* pasting = new SettingsSection(qtTrId("advanced.paste"), page);
    m_spacingSwitch = addSwitchRow(pasting, QStringLiteral("spaceBetweenDictations"),
                                   "advanced.spaceBetweenDictations", "advanced.spaceBetweenDictations.hint");
    connect(m_spacingSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setSpaceBetweenDictations(on);
    });
    m_restoreSwitch = addSwitchRow(pasting, QStringLiteral("restoreClipboard"), "advanced.restoreClipboard",
                                   "advanced.restoreClipboard.hint");
    connect(m_restoreSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setRestoreClipboard(on);
    });
    // The editor is four lines high plus 12 for its frame. Tab moves focus instead of inserting a
    // tab character.
    m_chordRulesEdit = new QPlainTextEdit;
    m_chordRulesEdit->setObjectName(QStringLiteral("pasteChordRules"));
    m_chordRulesEdit->setAccessibleName(qtTrId("advanced.pasteChords"));
    m_chordRulesEdit->setPlaceholderText(QStringLiteral("my-terminal = ctrl+shift+v"));
    m_chordRulesEdit->setTabChangesFocus(true);
    m_chordRulesEdit->setFixedHeight(m_chordRulesEdit->fontMetrics().lineSpacing() * 4 + 12);
    m_chordRulesProblem = captionLabel(QString());
    m_chordRulesProblem->setObjectName(QStringLiteral("pasteChordRulesProblem"));
    Theme::setTextColor(m_chordRulesProblem, Theme::red());
    pasting->addRow(stackedRows(pasting, 6,
                                {new QLabel(qtTrId("advanced.pasteChords")), m_chordRulesEdit,
                                 captionLabel(qtTrId("advanced.pasteChords.hint")), m_chordRulesProblem}));
    // Each edit writes the rules at once: lines are trimmed and blank ones dropped, so "  a =
    // ctrl+v\n\n" is stored as the single rule "a = ctrl+v". sync compares using the same
    // normalisation.
    connect(m_chordRulesEdit, &QPlainTextEdit::textChanged, this, [this] {
        QStringList lines;
        for (const QString& line : m_chordRulesEdit->toPlainText().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        if (m_settings)
            m_settings->setPasteChordRules(lines);
    });
    page->addSection(pasting);
}

// Experimental.
void AdvancedSettingsPane::addExperimentalSection(SettingsPage* page)
{
    auto* experimental = new SettingsSection(qtTrId("advanced.experimental"), page);
    // Uses the same tenths scheme as the pause slider, with its own key limits.
    m_temperatureSlider = new TenthsSlider(SettingsKeys::temperature);
    m_temperatureSlider->setObjectName(QStringLiteral("temperature"));
    m_temperatureSlider->setAccessibleName(qtTrId("advanced.temperature"));
    experimental->addRow(stackedRows(
        experimental, 8,
        {titleValueRow(qtTrId("advanced.temperature"), &m_temperatureValue, nullptr), m_temperatureSlider,
         endLabelsRow(qtTrId("advanced.strict"), qtTrId("advanced.creative"), nullptr)}));
    connect(m_temperatureSlider, &QSlider::valueChanged, this, [this](int tenths) {
        if (m_settings)
            m_settings->setTemperature(float(tenths / 10.0));
    });

    // Puts a title, a value label and the stepper into one padded row and adds it to the section.
    // The value label is handed back through `value` for sync to fill. The stepper's accessible
    // name is the row's title.
    auto stepperRow = [&](const QString& title, Stepper* stepper, QLabel** value) {
        auto* row = new QWidget(experimental);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 7, 12, 7);
        layout->addWidget(new QLabel(title, row));
        layout->addStretch(1);
        *value = new QLabel(row);
        Theme::setTextColor(*value, Theme::secondaryText());
        layout->addWidget(*value);
        layout->addSpacing(8);
        stepper->setParent(row);
        stepper->setAccessibleName(title);
        layout->addWidget(stepper);
        experimental->addRow(row);
    };
    // The stepper's range comes from the key's limits, converted to int.
    m_retryStepper =
        new Stepper(int(SettingsKeys::retryAttempts.minimum), int(SettingsKeys::retryAttempts.maximum));
    m_retryStepper->setObjectName(QStringLiteral("retryAttempts"));
    stepperRow(qtTrId("advanced.retryAttempts"), m_retryStepper, &m_retryValue);
    connect(m_retryStepper, &Stepper::stepped, this, [this](int value) {
        if (m_settings)
            m_settings->setRetryAttempts(value);
    });
    m_workersStepper =
        new Stepper(int(SettingsKeys::parallelWorkers.minimum), int(SettingsKeys::parallelWorkers.maximum));
    m_workersStepper->setObjectName(QStringLiteral("parallelWorkers"));
    stepperRow(qtTrId("advanced.parallelWorkers"), m_workersStepper, &m_workersValue);
    connect(m_workersStepper, &Stepper::stepped, this, [this](int value) {
        if (m_settings)
            m_settings->setParallelWorkers(value);
    });
    experimental->addFooterText(qtTrId("advanced.experimental.hint"));
    page->addSection(experimental);
}

// Push-to-talk read from the keyboard devices (opt-in).
void AdvancedSettingsPane::addInputDeviceSection(SettingsPage* page)
{
    auto* inputDevices = new SettingsSection(qtTrId("advanced.inputDevices"), page);
    m_inputDeviceSwitch = new ToggleSwitch;
    m_inputDeviceSwitch->setObjectName(QStringLiteral("inputDeviceHotkey"));
    m_inputDeviceSwitch->setAccessibleName(qtTrId("advanced.inputDevices.toggle"));
    // The switch takes its state from the setting only here, since sync does not update it. A null
    // m_settings leaves it off.
    m_inputDeviceSwitch->setChecked(m_settings && m_settings->inputDeviceHotkey.value());
    auto* inputDeviceRow = new QWidget;
    auto* inputDeviceLayout = new QHBoxLayout(inputDeviceRow);
    inputDeviceLayout->setContentsMargins(0, 0, 0, 0);
    inputDeviceLayout->addWidget(new QLabel(qtTrId("advanced.inputDevices.toggle"), inputDeviceRow));
    inputDeviceLayout->addStretch(1);
    inputDeviceLayout->addWidget(m_inputDeviceSwitch);
    m_inputDeviceStatus = captionLabel(QString());
    m_inputDeviceStatus->setObjectName(QStringLiteral("inputDeviceStatus"));
    m_inputDeviceStatus->setWordWrap(true);
    QLabel* inputDeviceHint = captionLabel(qtTrId("advanced.inputDevices.hint"));
    inputDeviceHint->setWordWrap(true);
    inputDevices->addRow(
        stackedRows(inputDevices, 4, {inputDeviceRow, inputDeviceHint, m_inputDeviceStatus}));
    // Toggling writes the setting and refreshes the status line directly, because no Settings
    // signal for this key is connected.
    connect(m_inputDeviceSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->inputDeviceHotkey.set(on);
        showInputDeviceStatus();
    });
    page->addSection(inputDevices);
    // The status is also shown when the pane is built, before any toggle.
    showInputDeviceStatus();
}

// Reset.
void AdvancedSettingsPane::addResetSection(SettingsPage* page)
{
    auto* resetSection = new SettingsSection(QString(), page);
    m_resetButton = new QPushButton(qtTrId("advanced.resetToDefault"));
    m_resetButton->setObjectName(QStringLiteral("resetToDefault"));
    m_resetButton->setFlat(true);
    m_resetButton->setCursor(Qt::PointingHandCursor);
    Theme::setTextColor(m_resetButton, Theme::red());
    auto* resetRow = new QWidget;
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(6, 3, 6, 3);
    resetLayout->addWidget(m_resetButton);
    resetLayout->addStretch(1);
    resetSection->addRow(resetRow);
    // Reset applies the Standard preset, the same call that clicking the Standard tile makes.
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        if (m_settings)
            m_settings->applyPreset(SettingsPreset::Standard);
    });
    page->addSection(resetSection);
}

// m_platform must be non-null here. An Allowed state splits three ways: devices already being
// read, the portal route for the desktop shortcut, or access that is merely permitted.
// NotPermitted puts the owning group of the devices into the text.
void AdvancedSettingsPane::showInputDeviceStatus()
{
    const PlatformServices& platform = *m_platform;
    const InputDeviceAccess access = platform.inputDeviceAccess();
    QString text;
    switch (access.state) {
    case InputDeviceAccess::State::Allowed:
        if (platform.readsInputDevices())
            text = qtTrId("advanced.inputDevices.inUse");
        else if (platform.desktopShortcut().route() == DesktopShortcut::Route::Portal)
            text = qtTrId("advanced.inputDevices.portalFirst");
        else
            text = qtTrId("advanced.inputDevices.allowed");
        break;
    case InputDeviceAccess::State::NotPermitted:
        //: %1 is the group owning the devices, usually "input"
        text = qtTrId("advanced.inputDevices.notPermitted").arg(access.group);
        break;
    case InputDeviceAccess::State::NoDevices:
        text = qtTrId("advanced.inputDevices.noDevices");
        break;
    case InputDeviceAccess::State::Unsupported:
        text = qtTrId("advanced.inputDevices.unsupported");
        break;
    }
    m_inputDeviceStatus->setText(text);
}

QList<QAbstractButton*> AdvancedSettingsPane::hardwareSegments() const
{
    // The segments come back in the order they were added, which is the order of
    // HardwareMode::allCases.
    return m_hardwareGroup->buttons();
}

void AdvancedSettingsPane::sync()
{
    if (!m_settings)
        return;
    const Settings& s = *m_settings;
    const SettingsPreset preset = s.preset();
    // Each tile is selected only when its preset equals the current one.
    for (PresetButton* button : m_presetButtons)
        button->setSelected(button->preset() == preset);
    m_presetFooter->setText(preset.descriptionText());

    // Showing a value must not write it back: the controls' signals are held while they follow.
    {
        const QSignalBlocker blocker(m_hardwareGroup);
        // The current mode's index in allCases picks the segment. A mode not found gives index -1,
        // for which QButtonGroup::button returns null, so no segment is checked then.
        const int index = HardwareMode::allCases().indexOf(s.hardwareMode());
        if (QAbstractButton* segment = m_hardwareGroup->button(index))
            segment->setChecked(true);
    }
    m_hardwareFooter->setText(s.hardwareMode() == HardwareMode::Performance
                                  ? qtTrId("advanced.hardware.performance.hint")
                                  : qtTrId("advanced.hardware.efficiency.hint"));

    {
        const QSignalBlocker blocker(m_pauseSlider);
        // qRound turns 0.7 × 10 into 7 even when the float product lands just below 7.
        m_pauseSlider->setValue(qRound(double(s.pauseSensitivity()) * 10));
    }
    m_pauseValue->setText(s.pauseSensitivityDescription());
    // The same description goes to the visible label and to the slider's screen-reader value.
    m_pauseSlider->setValueText(s.pauseSensitivityDescription());

    {
        const QSignalBlocker blocker(m_filterSwitch);
        m_filterSwitch->setChecked(s.filterArtifacts());
    }
    {
        const QSignalBlocker blocker(m_dictionarySwitch);
        m_dictionarySwitch->setChecked(s.dictionaryAsContext());
    }

    {
        // Both switches are held at once within the same scope; each blocker is released at the
        // closing brace.
        const QSignalBlocker spacing(m_spacingSwitch);
        m_spacingSwitch->setChecked(s.spaceBetweenDictations());
        const QSignalBlocker restore(m_restoreSwitch);
        m_restoreSwitch->setChecked(s.restoreClipboard());
    }
    {
        // The text the user is typing stays as typed; only a change from elsewhere replaces it.
        QStringList shown;
        for (const QString& line : m_chordRulesEdit->toPlainText().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                shown << line.trimmed();
        // If the editor shows "a = x" with a trailing blank line and Settings holds just "a = x",
        // they match, and the editor keeps its text and cursor.
        if (shown != s.pasteChordRules()) {
            const QSignalBlocker blocker(m_chordRulesEdit);
            m_chordRulesEdit->setPlainText(s.pasteChordRules().join(QLatin1Char('\n')));
        }
        QStringList rejected;
        // parseRules reports the lines it could not read through `rejected`. The red label lists
        // them joined by commas, and it is hidden when the list is empty.
        PasteChords::parseRules(s.pasteChordRules(), &rejected);
        m_chordRulesProblem->setText(
            rejected.isEmpty()
                ? QString()
                : qtTrId("advanced.pasteChords.rejected").arg(rejected.join(QStringLiteral(", "))));
        m_chordRulesProblem->setVisible(!rejected.isEmpty());
    }

    {
        const QSignalBlocker blocker(m_temperatureSlider);
        m_temperatureSlider->setValue(qRound(double(s.temperature()) * 10));
    }
    m_temperatureValue->setText(oneDecimal(s.temperature()));
    m_temperatureSlider->setValueText(oneDecimal(s.temperature()));

    // The stepper gets the stored value clamped to the key's limits, while the label beside it
    // shows the stored value unchanged.
    m_retryStepper->setValue(int(std::clamp(s.retryAttempts(), SettingsKeys::retryAttempts.minimum,
                                            SettingsKeys::retryAttempts.maximum)));
    m_retryValue->setText(QString::number(s.retryAttempts()));
    m_workersStepper->setValue(int(std::clamp(s.parallelWorkers(), SettingsKeys::parallelWorkers.minimum,
                                              SettingsKeys::parallelWorkers.maximum)));
    // Zero parallel workers shows the translated "auto" text instead of "0".
    m_workersValue->setText(s.parallelWorkers() == 0 ? qtTrId("advanced.auto")
                                                     : QString::number(s.parallelWorkers()));
}
