// Recording on a real PulseAudio server with a virtual microphone (scripts/desktop-env.sh): the
// WAV the recorder writes, the microphone check, and the failures without a server, without a
// microphone, without a writable folder and with a server that goes away mid-question.
#include "core/LogLines.h"
#include "desktop/PrivatePulseServer.h"
#include "dictation/AudioRecorder.h"
#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "support/FakeRecordingCollaborators.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <vector>

#include <sys/stat.h>

namespace {

// Runs `program` to its end and gives true only when it finished within 20 s, exited normally and
// returned code 0, so a crash, a timeout or a program that cannot start all count as failure.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Reads a whole sound file with libsndfile into interleaved 16-bit samples; when the file cannot
// be opened, `info` stays zeroed and `samples` stays empty, so the checks on rate, channels and
// frames fail instead of reading garbage.
struct WavFile
{
    SF_INFO info{};
    std::vector<short> samples;

    explicit WavFile(const QString& path)
    {
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file)
            return;
        // Frames times channels is the count of interleaved values; for the mono recordings here
        // that is one sample per frame.
        samples.resize(size_t(info.frames * info.channels));
        sf_read_short(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
    }

    // Root mean square of samples [from, to) as a fraction of full scale: a sine at half amplitude
    // (peak 16384) gives about 11585 / 32768 ≈ 0.354; an empty or reversed range gives 0.
    double rms(size_t from, size_t to) const
    {
        double sum = 0;
        // `to` is clamped to the sample count, so a window running past the end is shortened
        // rather than read out of range.
        to = std::min(to, samples.size());
        for (size_t i = from; i < to; ++i)
            sum += double(samples[i]) * samples[i];
        return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0.0;
    }
};

// Each test gets a fresh temporary folder and one PulseConnection that is shared by every
// microphone check and audio input built from `pulse`.
class PulseAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without PULSE_SERVER the whole test is skipped, not failed, since it needs the shared
        // test server.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test PulseAudio server (scripts/desktop-env.sh)";
        ASSERT_TRUE(directory.isValid());
    }

    QTemporaryDir directory;
    std::shared_ptr<PulseConnection> pulse = std::make_shared<PulseConnection>();
};

} // namespace

// The tone is made at 16 kHz mono, the same format the recording is checked for below.
TEST_F(PulseAudioTest, RecordsTheMicrophoneAsSixteenKilohertzMonoWav)
{
    // One second of a 440 Hz tone played into the virtual microphone while recording.
    const QString tone = directory.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(
        run(QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
             QStringLiteral("1"), tone, QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
             QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")}));

    PulseMicrophoneAccess access(pulse);
    EXPECT_EQ(QCoro::waitFor(access.status()), MicrophoneStatus::Available);

    AudioRecorder recorder(std::make_shared<PulseAudioInput>(pulse), directory.path());
    LogCapture log;
    // Private whatever the umask says.
    const mode_t umask = ::umask(0);
    const auto started = QCoro::waitFor(recorder.startRecording());
    ::umask(umask);
    ASSERT_TRUE(started) << started.error().detail().toStdString();
    ASSERT_TRUE(recorder.activeCapture());
    // ReadUser/WriteUser describe the current user's rights, which match the owner bits for a file
    // this process created, so this is owner read and write and nothing for group or others.
    EXPECT_EQ(QFileInfo(*recorder.currentRecordingPath()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QProcess player;
    // paplay plays into the sink whose monitor feeds the virtual microphone; it runs on its own
    // while the loop below samples the meter.
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), tone});
    // The meter follows the tone (0.5 of full scale is -6 dBFS, 0.9 on the meter's scale) and
    // falls back once the tone has ended.
    double loudestLevel = 0;
    // qWaitFor calls the lambda repeatedly while handling events, so the recorder keeps updating
    // its level and the loudest value seen until paplay exits is kept.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            loudestLevel = std::max(loudestLevel, recorder.inputLevel());
            return player.state() == QProcess::NotRunning;
        },
        10000));
    // 600 ms of silence after the tone, about 9600 frames at 16 kHz, long enough for the meter to
    // fall and for the last 100 ms window of the file to be quiet.
    QTest::qWait(600);
    ASSERT_TRUE(recorder.activeCapture()->firstSampleTime().has_value());
    EXPECT_TRUE(recorder.hasSamples());
    EXPECT_NEAR(loudestLevel, 0.9, 0.06);
    EXPECT_LT(recorder.inputLevel(), 0.3);
    // Read before stopping, so the file's length can be compared with what the capture itself
    // counted; 0.05 s of tolerance is 800 frames.
    const double elapsed = recorder.activeCapture()->elapsedSeconds();
    const auto file = QCoro::waitFor(recorder.stopRecording());
    ASSERT_TRUE(file);

    const WavFile wav(*file);
    EXPECT_EQ(wav.info.samplerate, 16000);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(double(wav.info.frames) / 16000.0, elapsed, 0.05);
    // The tone alone lasts 1 s and the wait after it adds 600 ms, so anything not over 1 s lost
    // part of the recording.
    EXPECT_GT(elapsed, 1.0);
    // The tone is in the recording; the quiet tail after it is not loud.
    size_t loudest = 0;
    double best = 0;
    // Non-overlapping windows of 1600 samples, 100 ms each at 16 kHz; the tone's windows should
    // reach about 0.354, well above the 0.2 bound, and `loudest` only serves the failure message.
    for (size_t at = 0; at + 1600 <= wav.samples.size(); at += 1600)
        if (wav.rms(at, at + 1600) > best) {
            best = wav.rms(at, at + 1600);
            loudest = at;
        }
    EXPECT_GT(best, 0.2);
    EXPECT_LT(wav.rms(wav.samples.size() - 1600, wav.samples.size()), 0.05) << "loudest at " << loudest;

    const QString name = QFileInfo(*file).fileName();
    // QStringList::value returns an empty string for a missing index, so an absent log line fails
    // the comparison instead of crashing.
    EXPECT_EQ(log.lines().value(0), LogLine::recordingRuns + name);
    EXPECT_EQ(log.lines().value(1), LogLine::recordingStopped + name);
    EXPECT_EQ(log.lines().value(2),
              LogLine::recordingSize(double(wav.info.frames) / 16000.0, QFileInfo(*file).size()));
}

TEST_F(PulseAudioTest, BackToBackRecordingsAndAReplacedCaptureEachFinishTheirFile)
{
    AudioRecorder recorder(std::make_shared<PulseAudioInput>(pulse), directory.path());
    // 0.2 s at 16 kHz is the 3200 frames each file is required to hold at the end.
    const auto capturedFor200ms = [&] {
        return QTest::qWaitFor([&] { return recorder.activeCapture()->elapsedSeconds() >= 0.2; }, 5000);
    };
    ASSERT_TRUE(QCoro::waitFor(recorder.startRecording()));
    const QString first = *recorder.currentRecordingPath();
    ASSERT_TRUE(capturedFor200ms());
    // A second start replaces the running capture; the first file is finished, not lost.
    ASSERT_TRUE(QCoro::waitFor(recorder.startRecording()));
    ASSERT_TRUE(capturedFor200ms());
    const auto second = QCoro::waitFor(recorder.stopRecording());
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    for (const QString& path : {first, *second}) {
        const WavFile wav(path);
        EXPECT_EQ(wav.info.samplerate, 16000) << path.toStdString();
        EXPECT_GE(wav.info.frames, 3200) << path.toStdString();
    }
}

TEST_F(PulseAudioTest, NoServerIsADeniedMicrophoneAndARecordingFailure)
{
    // The old address is saved, and PULSE_SERVER is pointed at a socket path in the temporary
    // folder where nothing listens.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER",
            QFile::encodeName(directory.filePath(QStringLiteral("no-server"))).prepend("unix:"));
    // A new connection is made after the variable changed; the fixture's `pulse` is left aside.
    auto nowhere = std::make_shared<PulseConnection>();
    LogCapture log;
    PulseMicrophoneAccess access(nowhere);
    // Asked every second while the settings are open: said once, not every time.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(QCoro::waitFor(access.status()), MicrophoneStatus::NoSoundServer);
    EXPECT_TRUE(
        log.containsPrefix(QStringLiteral("⚠️ Kein Mikrofon: Keine Verbindung zum Audio-Server: ")));
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();

    AudioRecorder recorder(std::make_shared<PulseAudioInput>(nowhere), directory.path());
    const Result<> started = QCoro::waitFor(recorder.startRecording());
    // Restored before the assertions, so a failing ASSERT cannot leave later tests pointed at no
    // server.
    qputenv("PULSE_SERVER", previous);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), Error::Kind::SoundServerUnreachable);
    EXPECT_TRUE(started.error().detail().startsWith(QStringLiteral("Keine Verbindung zum Audio-Server: ")))
        << started.error().detail().toStdString();
    // Stopping when no recording started yields no file.
    EXPECT_EQ(QCoro::waitFor(recorder.stopRecording()), std::nullopt);
}

TEST_F(PulseAudioTest, MonitorOfAnOutputIsNoMicrophone)
{
    // Runs against the shared server; this makes the monitor of an output the default source.
    ASSERT_TRUE(run(QStringLiteral("pactl"),
                    {QStringLiteral("set-default-source"), QStringLiteral("vmic_sink.monitor")}));
    LogCapture log;
    const MicrophoneStatus found = QCoro::waitFor(PulseMicrophoneAccess(pulse).status());
    // The default source is put back before any check, so later tests find `vmic` again even if
    // this one fails.
    ASSERT_TRUE(run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
    EXPECT_EQ(found, MicrophoneStatus::NoInputDevice);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "⚠️ Kein Mikrofon: Die Standard-Aufnahmequelle ist kein Mikrofon: vmic_sink.monitor")));
    EXPECT_EQ(QCoro::waitFor(PulseMicrophoneAccess(pulse).status()), MicrophoneStatus::Available);
}

TEST_F(PulseAudioTest, UnwritableFolderFailsWithThePath)
{
    // "gone" is never created, so the recorder's folder does not exist when recording starts.
    AudioRecorder recorder(std::make_shared<PulseAudioInput>(pulse),
                           directory.filePath(QStringLiteral("gone")));
    const Result<> started = QCoro::waitFor(recorder.startRecording());
    ASSERT_FALSE(started);
    const QString detail = started.error().detail();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("Die Datei "))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(directory.filePath(QStringLiteral("gone"))));
}

namespace {
// While it lives, every connection the test makes goes to the test's own server.
struct ServerAddress
{
    // Member initializers run before the constructor body, so `previous` holds the address from
    // before the change.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    explicit ServerAddress(const QString& address) { qputenv("PULSE_SERVER", address.toUtf8()); }
    ~ServerAddress() { qputenv("PULSE_SERVER", previous); }
};
} // namespace

TEST_F(PulseAudioTest, ServerGoneMidQuestionFailsTheStartAndTheNextServerRecordsAgain)
{
    PrivatePulseServer server(directory.filePath(QStringLiteral("server")));
    // The server object only stores its path; the folder just has to exist before start() writes
    // its configuration there.
    QDir().mkpath(directory.filePath(QStringLiteral("server")));
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    // Declared after `server`, so it is destroyed first: the old address is back before the server
    // is killed.
    const ServerAddress address(server.address());
    auto connection = std::make_shared<PulseConnection>();
    // connect() reports an empty string when the connection succeeded.
    ASSERT_EQ(connection->connect().result(), QString());

    auto recorder = std::make_shared<AudioRecorder>(std::make_shared<PulseAudioInput>(connection),
                                                    directory.filePath(QStringLiteral("audio")));
    QDir().mkpath(directory.filePath(QStringLiteral("audio")));
    RecordingService service(RecordingService::Collaborators{
        .audioRecorder = recorder,
        .transcriptionService = std::make_shared<FakeTranscriptionRequester>(),
        .clipboardService = std::make_shared<FakeClipboard>(),
        .microphoneAccess = std::make_shared<PulseMicrophoneAccess>(connection),
    });
    RecordingState state;
    service.setRecordingState(&state);
    // Counts startSettled; the test expects one emission per start, whether it succeeded or
    // failed.
    QSignalSpy settled(&service, &RecordingService::startSettled);
    LogCapture log;

    // The server stops answering while the start asks for the microphone, then dies.
    server.signal(SIGSTOP);
    auto starting = service.startRecording();
    // Nothing may settle in these 300 ms: the frozen server cannot answer, so the start must still
    // be waiting on it.
    QTest::qWait(300);
    ASSERT_EQ(settled.count(), 0) << "the question was answered by a stopped server";
    // SIGKILL works on a stopped process and drops the connection the pending question waits on.
    server.signal(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled.count() == 1; }, 10000)) << "the start never settled";
    ASSERT_TRUE(state.error());
    EXPECT_EQ(state.error()->kind(), Error::Kind::MicrophoneDenied);
    EXPECT_EQ(state.errorMessage(), qtTrId("error.noSoundServerRunning"));
    EXPECT_TRUE(
        log.containsPrefix(QStringLiteral("⚠️ Kein Mikrofon: Verbindung zum Audio-Server abgebrochen: ")))
        << log.lines().join('\n').toStdString();
    // Clears the failed attempt before the next start.
    QCoro::waitFor(service.stopRecording());

    // Without a server the next start is refused at once; with one again, it records.
    QCoro::waitFor(service.startRecording());
    EXPECT_EQ(settled.count(), 2);
    EXPECT_FALSE(recorder->activeCapture());
    EXPECT_TRUE(
        log.containsPrefix(QStringLiteral("⚠️ Kein Mikrofon: Keine Verbindung zum Audio-Server: ")));
    QCoro::waitFor(service.stopRecording());
    // Started again at the same address, since address() depends only on the directory; the same
    // service and connection are reused.
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QCoro::waitFor(service.startRecording());
    ASSERT_TRUE(recorder->activeCapture()) << state.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->hasSamples(); }, 10000));
    QCoro::waitFor(service.cancel());
}

// The sound server killed during a recording: the recording ends by itself instead of staying
// on "recording" until the release, and the state says why.
TEST_F(PulseAudioTest, ServerKilledWhileRecordingEndsTheRecordingAndSaysWhy)
{
    PrivatePulseServer server(directory.filePath(QStringLiteral("server")));
    QDir().mkpath(directory.filePath(QStringLiteral("server")));
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    const ServerAddress address(server.address());
    auto connection = std::make_shared<PulseConnection>();
    auto recorder = std::make_shared<AudioRecorder>(std::make_shared<PulseAudioInput>(connection),
                                                    directory.filePath(QStringLiteral("audio")));
    QDir().mkpath(directory.filePath(QStringLiteral("audio")));
    auto transcription = std::make_shared<FakeTranscriptionRequester>();
    RecordingService service(RecordingService::Collaborators{
        .audioRecorder = recorder,
        .transcriptionService = transcription,
        .clipboardService = std::make_shared<FakeClipboard>(),
        .microphoneAccess = std::make_shared<PulseMicrophoneAccess>(connection),
    });
    RecordingState state;
    service.setRecordingState(&state);
    QCoro::waitFor(service.startRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 10000))
        << state.errorMessage().toStdString();

    // Killed while the recording runs, with no stop from the test.
    server.signal(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.hasError(); }, 10000)) << "the state stayed on recording";
    EXPECT_FALSE(state.isRecording() || state.isTranscribing());
    EXPECT_EQ(state.error()->kind(), Error::Kind::SoundServerLost);
    EXPECT_FALSE(recorder->activeCapture());
    EXPECT_EQ(transcription->requestedFiles.size(), 1) << "what was recorded before is transcribed";
    // The audio folder must hold no files afterwards, although one file went to transcription.
    EXPECT_TRUE(QDir(directory.filePath(QStringLiteral("audio"))).isEmpty(QDir::Files));
}
