#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The few colours and fonts the views share, so states look the same everywhere.
namespace Theme {

inline QColor red() { return QColor(0xe0, 0x3e, 0x3e); }
inline QColor orange() { return QColor(0xe8, 0x86, 0x0c); }
inline QColor green() { return QColor(0x2e, 0xa0, 0x4f); }
inline QColor blue() { return QColor(0x2f, 0x7b, 0xdc); }
inline QColor accent() { return blue(); }

// The secondary text colour of the current palette (between text and background).
QColor secondaryText();

// The application font scaled by `factor`, optionally bold.
QFont scaledFont(qreal factor, bool bold = false);

// The monospaced system font at the application font's size times `factor`.
QFont monospaceFont(qreal factor = 1.0);

// Sets the palette's text colours of a label-like widget to `color`.
void setTextColor(QWidget* widget, const QColor& color);

} // namespace Theme
