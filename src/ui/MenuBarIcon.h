#pragma once

#include <QIcon>
#include <QString>

// "m:ss" from whole seconds (truncated towards zero); minutes are not wrapped into hours
// (75 minutes read "75:00"). Used by the tray icon's tooltip and the panel's header.
QString formatDuration(double seconds);

// What the tray shows for the dictation state: the microphone glyph (red and filled while
// recording) and a tooltip that carries the duration while recording.
namespace MenuBarIcon {

// The symbol name the icon draws.
QString symbol(bool isRecording);

QIcon icon(bool isRecording);

QString toolTip(bool isRecording, bool isTranscribing, double duration);

} // namespace MenuBarIcon
