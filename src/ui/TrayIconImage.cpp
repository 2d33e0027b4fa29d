#include "ui/TrayIconImage.h"

#include "dictation/RecordingState.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    const long long whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, std::llabs(whole % 60));
}

namespace TrayIconImage {

Look look(const RecordingState* state)
{
    if (!state)
        return Look::idle;
    if (state->isRecording())
        return state->isStarting() ? Look::starting : Look::recording;
    if (state->isStarting())
        return Look::starting;
    if (state->isTranscribing())
        return Look::transcribing;
    return Look::idle;
}

QString symbol(Look look)
{
    switch (look) {
    case Look::recording:
    case Look::transcribing:
        return QStringLiteral("mic.fill");
    case Look::idle:
    case Look::starting:
        break;
    }
    return QStringLiteral("mic");
}

QColor color(Look look, const QColor& foreground)
{
    switch (look) {
    case Look::starting:
    case Look::recording:
        return Theme::red();
    case Look::transcribing:
        return Theme::blue();
    case Look::idle:
        break;
    }
    return foreground;
}

QIcon icon(Look look, const QColor& foreground)
{
    // Always our own glyph: the tray shows the app's mark, not whatever the theme calls a microphone.
    return Icons::icon(symbol(look), color(look, foreground));
}

QString symbol(bool isRecording)
{
    return symbol(isRecording ? Look::recording : Look::idle);
}

QIcon icon(bool isRecording)
{
    return icon(isRecording ? Look::recording : Look::idle,
                QApplication::palette().color(QPalette::WindowText));
}

QString toolTip(bool isRecording, bool isTranscribing, double duration)
{
    if (isRecording)
        return qtTrId("tray.tooltipRecording").arg(formatDuration(duration));
    if (isTranscribing)
        return qtTrId("tray.tooltipTranscribing");
    return qtTrId("tray.tooltip");
}

} // namespace TrayIconImage
