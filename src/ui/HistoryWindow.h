#pragma once

#include <QWidget>

template <typename T> class Setting;

class HistoryWindowView;
class TranscriptionHistory;

// The free-standing history window: 500 × 400 at first, centred; its position and size are kept
// in the settings (SettingsKeys::historyWindowGeometry) and restored by the next window. Closing only hides
// it.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    // `geometry` (may be null) keeps the window's place and size; it outlives the window.
    HistoryWindow(TranscriptionHistory* history, Setting<QByteArray>* geometry, QWidget* parent = nullptr);

    HistoryWindowView* view() const { return m_view; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveGeometryLater();
    void saveGeometryNow();

    HistoryWindowView* m_view;
    Setting<QByteArray>* m_geometry;
    bool m_restoring = true;
    class QTimer* m_saveTimer;
};

// Shows the history window: brings the existing one (found by its title) to the front, or
// creates it on `history`. Returns the window; whoever owns `history` deletes the window before
// it. Main thread.
HistoryWindow* openHistoryWindow(TranscriptionHistory& history, Setting<QByteArray>* geometry);
