#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The one table from the symbol names the views use ("mic.fill", "gear", ...) to icons.
//
// Without a colour, the desktop's icon theme is asked first (freedesktop names), and our own SVG
// drawn in the palette's text colour stands in when the theme has no such icon or there is no
// theme at all. With a colour, our own SVG is always used, tinted: theme icons come in their own
// colours and could not show the state colours (red while recording, green when granted...).
// Main thread.
namespace Icons {

QIcon icon(const QString& symbol, const QColor& tint = QColor());

// The freedesktop theme name for a symbol, or an empty string when the table has none.
QString themeName(const QString& symbol);

// Whether our own SVG exists for the symbol (every name in the table has one).
bool hasFallback(const QString& symbol);

// Every symbol name in the table.
QStringList symbols();

} // namespace Icons
