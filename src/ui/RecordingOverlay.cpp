/*
 * Drives a small status overlay from a recording-state object. follow() derives one phase from the
 * starting, recording and transcribing flags plus a pending outcome message, and updates the dot
 * colour, label, level meter and cancel button. It then either shows the widget as a top-level
 * window near the bottom of the focused screen, or renders it into images for an overlay surface.
 * State signals, the outcome timer and showOutcome all go through follow(), which keeps m_phase.
 * With a surface, a 50 ms timer re-renders so the meter moves, unchanged images are not resent,
 * and surface clicks go to the button under the point.
 */
#include "ui/RecordingOverlay.h"

#include "platform/OverlaySurface.h"
#include "settings/Setting.h"
#include "ui/FocusedScreen.h"
#include "ui/Icons.h"
#include "ui/LevelMeter.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace {
constexpr int kRadius = 12;
// Gap between the bottom of the screen's available area and the overlay; it is also passed to the
// surface in redraw.
constexpr int kBottomMargin = 64;
constexpr int kOutcomeWidth = 380;
// How often the image on an overlay surface is drawn anew (the level meter moves).
constexpr int kRedrawIntervalMs = 50;
} // namespace

RecordingOverlay::RecordingOverlay(RecordingState* state, DictationCommands* commands,
                                   std::shared_ptr<OverlaySurface> surface, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      m_state(state), m_commands(commands), m_outcomeTimer(new QTimer(this)), m_surface(std::move(surface))
{
    // When the outcome period ends, follow() runs again, finds the timer inactive and no cycle
    // running, and hides the overlay.
    m_outcomeTimer->setSingleShot(true);
    m_outcomeTimer->setInterval(outcomeDurationMs);
    connect(m_outcomeTimer, &QTimer::timeout, this, &RecordingOverlay::follow);
    setObjectName(QStringLiteral("RecordingOverlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(qtTrId("overlay.windowTitle"));

    // Dark in every theme, so it reads over any window.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    dark.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    setPalette(dark);
    setAutoFillBackground(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    m_dot = new QLabel(this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel(this);
    m_status->setFont(Theme::scaledFont(1.0, true));
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    m_meter = new LevelMeter(this);
    row->addWidget(m_meter, 0, Qt::AlignVCenter);
    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("overlayCancel"));
    m_cancel->setAutoRaise(true);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setIcon(Icons::icon(QStringLiteral("xmark"), QColor(0xf2, 0xf2, 0xf2)));
    m_cancel->setIconSize(QSize(14, 14));
    m_cancel->setToolTip(qtTrId("overlay.cancel"));
    m_cancel->setAccessibleName(qtTrId("overlay.cancel"));
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    connect(m_cancel, &QToolButton::clicked, this, [this] {
        if (m_commands)
            m_commands->cancel();
    });

    // Starting, recording and transcribing changes all go through follow(). The level only feeds
    // the meter, which follow() shows just while recording. Because of QPointer, a destroyed state
    // reads as null inside the lambda.
    if (m_state) {
        for (auto signal : {&RecordingState::isRecordingChanged, &RecordingState::isTranscribingChanged,
                            &RecordingState::isStartingChanged})
            connect(m_state, signal, this, &RecordingOverlay::follow);
        connect(m_state, &RecordingState::inputLevelChanged, this,
                [this] { m_meter->setLevel(m_state ? m_state->inputLevel() : 0.0); });
    }
    // The redraw timer only starts once the overlay is presented, and it stops on dismiss.
    if (m_surface) {
        m_redrawTimer.setInterval(kRedrawIntervalMs);
        connect(&m_redrawTimer, &QTimer::timeout, this, &RecordingOverlay::redraw);
        connect(m_surface.get(), &OverlaySurface::clicked, this, &RecordingOverlay::clickAt);
    }
    // Sets the initial phase and label; with no state, or an idle one, this dismisses the overlay.
    follow();
}

void RecordingOverlay::showOutcome(const QString& text)
{
    // An empty message is ignored. If a cycle is still running when this is called, follow() stops
    // the timer at once, so the message is dropped, not queued.
    if (text.isEmpty())
        return;
    m_outcome = text;
    m_outcomeTimer->start();
    follow();
}

RecordingOverlay::~RecordingOverlay()
{
    if (m_surface)
        m_surface->hide();
}

bool RecordingOverlay::isShownOnScreen() const
{
    return m_surface ? m_surface->isShown() : isVisible();
}

QString RecordingOverlay::statusText() const
{
    return m_status->text();
}

double RecordingOverlay::level() const
{
    return m_meter->level();
}

QPoint RecordingOverlay::placement(const QRect& area, const QSize& size)
{
    const int x = area.left() + (area.width() - size.width()) / 2;
    // The overlay is centred horizontally with its bottom edge kBottomMargin above the area's
    // bottom, but never above the area's top. For a 1920×1080 area at the origin and a 300×40
    // overlay: x = 810, y = 1080 − 64 − 40 = 976.
    const int y = std::max(area.top(), area.bottom() + 1 - kBottomMargin - size.height());
    return QPoint(x, y);
}

void RecordingOverlay::follow()
{
    Phase phase = Phase::Hidden;
    if (m_state) {
        // When more than one flag is set, starting wins over recording, which wins over
        // transcribing.
        if (m_state->isStarting())
            phase = Phase::Starting;
        else if (m_state->isRecording())
            phase = Phase::Recording;
        else if (m_state->isTranscribing())
            phase = Phase::Transcribing;
    }
    // A new cycle replaces the last one's outcome.
    if (phase != Phase::Hidden)
        m_outcomeTimer->stop();
    else if (m_outcomeTimer->isActive())
        phase = Phase::Outcome;
    // The previous phase tells present() whether the overlay is appearing and so needs placing.
    const Phase previous = std::exchange(m_phase, phase);

    QColor dotColor = Theme::red();
    switch (phase) {
    case Phase::Starting:
        m_status->setText(qtTrId("overlay.starting"));
        dotColor = Theme::orange();
        break;
    case Phase::Recording:
        m_status->setText(qtTrId("menu.recording"));
        break;
    case Phase::Transcribing:
        m_status->setText(qtTrId("menu.transcribing"));
        dotColor = Theme::blue();
        break;
    case Phase::Outcome:
        m_status->setText(m_outcome);
        dotColor = Theme::orange();
        break;
    case Phase::Hidden:
        break;
    }
    // An outcome may be a sentence or two: it wraps instead of stretching across the screen.
    const bool wraps = phase == Phase::Outcome;
    m_status->setWordWrap(wraps);
    // The outcome label gets at least its one-line width, capped at kOutcomeWidth, so a short
    // message keeps its natural width and a longer one wraps at 380 px.
    m_status->setMinimumWidth(
        wraps ? std::min(kOutcomeWidth, m_status->fontMetrics().horizontalAdvance(m_outcome) + 1) : 0);
    m_status->setMaximumWidth(wraps ? kOutcomeWidth : QWIDGETSIZE_MAX);
    m_cancel->setVisible(phase != Phase::Outcome);
    // The dot is painted at twice its 10 px size with a device pixel ratio of 2, so it stays sharp
    // on high-density screens.
    const int dpr = 2;
    QPixmap dot(10 * dpr, 10 * dpr);
    dot.setDevicePixelRatio(dpr);
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dotColor);
        p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    }
    m_dot->setPixmap(dot);
    m_meter->setVisible(phase == Phase::Recording);
    // Resetting the level means the next recording starts its meter from zero.
    if (phase != Phase::Recording)
        m_meter->setLevel(0.0);
    setAccessibleName(m_status->text());

    // A disabled setting only stops the overlay from appearing; the label and dot are still kept
    // current.
    if (phase == Phase::Hidden || (m_enabled && !m_enabled->value())) {
        dismiss();
        return;
    }
    // The widget resizes to its new contents before present() places or renders it, since
    // placement and the rendered image both use size().
    adjustSize();
    present(previous == Phase::Hidden);
}

void RecordingOverlay::present(bool appearing)
{
    if (m_surface) {
        // On a surface there is no window to place: the image is sent now and refreshed every
        // kRedrawIntervalMs while shown.
        redraw();
        m_redrawTimer.start();
        return;
    }
    // The screen is chosen when the overlay appears; it stays there for the whole cycle.
    if (appearing || !isVisible())
        place();
    show();
    raise();
}

void RecordingOverlay::dismiss()
{
    if (!m_surface) {
        hide();
        return;
    }
    m_redrawTimer.stop();
    // Dropping the last image frees it, so the next redraw after reappearing is compared against
    // an empty image.
    m_shownImage = QImage();
    m_surface->hide();
}

void RecordingOverlay::redraw()
{
    // Drawn at the scale of the screen it goes to, whole (the compositor's buffer scale).
    const QScreen* screen = focusedScreen(m_probe.get());
    // The scale is the screen's ratio rounded up to a whole number, at least 1: a ratio of 1.25
    // gives 2, so a 300×40 overlay becomes a 600×80 image.
    const int scale = std::max(1, int(std::ceil(screen ? screen->devicePixelRatio() : 1.0)));
    QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // No window background: the corners outside the rounded shape stay transparent.
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // An identical image on a surface that is still shown is not sent again, so a tick with a
    // still meter costs only the render and the comparison.
    if (image == m_shownImage && m_surface->isShown())
        return;
    m_shownImage = image;
    m_surface->show(image, kBottomMargin);
}

void RecordingOverlay::clickAt(QPointF position)
{
    // Only a button reacts: a click on the label, dot or meter, or on a disabled button, does
    // nothing.
    auto* button = qobject_cast<QAbstractButton*>(childAt(position.toPoint()));
    if (button && button->isEnabled())
        button->click();
}

void RecordingOverlay::place()
{
    QScreen* screen = focusedScreen(m_probe.get());
    // Without a screen the overlay keeps its last position.
    if (!screen)
        return;
    // The native window is moved to the chosen screen before the position computed from that
    // screen's available area is applied.
    if (windowHandle())
        windowHandle()->setScreen(screen);
    move(placement(screen->availableGeometry(), size()));
}

void RecordingOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rounded corners without relying on a compositor.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The mask follows a polygon of the rounded rectangle, so its corners are cut without
    // antialiasing; paintEvent draws the smooth edge inside it.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void RecordingOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A faint white outline at about 19 % opacity (0x30) sets the dark fill apart from dark
    // backgrounds.
    p.setPen(QColor(0xff, 0xff, 0xff, 0x30));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
