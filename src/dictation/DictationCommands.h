#pragma once

#include <QObject>

class PushToTalkHotkey;
class RecordingService;

// The things a user asks of dictation, whoever asks: the hotkey's own keys go through the
// hotkey; the desktop's shortcut, D-Bus and the command line, the tray and the overlay call these.
// Each action is defined here once.
//
// press() and release() are the hotkey's, so that every press meets the same rules (a press while
// pressed, a release while released do nothing; the release limit). toggle() lets go of a pressed
// hotkey, stops a recording that starts or runs, and presses otherwise. cancel() drops the
// recording and lets go of the hotkey, so that the next press starts a new dictation.
//
// Without a hotkey (tests of the layers above), press and release start and stop the recording
// directly. Main thread.
class DictationCommands : public QObject
{
    Q_OBJECT

public:
    // Both outlive the commands; `hotkey` may be null.
    explicit DictationCommands(RecordingService& recording, PushToTalkHotkey* hotkey = nullptr,
                               QObject* parent = nullptr);

    void press();
    void release();
    void toggle();
    void cancel();
    // The newest text of the history once more (see RecordingService::pasteLast).
    void pasteLast();

    RecordingService& recording() const { return m_recording; }

private:
    RecordingService& m_recording;
    PushToTalkHotkey* m_hotkey;
};
