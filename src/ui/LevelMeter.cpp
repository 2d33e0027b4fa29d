/*
 * Paints twelve rounded bars, lighting in green a number of them that follows the clamped input
 * level. setLevel repaints only when the value actually changes.
 */
#include "ui/LevelMeter.h"

#include "ui/Theme.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kBars = 12;
constexpr int kBarWidth = 4;
constexpr int kGap = 3;
} // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelMeter::setLevel(double level)
{
    // NaN, both infinities and negative values all become 0. Values above 1 are capped at 1.
    if (!std::isfinite(level) || level < 0.0)
        level = 0.0;
    level = std::min(level, 1.0);
    if (level == m_level)
        return;
    m_level = level;
    update();
}

QSize LevelMeter::sizeHint() const
{
    // 12 bars of 4 px with 11 gaps of 3 px give 81 px wide, and the height is 18 px.
    return QSize(kBars * kBarWidth + (kBars - 1) * kGap, 18);
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Speech sits far below full scale: a square-root curve makes quiet speech visible.
    const int lit = int(std::ceil(std::sqrt(m_level) * kBars - 0.25));
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.18);
    const int h = height();
    for (int i = 0; i < kBars; ++i) {
        // Bars rise towards the middle, like a waveform.
        const double shape = 0.45 + 0.55 * std::sin(M_PI * (i + 0.5) / kBars);
        // At 18 px tall the outer bars are 9 px and the middle ones 17 px. 3 px is the floor for
        // very short widgets.
        const int barHeight = std::max(3, int(h * shape));
        const QRectF bar(i * (kBarWidth + kGap), (h - barHeight) / 2.0, kBarWidth, barHeight);
        p.setBrush(i < lit ? Theme::green() : off);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
}
