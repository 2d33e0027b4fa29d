/*
 * Builds one row of recent transcriptions: a custom-painted text button that copies on click and a
 * delete tool button revealed on hover. Enter and leave events drive setHovering, which shows the
 * delete button and makes paintEvent draw a grey rounded background; copy() drives
 * setShowCopiedFeedback, which forwards to the button's checkmark. Both setters ignore repeated
 * values and emit their change signals only on a real change, backing the two properties. The row
 * holds its own copy of the item, from which the copied text and the emitted id are taken.
 */
#include "ui/TranscriptionRow.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

RowTextButton::RowTextButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Expanding horizontally, together with stretch 1 in the row layout, lets the text take all
    // the width the delete button leaves.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RowTextButton::setShowsCheckmark(bool shows)
{
    // Skipping equal values avoids needless repaints.
    if (shows == m_checkmark)
        return;
    m_checkmark = shows;
    update();
}

QSize RowTextButton::sizeHint() const
{
    // The full text width plus 24 px, and one text line plus 2 px in height.
    return QSize(fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 2);
}

QSize RowTextButton::minimumSizeHint() const
{
    // A minimum of 40 px lets the row shrink far below its text; paintEvent elides what does not
    // fit.
    return QSize(40, fontMetrics().height() + 2);
}

void RowTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The checkmark is a square of three quarters of the line height: a 16 px line gives 12 px,
    // and 12 + 6 = 18 px are taken from the text's width.
    const int mark = fontMetrics().height() * 3 / 4;
    int textWidth = width();
    if (m_checkmark)
        textWidth -= mark + 6;
    p.setPen(palette().color(QPalette::WindowText));
    // simplified() turns newlines and runs of whitespace into single spaces, so a multi-line
    // transcription is shown on one line before eliding.
    const QString shown = fontMetrics().elidedText(text().simplified(), Qt::ElideRight, textWidth);
    const QRect textRect(0, 0, textWidth, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (m_checkmark) {
        // Places the mark 6 px after the drawn, possibly elided text, but never beyond the space
        // reserved for it at the right.
        const int x = qMin(fontMetrics().horizontalAdvance(shown) + 6, textWidth + 6);
        Icons::icon(QStringLiteral("checkmark"), Theme::green()).paint(&p, QRect(x, (height() - mark) / 2, mark, mark));
    }
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.6);
        p.setPen(QPen(focus, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 px pen on pixel centres, keeping the frame crisp and
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

TranscriptionRow::TranscriptionRow(const TranscriptionItem& item, QWidget* parent) : QWidget(parent), m_item(item)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);

    m_copyButton = new RowTextButton(this);
    m_copyButton->setText(item.text);
    m_copyButton->setToolTip(qtTrId("menu.copyHint"));
    m_copyButton->setAccessibleName(item.text);
    m_copyButton->setAccessibleDescription(qtTrId("menu.copyHint"));
    connect(m_copyButton, &QAbstractButton::clicked, this, &TranscriptionRow::copy);
    layout->addWidget(m_copyButton, 1);

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setIcon(Icons::icon(QStringLiteral("xmark"), Theme::secondaryText()));
    m_deleteButton->setIconSize(QSize(10, 10));
    m_deleteButton->setToolTip(qtTrId("menu.delete"));
    m_deleteButton->setAccessibleName(qtTrId("menu.delete"));
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    QSizePolicy keep = m_deleteButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // the text does not jump when the button appears
    m_deleteButton->setSizePolicy(keep);
    // Hidden until the pointer enters the row; setHovering toggles it, and the retained size means
    // no relayout when it does.
    m_deleteButton->setVisible(false);
    // The row does not remove itself; whoever handles deleteRequested decides what happens to the
    // item.
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { emit deleteRequested(m_item.id); });
    layout->addWidget(m_deleteButton);
}

void TranscriptionRow::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_item.text);
    setShowCopiedFeedback(true);
    // Every click schedules its own reset; the first one to fire hides the checkmark.
    QTimer::singleShot(copiedFeedbackMs, this, [this] { setShowCopiedFeedback(false); });
}

void TranscriptionRow::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_deleteButton->setVisible(hovering);
    update();
    // Emitted after the state, the button and the repaint request are updated, so listeners read
    // the new value.
    emit isHoveringChanged();
}

void TranscriptionRow::setShowCopiedFeedback(bool shows)
{
    if (shows == m_showCopiedFeedback)
        return;
    m_showCopiedFeedback = shows;
    m_copyButton->setShowsCheckmark(shows);
    emit showCopiedFeedbackChanged();
}

void TranscriptionRow::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void TranscriptionRow::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void TranscriptionRow::paintEvent(QPaintEvent*)
{
    // When not hovered nothing is painted and the parent's background shows through.
    if (!m_isHovering)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill(128, 128, 128);
    // A 15 % grey reads as a faint highlight on both light and dark backgrounds.
    fill.setAlphaF(0.15);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, fill);
}
