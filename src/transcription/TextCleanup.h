#pragma once

#include <QString>
#include <QStringList>

// Turning the engine's segment texts into the text that is pasted.
namespace TextCleanup {

// The silence markers the engine may write, in the order they are removed.
const QStringList& artifactMarkers();

// The texts, each trimmed, joined with one space between neighbours; empty ones left out.
QString joinSegments(const QStringList& texts);

// Every marker removed wherever it occurs, in any letter case; the spaces around it stay. Then
// trimmed at both ends.
QString removeArtifactMarkers(const QString& text);

// Number of user-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, qsizetype count);

// Decimal text of a 32-bit float: the shortest that reads back as the same float, with at least
// one digit after the point ("0.0", "0.2").
QString shortestDecimal(float value);

} // namespace TextCleanup
