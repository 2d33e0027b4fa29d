/*
 * Builds the settings window's grouped forms and its small custom controls. A SettingsPage scrolls
 * a column of SettingsSections. Each section stacks an optional header, a painted rounded box
 * whose rows are separated by inset hairlines, and a footer created on first use. The switch,
 * stepper, badge and busy indicator each paint themselves from palette and theme colours. The
 * stepper keeps a clamped integer and enables its buttons by it, and the busy indicator turns an
 * arc on a timer that runs only while it is shown.
 */
#include "ui/SettingsForm.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor boxColor(const QPalette& pal)
{
    // A shade off the window colour, like the grouped forms of desktop settings dialogs.
    const QColor window = pal.color(QPalette::Window);
    // Light windows get a slight 4 % lift and dark ones 25 %, so the box stands off the window in
    // both themes: lightness 240 takes lighter(104), and lightness 40 takes lighter(125).
    return window.lightness() > 128 ? window.lighter(104) : window.lighter(125);
}

class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.1);
        // The line starts 12 px in, matching the left margin of labelled rows, and stops a pixel
        // short of the right edge.
        p.fillRect(rect().adjusted(12, 0, -1, 0), c);
    }
};

class RoundedBox : public QFrame
{
public:
    explicit RoundedBox(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12);
        p.setPen(QPen(border, 1));
        p.setBrush(boxColor(palette()));
        // The half-pixel inset keeps the 1 px border on whole pixels inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

QLabel* captionLabel(const QString& text, QWidget* parent, qreal scale)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::scaledFont(scale));
    label->setWordWrap(true);
    Theme::setTextColor(label, Theme::secondaryText());
    return label;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // With an empty header no label is made, and headerLabel() returns null.
    if (!header.isEmpty()) {
        m_header = new QLabel(header, this);
        m_header->setFont(Theme::scaledFont(0.92, true));
        m_header->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(m_header);
    }
    m_box = new RoundedBox(this);
    m_boxLayout = new QVBoxLayout(m_box);
    m_boxLayout->setContentsMargins(0, 2, 0, 2);
    m_boxLayout->setSpacing(0);
    layout->addWidget(m_box);
}

void SettingsSection::addRow(QWidget* row)
{
    // A non-empty box layout means this is not the first row, so a hairline goes in between; the
    // count includes hairlines, which only matters in that it is non-zero.
    if (m_boxLayout->count() > 0)
        m_boxLayout->addWidget(new Hairline(m_box));
    // Rows are reparented into the box so they are painted over its rounded fill, whatever parent
    // the caller gave them.
    row->setParent(m_box);
    m_boxLayout->addWidget(row);
}

QWidget* SettingsSection::addLabelledRow(const QString& title, QWidget* control)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 7, 12, 7);
    auto* label = new QLabel(title, row);
    layout->addWidget(label);
    // The stretch pushes the control to the right edge; the buddy lets the title's mnemonic move
    // focus to the control.
    layout->addStretch(1);
    layout->addWidget(control);
    label->setBuddy(control);
    addRow(row);
    return row;
}

QVBoxLayout* SettingsSection::footerLayout()
{
    // The footer is created lazily and appended to the section's outer layout, so it lands below
    // the box, which the constructor has already added.
    if (!m_footer) {
        m_footer = new QWidget(this);
        m_footerLayout = new QVBoxLayout(m_footer);
        m_footerLayout->setContentsMargins(4, 0, 4, 0);
        m_footerLayout->setSpacing(4);
        layout()->addWidget(m_footer);
    }
    return m_footerLayout;
}

QLabel* SettingsSection::addFooterText(const QString& text)
{
    QVBoxLayout* footer = footerLayout();
    // The caption is parented to the footer, so it follows the footer's margins.
    QLabel* label = captionLabel(text, m_footer);
    footer->addWidget(label);
    return label;
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A resizable content widget tracks the viewport's width; with the horizontal bar off, rows
    // narrow and wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    // Both the content and the viewport leave their backgrounds unpainted, so the window colour
    // shows behind the sections.
    scroll->viewport()->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(18);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void SettingsPage::addSection(SettingsSection* section)
{
    m_layout->addWidget(section);
}

void SettingsPage::addStretch()
{
    // Call this after the last section, so spare height collects below the sections instead of
    // spreading between them.
    m_layout->addStretch(1);
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    const int h = qMax(18, fontMetrics().height() + 2);
    // Height is a text line plus 2, at least 18; width is twice that, less 4. A 16 px font line
    // gives 32×18.
    return QSize(h * 2 - 4, h);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    // The track uses the hint's size, not the widget's, left-aligned and centred vertically, so a
    // stretched switch does not grow.
    QRectF track(QPointF(0, (height() - hint.height()) / 2.0), QSizeF(hint));
    track.adjust(1, 1, -1, -1);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.22);
    QColor on = Theme::accent();
    if (!isEnabled()) {
        on.setAlphaF(0.4);
        off.setAlphaF(0.1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    const qreal radius = track.height() / 2;
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // The knob is 4 px shorter than the track and sits 2 px in from whichever end matches the
    // checked state: an 18 px hint gives a 16 px track and a 12 px knob.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QColor focus = Theme::accent();
        focus.setAlphaF(0.5);
        p.setPen(QPen(focus, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

Stepper::Stepper(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(minimum)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_minus = new QToolButton(this);
    m_minus->setText(QStringLiteral("−"));
    m_minus->setAutoRepeat(true);
    m_plus = new QToolButton(this);
    m_plus->setText(QStringLiteral("+"));
    m_plus->setAutoRepeat(true);
    for (QToolButton* b : {m_minus, m_plus}) {
        b->setFixedSize(26, 22);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
    }
    connect(m_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(+1); });
    updateButtons();
}

void Stepper::setValue(int value)
{
    // Out-of-range values are clamped before the comparison, so setting 99 on a 0–10 stepper that
    // is already at 10 emits nothing.
    value = qBound(m_minimum, value, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    updateButtons();
    emit valueChanged(m_value);
}

void Stepper::step(int delta)
{
    // At a bound the step does nothing and emits no signals; otherwise valueChanged is emitted
    // through setValue, followed by stepped.
    const int next = qBound(m_minimum, m_value + delta, m_maximum);
    if (next == m_value)
        return;
    setValue(next);
    emit stepped(next);
}

void Stepper::updateButtons()
{
    // Each button is enabled only while a step in its direction would change the value.
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);
}

void Stepper::keyPressEvent(QKeyEvent* event)
{
    // Up, Right and Plus step up; Down, Left and Minus step down; any other key is passed on to
    // QWidget's handler.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right || event->key() == Qt::Key_Plus)
        step(+1);
    else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left || event->key() == Qt::Key_Minus)
        step(-1);
    else
        QWidget::keyPressEvent(event);
}

Badge::Badge(QWidget* parent) : QLabel(parent)
{
    setFont(Theme::scaledFont(0.78, true));
    setContentsMargins(6, 1, 6, 1);
    setAlignment(Qt::AlignCenter);
}

void Badge::setBadge(const QString& text, const QColor& color)
{
    m_color = color;
    setText(text);
    Theme::setTextColor(this, color);
    // An empty text hides the badge entirely, fill included.
    setVisible(!text.isEmpty());
}

void Badge::paintEvent(QPaintEvent* event)
{
    {
        // The fill is drawn first, in its own scope, so this painter is finished before QLabel
        // paints the text over it.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.2);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QLabel::paintEvent(event);
}

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

QSize BusyIndicator::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, 2.2));
    p.drawEllipse(r);
    QColor arc = palette().color(QPalette::WindowText);
    arc.setAlphaF(0.6);
    p.setPen(QPen(arc, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree and positive means counter-clockwise, so the negated
    // start makes the 100° arc turn clockwise. At 30° per 80 ms tick, a full turn takes 12 ticks,
    // or 960 ms.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent*)
{
    m_angle = (m_angle + 30) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent*)
{
    // The timer runs only while the widget is shown; the check avoids starting a second timer on
    // repeated show events.
    if (!m_timer)
        m_timer = startTimer(80);
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    // Resetting the id lets the next show start a fresh timer.
    m_timer = 0;
}
