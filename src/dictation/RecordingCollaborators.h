#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The recorder as the recording service uses it. Main thread.
class AudioRecorderInterface
{
public:
    virtual ~AudioRecorderInterface() = default;

    // Starts recording the default microphone into a new private WAV file. A failure is the
    // recorder's own reason; the caller says that the recording failed.
    virtual QCoro::Task<Result<>> startRecording() = 0;

    // Stops the recording and returns the path of the finished audio file, or nothing when no file
    // exists.
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;

    // Whether the running recording has received samples from the microphone yet; false when
    // none runs.
    virtual bool hasSamples() const = 0;

    // The running recording's input level, 0..1 (see AudioCapture::inputLevel); 0 when none runs.
    virtual double inputLevel() const = 0;
};

// The clipboard and the synthetic paste. Main thread; neither call blocks.
class ClipboardInterface
{
public:
    virtual ~ClipboardInterface() = default;

    // Remembers the window that has the focus now as the one the next paste is meant for (called
    // when a dictation starts).
    virtual void rememberTarget() = 0;

    // Puts `text` on the clipboard (replacing what was there).
    virtual void copyToClipboard(const QString& text) = 0;

    // Schedules the paste keystroke into the focused window (50 ms later) and returns at once.
    virtual void paste() = 0;
};
