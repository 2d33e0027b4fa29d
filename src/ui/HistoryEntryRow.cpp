/*
 * Helpers for history rows, the list view and the row delegate, which work as a pair.
 * HistoryListView tracks the row under the pointer and turns presses on that row's copy button
 * into copyButtonClicked without touching the selection. HistoryEntryRow reads the hovered row
 * back from the view to decide where to draw the button. Both classes place the button with the
 * same static copyButtonRect, so hit tests match the drawing. sizeHint and paint both call
 * textLines with the same font and width, so each row's height fits the lines drawn in it.
 */
#include "ui/HistoryEntryRow.h"

#include "ui/HistoryListModel.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace {

// Row padding: 6 px above the text and below the caption, 12 px at each side; kLineSpacing is the
// gap between the text and the caption.
constexpr int kVerticalPadding = 6;
constexpr int kHorizontalPadding = 12;
constexpr int kLineSpacing = 4;

// The caption font is the theme font scaled by 0.85; sizeHint and paint both call this, so the
// measured and drawn heights agree.
QFont captionFont()
{
    return Theme::scaledFont(0.85);
}

} // namespace

QString historyLanguageName(const QString& code)
{
    // Built on the first call. Codes must match exactly, so "EN" or "en-US" miss the table and
    // come back as "EN" and "EN-US".
    static const QHash<QString, QString> names = {
        {QStringLiteral("de"), QStringLiteral("Deutsch")},   {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("Français")},  {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},  {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")}, {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},   {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
    };
    return names.value(code, code.toUpper());
}

QString relativeAge(const QDateTime& timestamp, const QDateTime& now)
{
    // A timestamp in the future counts as zero seconds, and each bucket rounds down: 4 s gives
    // ageNow, 90 s gives ageMinutes with 1, 7200 s gives ageHours with 2.
    const qint64 seconds = qMax<qint64>(0, timestamp.secsTo(now));
    if (seconds < 5)
        return qtTrId("history.ageNow");
    if (seconds < 60)
        return qtTrId("history.ageSeconds", int(seconds));
    if (seconds < 3600)
        return qtTrId("history.ageMinutes", int(seconds / 60));
    if (seconds < 86400)
        return qtTrId("history.ageHours", int(seconds / 3600));
    return qtTrId("history.ageDays", int(seconds / 86400));
}

// Mouse tracking and WA_Hover give the viewport move events with no button held, and these drive
// the hover row. Sizes are not uniform because each row's height follows its wrapped text, and
// Adjust relays the items whenever the view resizes.
HistoryListView::HistoryListView(QWidget* parent) : QListView(parent)
{
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setWordWrap(true);
}

QRect HistoryListView::copyButtonRect(int row) const
{
    // With no model, or a row outside it, the result is a null rect, which contains no point, so
    // every hit test on it fails.
    if (!model() || row < 0 || row >= model()->rowCount())
        return QRect();
    return HistoryEntryRow::copyButtonRect(visualRect(model()->index(row, 0)));
}

void HistoryListView::setHoveredRow(int row)
{
    // Repaints only when the row changes, and then the whole viewport, so both the row losing
    // hover and the row gaining it redraw.
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
    emit hoveredRowChanged(row);
}

void HistoryListView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setHoveredRow(index.isValid() ? index.row() : -1);
    QListView::mouseMoveEvent(event);
}

void HistoryListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A left press on the copy button is not passed on to QListView, so it neither selects nor
    // starts a drag; the row is remembered as a persistent index until the release.
    if (event->button() == Qt::LeftButton && index.isValid() && copyButtonRect(index.row()).contains(pos)) {
        m_pressedOnButton = index;
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that started on the button ends here. The click fires only if the release lands
    // inside that same row's button, so dragging off the button cancels it.
    if (m_pressedOnButton.isValid()) {
        const QModelIndex index = m_pressedOnButton;
        m_pressedOnButton = QPersistentModelIndex();
        if (copyButtonRect(index.row()).contains(event->position().toPoint()))
            emit copyButtonClicked(index);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void HistoryListView::leaveEvent(QEvent* event)
{
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

bool HistoryListView::viewportEvent(QEvent* event)
{
    // Over the copy button the tooltip names the action and stays while the pointer is inside the
    // button. Anywhere else any open tooltip is hidden and the event is consumed, so the list
    // shows no other tooltips.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && copyButtonRect(index.row()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), qtTrId("history.copy"), viewport(), copyButtonRect(index.row()));
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    // A Leave on the viewport, for example onto the scroll bar, clears the hover just as
    // leaveEvent does.
    if (event->type() == QEvent::Leave)
        setHoveredRow(-1);
    return QListView::viewportEvent(event);
}

void HistoryListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Row heights depend on the width (the text wraps).
    scheduleDelayedItemsLayout();
}

HistoryEntryRow::HistoryEntryRow(HistoryListView* view) : QStyledItemDelegate(view), m_view(view) {}

// A 24 px square at the top right of the row. Example: a row from x 0 to 399 puts the button at x
// 364 to 387, 12 px from the edge and 6 px below the top.
QRect HistoryEntryRow::copyButtonRect(const QRect& rowRect)
{
    return QRect(rowRect.right() - kHorizontalPadding - copyButtonSize + 1, rowRect.top() + kVerticalPadding,
                 copyButtonSize, copyButtonSize);
}

// Example: a 400 px row leaves 400 - 24 - 24 - 12 = 340 px for text; the width never drops below
// 40 px.
int HistoryEntryRow::textWidth(int rowWidth) const
{
    // Space for the copy button is always kept, so the text does not rewrap under the pointer.
    return qMax(40, rowWidth - 2 * kHorizontalPadding - copyButtonSize - 12);
}

// QTextLayout breaks the text at word boundaries, or inside a word too long for the width, and
// each line's substring is collected.
QStringList HistoryEntryRow::textLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() == maxTextLines - 1) {
            // The last line we show takes the rest of the text, cut at the end.
            QString rest = text.mid(line.textStart());
            // Line breaks become spaces so that the remainder elides as one line.
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trailing newline or line-separator characters of a hard-broken line are dropped so they
        // are not drawn.
        while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    // Empty text still yields one empty line, so the row keeps one line of height.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

QString HistoryEntryRow::metaText(const QDateTime& timestamp, const QString& language, const QDateTime& now)
{
    QString meta = relativeAge(timestamp, now);
    // An empty language or "auto" leaves only the age; "de" appends "  •  Deutsch".
    if (!language.isEmpty() && language != QLatin1String("auto"))
        meta += QStringLiteral("  •  ") + historyLanguageName(language);
    return meta;
}

QSize HistoryEntryRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width comes from the viewport rather than option.rect, so the height is measured at the
    // width the row is painted at.
    const int rowWidth = m_view ? m_view->viewport()->width() : option.rect.width();
    const QString text = index.data(HistoryListModel::TextRole).toString();
    const QFontMetrics body(option.font);
    const QFontMetrics caption(captionFont());
    const int lines = textLines(text, option.font, textWidth(rowWidth)).size();
    // Example: two lines with a 17 px line spacing and a 14 px caption give 12 + 34 + 4 + 14 + 1 =
    // 65 px. A row is never shorter than the button plus its padding, 36 px.
    const int height = kVerticalPadding * 2 + lines * body.lineSpacing() + kLineSpacing + caption.height() + 1;
    return QSize(rowWidth, qMax(height, copyButtonSize + 2 * kVerticalPadding));
}

void HistoryEntryRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = m_view && m_view->hoveredRow() == index.row();
    const QPalette& pal = opt.palette;
    if (selected) {
        // The active highlight is used even in an inactive window, so a selection looks the same
        // in either state.
        painter->fillRect(opt.rect, pal.color(QPalette::Active, QPalette::Highlight));
    } else if (hovered) {
        QColor hover(128, 128, 128);
        hover.setAlphaF(0.08);
        painter->fillRect(opt.rect, hover);
    }

    const QColor textColor = selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                      : pal.color(QPalette::Text);
    // On a selected row the caption uses the highlighted text colour at 80% opacity.
    QColor secondary = selected ? textColor : Theme::secondaryText();
    if (selected)
        secondary.setAlphaF(0.8);

    const QRect rect = opt.rect;
    const int left = rect.left() + kHorizontalPadding;
    const int width = textWidth(rect.width());
    int y = rect.top() + kVerticalPadding;

    const QFontMetrics body(opt.font);
    painter->setFont(opt.font);
    painter->setPen(textColor);
    for (const QString& line : textLines(index.data(HistoryListModel::TextRole).toString(), opt.font, width)) {
        painter->drawText(QRect(left, y, width, body.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += body.lineSpacing();
    }
    y += kLineSpacing;

    const QFont caption = captionFont();
    painter->setFont(caption);
    painter->setPen(secondary);
    // The age is measured against the current UTC time at each paint, so ages advance only when
    // the list repaints.
    const QString meta = metaText(index.data(HistoryListModel::TimestampRole).toDateTime(),
                                  index.data(HistoryListModel::LanguageRole).toString(),
                                  QDateTime::currentDateTimeUtc());
    painter->drawText(QRect(left, y, width, QFontMetrics(caption).height()), Qt::AlignLeft | Qt::AlignVCenter, meta);

    // The copy icon appears on the hovered row only. Its rounded background appears only while the
    // cursor position, mapped into the viewport, lies inside the button itself.
    if (hovered) {
        const QRect button = copyButtonRect(rect);
        const QPoint cursor = m_view->viewport()->mapFromGlobal(QCursor::pos());
        if (button.contains(cursor)) {
            QColor fill(128, 128, 128);
            fill.setAlphaF(0.18);
            QPainterPath path;
            path.addRoundedRect(QRectF(button), 5, 5);
            painter->fillPath(path, fill);
        }
        const int glyph = 16;
        const QRect iconRect(button.center().x() - glyph / 2 + 1, button.center().y() - glyph / 2 + 1, glyph, glyph);
        Icons::icon(QStringLiteral("doc.on.doc"), selected ? textColor : Theme::secondaryText())
            .paint(painter, iconRect);
    }

    // The separator under every row.
    QColor line = pal.color(QPalette::WindowText);
    line.setAlphaF(0.10);
    painter->setPen(QPen(line, 1));
    // The line sits at the row's bottom pixel plus 0.5, so the 1 px pen covers exactly that pixel
    // row.
    painter->drawLine(QPointF(rect.left(), rect.bottom() + 0.5), QPointF(rect.right() + 1, rect.bottom() + 0.5));
    painter->restore();
}
