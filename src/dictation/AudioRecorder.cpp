/*
 * Records one new file per start and hands it over on stop. startRecording names the file and
 * stores its path before anything can fail, prepares the folder when built from a RecordingFolder,
 * and asks the AudioInput for a capture. stopRecording stops and drops that capture, then returns
 * the stored path only if the file exists, logging its name, duration and size. hasSamples and
 * inputLevel read the capture held in m_audioRecorder; with none held they give false and 0.
 */
#include "dictation/AudioRecorder.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/CycleErrors.h"
#include "platform/AudioInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

AudioRecorder::AudioRecorder(std::shared_ptr<AudioInput> input, RecordingFolder folder)
    : m_input(std::move(input)), m_directory(folder.path()), m_prepareFolder(true)
{
}

AudioRecorder::AudioRecorder(std::shared_ptr<AudioInput> input, QString directory)
    : m_input(std::move(input)), m_directory(std::move(directory))
{
}

AudioRecorder::~AudioRecorder() = default;

QCoro::Task<Result<>> AudioRecorder::startRecording()
{
    const QString fileName = RecordingFolder::newRecordingName();
    const QString path = QDir(m_directory).filePath(fileName);
    // Stored before any step that can fail, so currentRecordingPath names the file even after a
    // failed start.
    m_currentRecordingPath = path;
    if (m_prepareFolder) {
        const Result<> prepared = RecordingFolder(m_directory).prepare();
        if (!prepared) {
            Log::error(LogCategory::audio(), QStringLiteral("❌ ") + prepared.error().detail());
            co_return prepared;
        }
    }

    AudioInput::StartResult started = co_await m_input->startCapture(path);
    if (!started.capture) {
        // Uses the input's own error when it gave one, and the generic no-recorder error
        // otherwise.
        const Error reason = started.error.value_or(CycleErrors::noRecorder());
        if (started.created) {
            // The stream did not start: the file holds no audio. Leaving it would make the stop that
            // follows transcribe an empty recording instead of reporting that nothing was recorded.
            QFile::remove(path);
            co_return CycleErrors::recorderDidNotStart(reason);
        }
        // When no file was created there is nothing to clean up, and the reason is returned
        // unwrapped.
        co_return reason;
    }
    // A capture still running from an earlier start ends here (its file is finished, not deleted).
    m_audioRecorder = std::move(started.capture);
    Log::info(LogCategory::audio(), LogLine::recordingRuns + fileName);
    co_return {};
}

QCoro::Task<std::optional<QString>> AudioRecorder::stopRecording()
{
    // Read before stop and reset, because afterwards there is no capture to ask. Without a capture
    // it is 0, so a file that still exists is logged as 0.00 s and as very short.
    const double elapsed = m_audioRecorder ? m_audioRecorder->elapsedSeconds() : 0.0;
    if (m_audioRecorder) {
        // A file that could not be finished is only logged; its path is still returned below if
        // the file exists.
        if (!m_audioRecorder->stop()) {
            Log::warning(LogCategory::audio(), LogLine::recordingNotFinished);
            Log::error(LogCategory::audio(), LogLine::encodingError + m_audioRecorder->problem());
        }
        // Dropped in both outcomes, so hasSamples and inputLevel report nothing until the next
        // start.
        m_audioRecorder.reset();
    }

    if (!m_currentRecordingPath || !QFileInfo::exists(*m_currentRecordingPath)) {
        Log::warning(LogCategory::audio(), LogLine::noAudioFile);
        co_return std::nullopt;
    }

    const QFileInfo info(*m_currentRecordingPath);
    Log::info(LogCategory::audio(), LogLine::recordingStopped + info.fileName());
    Log::info(LogCategory::audio(), LogLine::recordingSize(elapsed, info.size()));
    // The recording is still handed over, e.g. at 0.3 s, with only a warning.
    if (elapsed < 0.5)
        Log::warning(LogCategory::audio(), LogLine::veryShortRecording);
    co_return m_currentRecordingPath;
}

bool AudioRecorder::hasSamples() const
{
    // False until the capture has received its first sample, even while it runs.
    return m_audioRecorder && m_audioRecorder->firstSampleTime().has_value();
}

double AudioRecorder::inputLevel() const
{
    return m_audioRecorder ? m_audioRecorder->inputLevel() : 0.0;
}
