#pragma once

#include "dictation/DictationCommands.h"
#include "dictation/RecordingState.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class OverlaySurface;
class QLabel;
class QTimer;
class QToolButton;
class LevelMeter;

// The small on-screen indicator of a dictation: a frameless window near the bottom centre of the
// screen that holds the focused window, showing "starting", then "recording" with the live input
// level, then "transcribing", with a ✕ that cancels. It never takes the keyboard focus (the text
// goes to the window the user is working in) and hides once the cycle is over; a cycle that ended
// without pasting shows why for a moment first (showOutcome). The user can turn it off
// (SettingsKeys::showRecordingOverlay).
//
// Where the desktop gives an OverlaySurface (Wayland compositors with a layer shell, on which a
// window would be tiled and focused), the widget is never shown as a window: it is drawn into an
// image for the surface, again whenever what it shows changes, and a click on the surface goes
// to the button under it. Main thread.
class DesktopProbe;
template <typename T> class Setting;

class RecordingOverlay : public QWidget
{
    Q_OBJECT

public:
    enum class Phase
    {
        Hidden,
        Starting,
        Recording,
        Transcribing,
        Outcome, // why the last cycle pasted nothing, for outcomeDuration
    };

    static constexpr int outcomeDurationMs = 2500;

    // `surface` may be null: then the overlay is a window of its own.
    RecordingOverlay(RecordingState* state, DictationCommands* commands,
                     std::shared_ptr<OverlaySurface> surface = nullptr, QWidget* parent = nullptr);
    ~RecordingOverlay() override;

    // The setting that turns the overlay off (none: always on). It outlives the overlay.
    void showOnlyWhen(const Setting<bool>* enabled) { m_enabled = enabled; }
    // Where the active window is, to appear on its screen (none: the screen under the cursor).
    void setDesktopProbe(std::shared_ptr<const DesktopProbe> probe) { m_probe = std::move(probe); }

    // On screen, as a window or on the surface.
    bool isShownOnScreen() const;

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
    void present(bool appearing);
    void dismiss();
    // Draws the widget for the surface and hands it over when it differs from the last image.
    void redraw();
    void clickAt(QPointF position);

    QPointer<RecordingState> m_state;
    QPointer<DictationCommands> m_commands;
    Phase m_phase = Phase::Hidden;
    QLabel* m_dot;
    QLabel* m_status;
    LevelMeter* m_meter;
    QToolButton* m_cancel;
    QString m_outcome;
    QTimer* m_outcomeTimer;
    std::shared_ptr<OverlaySurface> m_surface;
    QTimer m_redrawTimer;
    QImage m_shownImage;
    const Setting<bool>* m_enabled = nullptr;
    std::shared_ptr<const DesktopProbe> m_probe;
};
