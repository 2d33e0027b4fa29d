/*
 * Turns the dictation state into what the tray shows: a symbol name, an icon drawn in red while
 * recording or in the palette's text colour otherwise, and a translated tooltip that carries the
 * elapsed time while recording.
 */
#include "ui/MenuBarIcon.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Non-finite input counts as zero, and truncation goes towards zero, so 75.9 gives "1:15". For
    // -75 the quotient is -1 and the remainder -15; llabs keeps the seconds positive, giving
    // "-1:15".
    const long long whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, std::llabs(whole % 60));
}

namespace MenuBarIcon {

QString symbol(bool isRecording)
{
    return isRecording ? QStringLiteral("mic.fill") : QStringLiteral("mic");
}

QIcon icon(bool isRecording)
{
    // Always our own glyph: the tray shows the app's mark, not whatever the theme calls a microphone.
    const QColor color = isRecording ? Theme::red() : QApplication::palette().color(QPalette::WindowText);
    return Icons::icon(symbol(isRecording), color);
}

QString toolTip(bool isRecording, bool isTranscribing, double duration)
{
    // Recording wins when both flags are set.
    if (isRecording)
        return qtTrId("tray.tooltipRecording").arg(formatDuration(duration));
    if (isTranscribing)
        return qtTrId("tray.tooltipTranscribing");
    return qtTrId("tray.tooltip");
}

} // namespace MenuBarIcon
