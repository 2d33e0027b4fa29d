#pragma once

#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;
class LevelMeter;

// The small on-screen indicator of a dictation: a frameless window near the bottom centre of the
// screen that holds the focused window, showing "starting", then "recording" with the live input
// level, then "transcribing", with a ✕ that cancels. It never takes the keyboard focus (the text
// goes to the window the user is working in) and hides once the cycle is over; a cycle that ended
// without pasting shows why for a moment first (showOutcome). The user can turn it off
// (SettingsKeys::showRecordingOverlay). Main thread.
class RecordingOverlay : public QWidget
{
    Q_OBJECT

public:
    // On unless the user turned it off.
    static bool isEnabled();
    static void setEnabled(bool enabled);

    enum class Phase
    {
        hidden,
        starting,
        recording,
        transcribing,
        outcome, // why the last cycle pasted nothing, for outcomeDuration
    };

    static constexpr int outcomeDurationMs = 2500;

    RecordingOverlay(RecordingState* state, RecordingService* service, QWidget* parent = nullptr);

    Phase phase() const { return m_phase; }
    QString statusText() const;
    double level() const;
    QToolButton* cancelButton() const { return m_cancel; }

    // Shows `text` (why nothing was pasted) for outcomeDurationMs once no cycle is running; a
    // new cycle replaces it.
    void showOutcome(const QString& text);

    // Where the overlay goes in a screen's available area: centred, a little above the bottom.
    static QPoint placement(const QRect& area, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place();

    QPointer<RecordingState> m_state;
    QPointer<RecordingService> m_service;
    Phase m_phase = Phase::hidden;
    QLabel* m_dot;
    QLabel* m_status;
    LevelMeter* m_meter;
    QToolButton* m_cancel;
    QString m_outcome;
    QTimer* m_outcomeTimer;
};
