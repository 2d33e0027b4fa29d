#pragma once

#include "dictation/RecordingCollaborators.h"
#include "dictation/RecordingFolder.h"

#include <QString>

#include <memory>
#include <optional>

class AudioCapture;
class AudioInput;

// Records the default microphone into a new WAV file (16 kHz, mono, 16-bit) in its folder, named
// by a new upper-case UUID, and hands the file over on stop together with a few log lines about
// it. Main thread. Never deletes a file it has handed over.
class AudioRecorder final : public AudioRecorderInterface
{
public:
    // Prepares `folder` (see RecordingFolder::prepare) before every recording; a folder that
    // cannot be used fails the start.
    AudioRecorder(std::shared_ptr<AudioInput> input, RecordingFolder folder);
    // Records into `directory` as it is.
    AudioRecorder(std::shared_ptr<AudioInput> input, QString directory);
    ~AudioRecorder() override;

    QCoro::Task<Result<>> startRecording() override;
    QCoro::Task<std::optional<QString>> stopRecording() override;
    bool hasSamples() const override;
    double inputLevel() const override;
    bool hasBrokenOff() const override;

    // The file of the current or last recording (also after a failed start).
    std::optional<QString> currentRecordingPath() const { return m_currentRecordingPath; }

    // The capture running now, if any.
    const AudioCapture* activeCapture() const { return m_audioRecorder.get(); }

private:
    std::shared_ptr<AudioInput> m_input;
    QString m_directory;
    bool m_prepareFolder = false;
    std::unique_ptr<AudioCapture> m_audioRecorder;
    std::optional<QString> m_currentRecordingPath;
};
