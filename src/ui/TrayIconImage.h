#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

class RecordingState;

// "m:ss" from whole seconds (truncated towards zero); minutes are not wrapped into hours
// (75 minutes read "75:00"). Used by the tray icon's tooltip and the panel's header.
QString formatDuration(double seconds);

// What the tray shows for the dictation state: the microphone glyph in one of four looks and a
// tooltip that carries the duration while recording.
namespace TrayIconImage {

enum class Look
{
    Idle,         // outline, in the tray's text colour
    Starting,     // red outline: the microphone is not listening yet
    Recording,    // red, filled
    Transcribing, // blue, filled
};

// The look for a state (idle without one).
Look look(const RecordingState* state);

// The symbol name and the colour of a look; `foreground` is the tray's text colour.
QString symbol(Look look);
QColor color(Look look, const QColor& foreground);

QIcon icon(Look look, const QColor& foreground);

// The tray's icon, as pixmaps of every size in trayIconSizes() (hosts such as swaybar draw the
// pixmap nearest their slot as given, without scaling it to fit). Where the tray tells its
// foreground colour (`hostForeground`), the glyph of icon() in it; elsewhere the panel's colour
// is unknown, and the glyph is white on a filled round badge with a light rim, which reads on
// light and dark panels alike: dark grey while idle, red while recording, blue while
// transcribing.
QIcon trayIcon(Look look, const std::optional<QColor>& hostForeground);
QList<int> trayIconSizes();

// The idle or the recording look in the application palette's text colour (window icons).
QString symbol(bool isRecording);
QIcon icon(bool isRecording);

QString toolTip(bool isRecording, bool isTranscribing, double duration);

} // namespace TrayIconImage
