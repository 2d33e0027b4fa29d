#pragma once

#include <QDateTime>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// The name shown for a language code in the history ("de" -> "Deutsch"); a code outside the
// table shows in upper case. Not localized: each language is named in itself.
QString historyLanguageName(const QString& code);

// The age of `timestamp` at `now` in words ("5 minutes ago"), localized.
QString relativeAge(const QDateTime& timestamp, const QDateTime& now);

// The list of the history window. Tracks the row under the pointer (the row shows its copy
// button then) and handles clicks on that button without touching the selection.
class HistoryListView : public QListView
{
    Q_OBJECT
public:
    explicit HistoryListView(QWidget* parent = nullptr);

    // The row under the pointer, or -1.
    int hoveredRow() const { return m_hoveredRow; }

    // Where the copy button of `row` sits, in viewport coordinates.
    QRect copyButtonRect(int row) const;

signals:
    void copyButtonClicked(const QModelIndex& index);
    void hoveredRowChanged(int row);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHoveredRow(int row);

    int m_hoveredRow = -1;
    QPersistentModelIndex m_pressedOnButton;
};

// Draws one history entry (`HistoryEntryRow`): the text on at most three lines, its age and
// language below in a smaller, secondary font, a separator, and while the pointer is over the row
// a copy button on the right.
class HistoryEntryRow : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int maxTextLines = 3;
    static constexpr int copyButtonSize = 24;

    explicit HistoryEntryRow(HistoryListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The lines the text is drawn with at `width`: at most three, the last cut with "…" when
    // the text is longer. For tests and for sizing.
    static QStringList textLines(const QString& text, const QFont& font, int width);

    // The second line of a row: the age and, for a known language, "•" and its name.
    static QString metaText(const QDateTime& timestamp, const QString& language, const QDateTime& now);

    static QRect copyButtonRect(const QRect& rowRect);

private:
    int textWidth(int rowWidth) const;

    HistoryListView* m_view;
};
