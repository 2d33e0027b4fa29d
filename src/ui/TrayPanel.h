#pragma once

#include "dictation/DictationCommands.h"
#include "dictation/RecordingState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class Divider;
class PanelActionButton;
class StatusDot;
class TranscriptionRow;

// The tray panel: the state of the dictation cycle (status light, status text, duration), the
// recent transcriptions, the current error, and the actions (start/stop, history, settings, quit).
// Everything it shows is read from the RecordingState and redrawn when one of its properties
// changes. Main thread.
// The start/stop action of the panel and the tray menu: a task on the main thread that reads
// isRecording when it runs and stops or starts the recording accordingly.
void toggleRecordingLater(QObject* context, DictationCommands* commands);

class TrayPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 300;

    TrayPanel(RecordingState* state, DictationCommands* commands, QWidget* parent = nullptr);

    RecordingState* recordingState() const { return m_state; }

    // The start/stop entry's action (toggleRecordingLater).
    void toggleRecording();
    // The cancel entry's action: discards the recording or the running transcription.
    void cancelRecording();

    // What is on screen, for tests and accessibility.
    QString statusText() const;
    QColor statusColor() const;
    QString durationText() const; // empty while hidden
    bool isDurationVisible() const;
    QList<TranscriptionRow*> rows() const;
    bool isRecentSectionVisible() const;
    bool isErrorVisible() const;
    QString errorText() const;
    PanelActionButton* startStopButton() const { return m_startStop; }
    PanelActionButton* cancelButton() const { return m_cancel; }
    PanelActionButton* historyButton() const { return m_history; }
    PanelActionButton* settingsButton() const { return m_settings; }
    PanelActionButton* quitButton() const { return m_quit; }
    int visibleDividerCount() const;

signals:
    void appeared();
    // Start, stop or cancel was chosen; the recording service acts on it on the next turn of the
    // event loop.
    void recordingActionTaken();
    void historyRequested();
    void settingsRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHeader();
    void updateRecentItems();
    void updateError();
    // Start/stop, or cancel while start/stop is disabled.
    void focusFirstEntry();
    void updateStartStop();

    QPointer<RecordingState> m_state;
    QPointer<DictationCommands> m_commands;

    StatusDot* m_dot;
    QLabel* m_status;
    QLabel* m_duration;
    QWidget* m_recentSection;
    QLabel* m_recentCaption;
    QVBoxLayout* m_rowsLayout;
    QList<TranscriptionRow*> m_rows;
    QWidget* m_errorSection;
    QLabel* m_errorIcon;
    QLabel* m_errorText;
    PanelActionButton* m_startStop;
    PanelActionButton* m_cancel;
    PanelActionButton* m_history;
    PanelActionButton* m_settings;
    PanelActionButton* m_quit;
};
