#pragma once

#include "dictation/RecordingState.h"

#include <QAbstractButton>
#include <QWidget>

class QToolButton;
class QTimer;

// The text part of a recent-item row: the text on one line, cut at the end, and a green
// checkmark while the "copied" feedback shows. Clicking it copies.
class RowTextButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RowTextButton(QWidget* parent = nullptr);

    void setShowsCheckmark(bool shows);
    bool showsCheckmark() const { return m_checkmark; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_checkmark = false;
};

// One recent transcription in the tray panel. Clicking the text puts it on the clipboard and shows
// a checkmark for 1.5 s; while the pointer is over the row a delete button appears.
class TranscriptionRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(bool showCopiedFeedback READ showCopiedFeedback NOTIFY showCopiedFeedbackChanged)

public:
    static constexpr int copiedFeedbackMs = 1500;

    explicit TranscriptionRow(const TranscriptionItem& item, QWidget* parent = nullptr);

    const TranscriptionItem& item() const { return m_item; }
    bool isHovering() const { return m_isHovering; }
    bool showCopiedFeedback() const { return m_showCopiedFeedback; }

    RowTextButton* copyButton() const { return m_copyButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }

    // Clears the clipboard, puts the text on it, and shows the checkmark for 1.5 s.
    void copy();

signals:
    void deleteRequested(const QUuid& id);
    void isHoveringChanged();
    void showCopiedFeedbackChanged();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setHovering(bool hovering);
    void setShowCopiedFeedback(bool shows);

    TranscriptionItem m_item;
    bool m_isHovering = false;
    bool m_showCopiedFeedback = false;
    RowTextButton* m_copyButton;
    QToolButton* m_deleteButton;
};
