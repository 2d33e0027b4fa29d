/*
 * Maps a recording state to one of four looks and turns each look into a glyph name, a colour, an
 * icon and a tooltip. trayIcon() renders a look at every size in trayIconSizes(), either as the
 * plain coloured glyph when the host's foreground colour is known or as a glyph on a rimmed round
 * badge otherwise. The bool overloads cover only Idle and Recording and take the glyph colour from
 * the application palette. formatDuration supplies the duration in the recording tooltip.
 */
#include "ui/TrayIconImage.h"

#include "dictation/RecordingState.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <cmath>

QString formatDuration(double seconds)
{
    // A NaN or infinite duration reads 0:00 instead of reaching the integer cast.
    if (!std::isfinite(seconds))
        seconds = 0;
    const long long whole = static_cast<long long>(std::trunc(seconds));
    // In C++ whole % 60 keeps the sign of whole, so llabs removes it from the seconds: -65 s reads
    // "-1:05", while -5.5 s truncates to -5 and reads "0:05".
    return QString::asprintf("%lld:%02lld", whole / 60, std::llabs(whole % 60));
}

namespace TrayIconImage {

Look look(const RecordingState* state)
{
    if (!state)
        return Look::Idle;
    // Starting takes precedence over recording, so a state that is both shows the red outline.
    if (state->isRecording())
        return state->isStarting() ? Look::Starting : Look::Recording;
    if (state->isStarting())
        return Look::Starting;
    if (state->isTranscribing())
        return Look::Transcribing;
    return Look::Idle;
}

QString symbol(Look look)
{
    // Starting shares the outline with Idle; only its red colour tells them apart.
    switch (look) {
    case Look::Recording:
    case Look::Transcribing:
        return QStringLiteral("mic.fill");
    case Look::Idle:
    case Look::Starting:
        break;
    }
    return QStringLiteral("mic");
}

QColor color(Look look, const QColor& foreground)
{
    switch (look) {
    case Look::Starting:
    case Look::Recording:
        return Theme::red();
    case Look::Transcribing:
        return Theme::blue();
    case Look::Idle:
        break;
    }
    // Idle follows the colour passed in, the tray's text colour.
    return foreground;
}

QIcon icon(Look look, const QColor& foreground)
{
    // Always our own glyph: the tray shows the app's mark, not whatever the theme calls a microphone.
    return Icons::icon(symbol(look), color(look, foreground));
}

QList<int> trayIconSizes()
{
    // Panels of 22-48 px at 100 % and 200 % (swaybar's slot is its height less twice its
    // padding); up to 64, the largest size Qt hands to a StatusNotifier host.
    return {16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 64};
}

namespace {

QColor badgeColor(Look look)
{
    switch (look) {
    case Look::Recording:
        // A little darker than the glyph's red, so that the badge also stands out on white.
        return Theme::red().darker(115);
    case Look::Transcribing:
        return Theme::blue();
    case Look::Idle:
    case Look::Starting:
        break;
    }
    return QColor(0x33, 0x37, 0x40);
}

QPixmap badge(Look look, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim grows with the size: 1 px up to 22 px, 2 px at 44, about 2.9 px at 64; insetting the
    // circle by half the rim keeps the stroke inside the pixmap.
    const qreal rim = std::max(1.0, size / 22.0);
    const QRectF circle = QRectF(0, 0, size, size).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 200), rim));
    painter.setBrush(badgeColor(look));
    painter.drawEllipse(circle);
    // The glyph in the middle 64 %, white; while starting, red on the idle badge.
    const QColor glyphColor = look == Look::Starting ? QColor(0xff, 0x6b, 0x6b) : QColor(Qt::white);
    // At 22 px the inset is 3.96, and toAlignedRect widens the 14.08 px square to a 16 px square
    // at (3, 3).
    const qreal inset = size * 0.18;
    const QRect glyph = QRectF(inset, inset, size - 2 * inset, size - 2 * inset).toAlignedRect();
    Icons::icon(symbol(look), glyphColor).paint(&painter, glyph);
    return pixmap;
}

} // namespace

QIcon trayIcon(Look look, const std::optional<QColor>& hostForeground)
{
    QIcon result;
    // The coloured glyph is built once and rendered at each size; it stays null when badges are
    // drawn instead.
    const QIcon glyph = hostForeground ? icon(look, *hostForeground) : QIcon();
    for (const int size : trayIconSizes()) {
        if (!hostForeground) {
            result.addPixmap(badge(look, size));
            continue;
        }
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        glyph.paint(&painter, pixmap.rect());
        // Painting is finished before the pixmap is added to the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QString symbol(bool isRecording)
{
    return symbol(isRecording ? Look::Recording : Look::Idle);
}

QIcon icon(bool isRecording)
{
    // The application palette's text colour stands in for the tray's foreground, so the idle glyph
    // follows the palette.
    return icon(isRecording ? Look::Recording : Look::Idle,
                QApplication::palette().color(QPalette::WindowText));
}

QString toolTip(bool isRecording, bool isTranscribing, double duration)
{
    // Recording wins over transcribing; its tooltip takes the formatted duration as its argument.
    if (isRecording)
        return qtTrId("tray.tooltipRecording").arg(formatDuration(duration));
    if (isTranscribing)
        return qtTrId("tray.tooltipTranscribing");
    return qtTrId("tray.tooltip");
}

} // namespace TrayIconImage
