#include "dictation/AudioRecorder.h"

#include "platform/AudioInput.h"
#include "platform/Log.h"
#include "platform/LogCategories.h"
#include "platform/LogLines.h"
#include "platform/PlatformServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString AudioRecorderError::localizedDescription() const
{
    switch (kind) {
    case Kind::RecordingFailed:
        return QStringLiteral("Aufnahme fehlgeschlagen: ") + message;
    case Kind::PermissionDenied:
        return QStringLiteral("Mikrofon-Zugriff wurde verweigert");
    case Kind::NoAudioData:
        return QStringLiteral("Keine Audio-Daten aufgenommen");
    }
    return {};
}

AudioRecorder::AudioRecorder()
    : AudioRecorder(PlatformServices::current().audioInput(), RecordingFolder::forEnvironment())
{
}

AudioRecorder::AudioRecorder(std::shared_ptr<AudioInput> input, RecordingFolder folder)
    : m_input(std::move(input)), m_directory(folder.path()), m_prepareFolder(true)
{
}

AudioRecorder::AudioRecorder(std::shared_ptr<AudioInput> input, QString directory)
    : m_input(std::move(input)), m_directory(std::move(directory))
{
}

AudioRecorder::~AudioRecorder() = default;

QCoro::Task<std::optional<QString>> AudioRecorder::startRecording()
{
    const QString fileName = RecordingFolder::newRecordingName();
    const QString path = QDir(m_directory).filePath(fileName);
    m_currentRecordingPath = path;
    if (m_prepareFolder) {
        const QString problem = RecordingFolder(m_directory).prepare();
        if (!problem.isEmpty()) {
            Log::error(LogCategory::audio(), QStringLiteral("❌ ") + problem);
            co_return AudioRecorderError::recordingFailed(problem).localizedDescription();
        }
    }

    AudioInput::StartResult started = co_await m_input->startCapture(path);
    if (!started.capture) {
        if (started.created) {
            // The stream did not start: the file holds no audio. Leaving it would make the stop that
            // follows transcribe an empty recording instead of reporting that nothing was recorded.
            QFile::remove(path);
            co_return AudioRecorderError::recordingFailed(QStringLiteral("Recorder konnte nicht starten: ") +
                                                          started.error)
                .localizedDescription();
        }
        co_return AudioRecorderError::recordingFailed(started.error).localizedDescription();
    }
    // A capture still running from an earlier start ends here (its file is finished, not deleted).
    m_audioRecorder = std::move(started.capture);
    Log::info(LogCategory::audio(), LogLine::recordingRuns + fileName);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AudioRecorder::stopRecording()
{
    const double elapsed = m_audioRecorder ? m_audioRecorder->elapsedSeconds() : 0.0;
    if (m_audioRecorder) {
        if (!m_audioRecorder->stop()) {
            Log::warning(LogCategory::audio(), LogLine::recordingNotFinished);
            Log::error(LogCategory::audio(), LogLine::encodingError + m_audioRecorder->problem());
        }
        m_audioRecorder.reset();
    }

    if (!m_currentRecordingPath || !QFileInfo::exists(*m_currentRecordingPath)) {
        Log::warning(LogCategory::audio(), LogLine::noAudioFile);
        co_return std::nullopt;
    }

    const QFileInfo info(*m_currentRecordingPath);
    Log::info(LogCategory::audio(), LogLine::recordingStopped + info.fileName());
    Log::info(LogCategory::audio(), LogLine::recordingSize(elapsed, info.size()));
    if (elapsed < 0.5)
        Log::warning(LogCategory::audio(), LogLine::veryShortRecording);
    co_return m_currentRecordingPath;
}

bool AudioRecorder::hasSamples() const
{
    return m_audioRecorder && m_audioRecorder->firstSampleTime().has_value();
}

double AudioRecorder::inputLevel() const
{
    return m_audioRecorder ? m_audioRecorder->inputLevel() : 0.0;
}
