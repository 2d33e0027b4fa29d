// AudioRecorder over a scripted audio input that writes real files: file naming, the stop log
// lines with their rounding, and the failures of a start.
#include "dictation/AudioRecorder.h"
#include "core/LogLines.h"
#include "platform/AudioInput.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stands in for a running capture: it reports a fixed duration, and its stop overwrites the file
// with m_bytes zero bytes (WriteOnly truncates the header the input wrote), so the size the
// recorder logs is exactly the scripted byte count.
class ScriptedCapture : public AudioCapture
{
public:
    ScriptedCapture(QString path, qint64 bytes, double seconds, QString problem)
        : m_path(std::move(path)), m_bytes(bytes), m_seconds(seconds), m_problem(std::move(problem))
    {
    }
    double elapsedSeconds() const override { return m_seconds; }
    bool stop() override
    {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(m_bytes, '\0'));
        // A scripted problem makes stop report failure while the file is still written, which is
        // how a capture that broke off is played.
        return m_problem.isEmpty();
    }
    QString problem() const override { return m_problem; }
    double inputLevel() const override { return 0.25; }
    std::optional<std::chrono::steady_clock::time_point> firstSampleTime() const override
    {
        return std::nullopt;
    }

private:
    QString m_path;
    qint64 m_bytes;
    double m_seconds;
    QString m_problem;
};

// Each start appends the requested path to paths before anything can fail, so tests can check the
// path even for failed starts.
class ScriptedInput : public AudioInput
{
public:
    // Runs hands out a capture; ServerMissing fails before any file exists; StreamFails fails
    // after a 44-byte file was created and marked as created.
    enum class Outcome
    {
        Runs,
        ServerMissing,
        StreamFails
    };
    // The defaults give 2.346 s and 75000 bytes, the first stop case; tests change these fields
    // before start(), since the capture copies them when it is made.
    Outcome outcome = Outcome::Runs;
    qint64 bytes = 75000;
    double seconds = 2.346;
    QString problem;
    QStringList paths;

    // Both texts of the Error are the same words, so whichever one the recorder logs or returns,
    // the test can compare it with one string.
    static Error reason(Error::Kind kind, const QString& words) { return Error(kind, words, words); }

    QCoro::Task<StartResult> startCapture(const QString& filePath) override
    {
        paths << filePath;
        StartResult result;
        if (outcome == Outcome::ServerMissing) {
            result.error = reason(Error::Kind::SoundServerUnreachable,
                                  QStringLiteral("Keine Verbindung zum Audio-Server: Connection refused"));
            co_return result;
        }
        QFile file(filePath);
        // Opening fails when the recording directory does not exist, which the
        // unwritable-directory test relies on for its "Die Datei " message.
        if (!file.open(QIODevice::WriteOnly)) {
            result.error = reason(Error::Kind::CannotCreateFile,
                                  QStringLiteral("Die Datei %1 kann nicht angelegt werden").arg(filePath));
            co_return result;
        }
        file.write(QByteArray(44, '\0'));
        file.close();
        result.created = true;
        // Here result.created is already true and a header file lies on disk, so the recorder, not
        // the input, is responsible for removing it.
        if (outcome == Outcome::StreamFails) {
            result.error = reason(Error::Kind::RecordingSourceFailed,
                                  QStringLiteral("Die Aufnahmequelle startet nicht: No such entity"));
            co_return result;
        }
        result.capture = std::make_unique<ScriptedCapture>(filePath, bytes, seconds, problem);
        co_return result;
    }
};

class AudioRecorderTest : public ::testing::Test
{
protected:
    // Declared before recorder so both exist when the recorder is built from them; members are
    // constructed in declaration order.
    std::shared_ptr<ScriptedInput> input = std::make_shared<ScriptedInput>();
    QTemporaryDir directory;
    AudioRecorder recorder{input, directory.path()};

    // Why a start failed, in the words of the log; nothing when it started.
    static std::optional<QString> failure(const Result<>& started)
    {
        // Turns a start result into the error detail, or nullopt on success, so assertions print
        // the reason when a start fails.
        return started ? std::nullopt : std::optional(started.error().detail());
    }
    // QCoro::waitFor runs the coroutine to completion, keeping each test synchronous.
    std::optional<QString> start() { return failure(QCoro::waitFor(recorder.startRecording())); }
    std::optional<QString> stop() { return QCoro::waitFor(recorder.stopRecording()); }
};

} // namespace

// Two starts without a stop in between must each get a fresh path, and the recorder remembers only
// the latest.
TEST_F(AudioRecorderTest, EveryRecordingIsANewUpperCaseUuidWavInTheDirectory)
{
    LogCapture log;
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_EQ(input->paths.size(), 2);
    EXPECT_NE(input->paths[0], input->paths[1]);
    // Uppercase hex in groups of 8-4-4-4-12 followed by .wav.
    const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    for (const QString& path : input->paths) {
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QDir(directory.path()).absolutePath());
        EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
    }
    EXPECT_EQ(log.lines(), QStringList({LogLine::recordingRuns + QFileInfo(input->paths[0]).fileName(),
                                        LogLine::recordingRuns + QFileInfo(input->paths[1]).fileName()}));
    EXPECT_EQ(recorder.currentRecordingPath(), input->paths[1]);
}

TEST_F(AudioRecorderTest, StopReturnsTheFileAndLogsDurationAndTruncatedSize)
{
    struct Case
    {
        double seconds;
        qint64 bytes;
        QString sizeLine;
        bool shortWarning;
    };
    // The duration is printed with two decimals (2.346 becomes 2.35s), the size is bytes divided
    // by 1024 and truncated: 75000 gives 73, 2047 gives 1, 16044 gives 15. Only the 0.3 s case
    // expects the very-short warning.
    for (const Case& c : {Case{2.346, 75000, QStringLiteral("   Dauer: 2.35s, Größe: 73 KB"), false},
                          Case{0.3, 2047, QStringLiteral("   Dauer: 0.30s, Größe: 1 KB"), true},
                          Case{0.5, 16044, QStringLiteral("   Dauer: 0.50s, Größe: 15 KB"), false}}) {
        SCOPED_TRACE(c.sizeLine.toStdString());
        input->seconds = c.seconds;
        input->bytes = c.bytes;
        ASSERT_EQ(start(), std::nullopt);
        // Started after start() so only the stop's lines are captured.
        LogCapture log;
        const auto file = stop();
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, input->paths.last());
        QStringList expected{LogLine::recordingStopped + QFileInfo(*file).fileName(), c.sizeLine};
        if (c.shortWarning)
            expected << LogLine::veryShortRecording;
        EXPECT_EQ(log.lines(), expected);
        EXPECT_TRUE(QFileInfo::exists(*file)) << "the recorder never deletes a recording";
    }
}

TEST_F(AudioRecorderTest, StopWithoutAnyRecordingFindsNoFile)
{
    LogCapture log;
    EXPECT_EQ(stop(), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList{LogLine::noAudioFile});
}

TEST_F(AudioRecorderTest, FailedStartsCarryTheReasonAndLeaveNoEmptyFileBehind)
{
    struct Case
    {
        ScriptedInput::Outcome outcome;
        Error::Kind kind;
        QString description;
    };
    // For StreamFails the recorder reports its own kind, RecorderDidNotStart, and puts "Recorder
    // konnte nicht starten: " before the input's words.
    for (const Case& c :
         {Case{ScriptedInput::Outcome::ServerMissing, Error::Kind::SoundServerUnreachable,
               QStringLiteral("Keine Verbindung zum Audio-Server: Connection refused")},
          Case{ScriptedInput::Outcome::StreamFails, Error::Kind::RecorderDidNotStart,
               QStringLiteral(
                   "Recorder konnte nicht starten: Die Aufnahmequelle startet nicht: No such entity")}}) {
        input->outcome = c.outcome;
        LogCapture log;
        const Result<> started = QCoro::waitFor(recorder.startRecording());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind(), c.kind);
        EXPECT_EQ(started.error().detail(), c.description);
        // The remembered location is that of the failed start; no file is there, so the stop that
        // the hotkey release sends reports that nothing was recorded.
        EXPECT_EQ(recorder.currentRecordingPath(), input->paths.last());
        // In the StreamFails case the input had created this file, so its absence shows the
        // recorder removed it.
        EXPECT_FALSE(QFileInfo::exists(input->paths.last()));
        EXPECT_EQ(stop(), std::nullopt);
        EXPECT_EQ(log.lines(), QStringList{LogLine::noAudioFile});
    }
}

TEST_F(AudioRecorderTest, UnwritableDirectoryIsARecordingFailure)
{
    // A folder two levels below the temporary directory that nobody creates.
    AudioRecorder elsewhere(input, directory.path() + QStringLiteral("/missing/folder"));
    const auto error = failure(QCoro::waitFor(elsewhere.startRecording()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Die Datei ")));
    EXPECT_TRUE(error->contains(QStringLiteral("/missing/folder/")));
}

TEST_F(AudioRecorderTest, RecordingFolderIsPreparedBeforeEveryRecordingAndAnUnusableOneFailsTheStart)
{
    const RecordingFolder folder(directory.filePath(QStringLiteral("quillo")));
    AudioRecorder inFolder(input, folder);
    ASSERT_TRUE(QCoro::waitFor(inFolder.startRecording()));
    EXPECT_EQ(QFileInfo(input->paths.last()).absolutePath(), folder.path());
    // Only the owner's read, write and execute bits are set on the prepared folder.
    EXPECT_EQ(QFileInfo(folder.path()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadUser | QFile::WriteUser |
                                                          QFile::ExeUser);
    QCoro::waitFor(inFolder.stopRecording());

    // Removed while Quillo runs: made again. Replaced by a link: refused, nothing recorded.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    ASSERT_TRUE(QCoro::waitFor(inFolder.startRecording()));
    QCoro::waitFor(inFolder.stopRecording());
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    // A symbolic link to the temporary directory now stands where the folder was.
    ASSERT_TRUE(QFile::link(directory.path(), folder.path()));
    const qsizetype startsBefore = input->paths.size();
    LogCapture log;
    const auto error = failure(QCoro::waitFor(inFolder.startRecording()));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("Der Aufnahmeordner %1 ist nicht nutzbar: ").arg(folder.path()) +
                          RecordingFolder::notAFolder);
    // The folder is checked before the input is called, so no new path is recorded for the refused
    // start.
    EXPECT_EQ(input->paths.size(), startsBefore) << "the input was asked to record";
    // The refusal is logged once, as the error text after "❌ ".
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("❌ ") + *error});
}

// A capture whose stop reports failure: the recorder still returns the file.
TEST_F(AudioRecorderTest, CaptureThatBrokeOffIsLoggedAndItsFileStillReturned)
{
    input->problem = QStringLiteral("Verbindung zum Audio-Server abgebrochen: Connection terminated");
    ASSERT_EQ(start(), std::nullopt);
    LogCapture log;
    const auto file = stop();
    ASSERT_TRUE(file);
    // Checked first so the index accesses below cannot run past the captured lines.
    ASSERT_GE(log.lines().size(), 3);
    // The order is fixed: the not-finished line, then the encoding error with the capture's
    // problem, then the usual stopped line.
    EXPECT_EQ(log.lines()[0], LogLine::recordingNotFinished);
    EXPECT_EQ(log.lines()[1], LogLine::encodingError + input->problem);
    EXPECT_TRUE(log.lines()[2].startsWith(LogLine::recordingStopped));
}
