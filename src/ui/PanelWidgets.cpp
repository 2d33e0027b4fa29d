/*
 * Three small painted widgets: a translucent one-pixel rule, a coloured circle with optional
 * centred text, and an action-row button that lays out its icon, elided title and right-aligned
 * trailing label by hand. Each widget works out its own geometry from font metrics and icon size,
 * and repaints when its text or state changes. The button tracks hover itself and combines it with
 * focus and press to choose how strong the highlight is.
 */
#include "ui/PanelWidgets.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

Divider::Divider(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The rule's colour comes from the palette's window fill, so autoFillBackground paints the
    // whole one-pixel height in the window text colour at 14 % opacity.
    setFixedHeight(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    QColor line = pal.color(QPalette::WindowText);
    line.setAlphaF(0.14);
    pal.setColor(QPalette::Window, line);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void StatusDot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void StatusDot::setText(const QString& text)
{
    m_text = text;
    update();
}

QSize StatusDot::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!m_text.isEmpty()) {
        QFont font = Theme::scaledFont(1.0, true);
        // The text is half the diameter in pixels, never under 8: a 20 px dot gets 10 px text, and
        // a 12 px dot gets 8 px.
        font.setPixelSize(qMax(8, m_diameter / 2));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }
}

PanelActionButton::PanelActionButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelActionButton::setTrailingText(const QString& text)
{
    m_trailing = text;
    updateGeometry();
    update();
}

void PanelActionButton::setSymbol(const QString& symbol, const QColor& tint)
{
    m_symbol = symbol;
    setIcon(Icons::icon(symbol, tint));
}

QSize PanelActionButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Height is the taller of a text line and the icon, plus 10 px of padding. Width adds the 8 px
    // left margin, the icon, an 8 px gap, the title and 16 px; a trailing label adds its own width
    // and an 8 px gap.
    const int height = qMax(fm.height(), iconSize().height()) + 10;
    int width = 8 + iconSize().width() + 8 + fm.horizontalAdvance(text()) + 16;
    if (!m_trailing.isEmpty())
        width += fm.horizontalAdvance(m_trailing) + 8;
    return QSize(width, height);
}

QSize PanelActionButton::minimumSizeHint() const
{
    // Only the icon and its margins are required, so in a narrow layout the title elides instead
    // of forcing the row wider.
    return QSize(iconSize().width() + 16, sizeHint().height());
}

void PanelActionButton::enterEvent(QEnterEvent* event)
{
    // Hover is kept in a member that paintEvent reads to pick the highlight alpha.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PanelActionButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PanelActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool highlighted = enabled && (m_hovered || hasFocus() || isDown());
    if (highlighted) {
        QColor fill = palette().color(QPalette::Highlight);
        // Press outweighs hover, which outweighs focus alone: 0.28, 0.16 and 0.10 of the highlight
        // colour.
        fill.setAlphaF(isDown() ? 0.28 : (m_hovered ? 0.16 : 0.10));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, fill);
    }

    const QRect content = rect().adjusted(8, 0, -8, 0);
    const QRect iconRect(content.left(), (height() - iconSize().height()) / 2, iconSize().width(),
                         iconSize().height());
    icon().paint(&p, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);

    QColor textColor = palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    int right = content.right();
    if (!m_trailing.isEmpty()) {
        p.setPen(Theme::secondaryText());
        const int w = fontMetrics().horizontalAdvance(m_trailing);
        // The trailing label is measured and drawn flush with the right margin first, then the
        // title's right edge moves left by its width plus 8. With a 200 px row, a 16 px icon and a
        // 40 px trailing label: content spans 8–191, the label covers 151–191, right becomes 143,
        // and the title starts at 32 with 111 px.
        p.drawText(QRect(right - w, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignRight, m_trailing);
        right -= w + 8;
    }
    p.setPen(textColor);
    const QRect textRect(iconRect.right() + 9, 0, right - iconRect.right() - 9, height());
    // A title wider than the space left ends in an ellipsis instead of running under the trailing
    // label.
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
