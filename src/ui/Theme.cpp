/*
 * Derives shared colours and fonts from the current application palette and font at call time, so
 * results follow a theme or font change only when callers ask again.
 */
#include "ui/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace Theme {

QColor secondaryText()
{
    const QPalette pal = QApplication::palette();
    const QColor text = pal.color(QPalette::WindowText);
    const QColor base = pal.color(QPalette::Window);
    // Mixes 55 % text with 45 % background per channel: black text on a white window gives 0 ×
    // 0.55 + 1 × 0.45 = 0.45 per channel, a grey slightly nearer the text.
    return QColor::fromRgbF((text.redF() * 0.55 + base.redF() * 0.45), (text.greenF() * 0.55 + base.greenF() * 0.45),
                            (text.blueF() * 0.55 + base.blueF() * 0.45));
}

QFont scaledFont(qreal factor, bool bold)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports no point size, so its pixel size is scaled and rounded
    // instead: 13 px × 1.2 = 15.6 becomes 16 px.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setBold(bold);
    return font;
}

QFont monospaceFont(qreal factor)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont base = scaledFont(factor);
    // When the application font is sized in pixels, the fixed font keeps its own size unscaled.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF());
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    // Sets all three text roles so labels, editors and buttons pick up the colour alike.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

} // namespace Theme
