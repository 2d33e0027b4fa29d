// The composition root at the end of the process: what still runs is cancelled, and nothing is
// left running on a worker thread when the services go away.
#include "app/AppServices.h"
#include "app/GlobalHotkey.h"
#include "dictation/DictationCommands.h"

#include "support/FakeRecordingCollaborators.h"
#include "support/WaitUntil.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WorkerThreads.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the engine's worker thread did, read after the services are gone.
struct WorkerLog
{
    std::atomic_bool entered{false};
    std::atomic_bool sawCancel{false};
    std::atomic_bool finished{false};
};

// Transcribes on the engine's worker threads like the real engine: runs until the request is
// cancelled (at most ten seconds), then takes a while longer to wind down, so a caller that does
// not wait for the thread returns before it has finished.
class WorkerEngine : public SpeechEngine
{
public:
    explicit WorkerEngine(std::shared_ptr<WorkerLog> log) : m_log(std::move(log)) {}

    QCoro::Task<EngineResult<EngineDone>> loadModels() override { co_return EngineDone{}; }

    QCoro::Task<EngineResult<QList<TranscriptionSegment>>> transcribe(QString,
                                                                      RecognitionRequest options) override
    {
        const std::shared_ptr<WorkerLog> log = m_log;
        QFuture<void> work = QtConcurrent::run(WorkerThreads::engine(), [log, cancel = options.cancel] {
            log->entered = true;
            const auto limit = std::chrono::steady_clock::now() + 10s;
            while (!(cancel && cancel->load()) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(5ms);
            log->sawCancel = cancel && cancel->load();
            std::this_thread::sleep_for(300ms);
            log->finished = true;
        });
        co_await work;
        co_return Error(Error::Kind::Cancelled, QStringLiteral("cancelled"), QStringLiteral("cancelled"));
    }

private:
    std::shared_ptr<WorkerLog> m_log;
};

class WorkerEngineFactory : public SpeechEngineFactory
{
public:
    explicit WorkerEngineFactory(std::shared_ptr<WorkerLog> log) : m_log(std::move(log)) {}

    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig config) override
    {
        QDir().mkpath(ModelStore::variantDirectory(config.model));
        QFile(ModelStore::markerPath(config.model)).open(QIODevice::WriteOnly);
        co_return std::shared_ptr<SpeechEngine>(std::make_shared<WorkerEngine>(m_log));
    }

private:
    std::shared_ptr<WorkerLog> m_log;
};

class AppServicesTest : public ::testing::Test
{
protected:
    AppServices::Backends backends(std::shared_ptr<SpeechEngineFactory> engineFactory = nullptr)
    {
        AppServices::Backends result;
        result.engineFactory = std::move(engineFactory);
        result.recording.audioRecorder = recorder;
        result.recording.clipboardService = clipboard;
        result.recording.microphoneAccess = std::make_shared<FakeMicrophoneAccess>();
        return result;
    }

    QTemporaryDir recordings;
    std::shared_ptr<FakeAudioRecorder> recorder = std::make_shared<FakeAudioRecorder>(recordings.path());
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
};

TEST_F(AppServicesTest, TheEndWaitsForTheTranscriptionOnTheWorkerThreadAfterCancellingIt)
{
    const auto log = std::make_shared<WorkerLog>();
    AppServices services(backends(std::make_shared<WorkerEngineFactory>(log)));
    ASSERT_TRUE(QCoro::waitFor(services.transcription().loadModel(TranscriptionService::defaultModelName)));
    QCoro::waitFor(services.recording().startRecording());
    ASSERT_TRUE(recorder->isRecording);
    services.recording().stopRecording();
    ASSERT_TRUE(waitUntil([&] { return log->entered.load(); }));
    ASSERT_TRUE(services.recording().isBusy());

    services.finishWork(); // as at the end of main, once the event loop has returned

    EXPECT_TRUE(log->sawCancel) << "the running transcription was cancelled";
    EXPECT_TRUE(log->finished) << "the worker thread had finished when the end returned";
    EXPECT_FALSE(services.recording().isBusy()) << "the dictation had ended before the services go";
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
    EXPECT_TRUE(clipboard->journal.isEmpty()) << "nothing of a cancelled dictation is pasted";
    EXPECT_TRUE(services.history().entries().isEmpty());
}

TEST_F(AppServicesTest, TheEndDropsARunningRecordingWithItsAudio)
{
    AppServices services(backends());
    // No model is loaded: the recording only has to be running, so the store only has to hold one.
    QDir().mkpath(ModelStore::variantDirectory(TranscriptionService::defaultModelName));
    QFile(ModelStore::markerPath(TranscriptionService::defaultModelName)).open(QIODevice::WriteOnly);
    QCoro::waitFor(services.recording().startRecording());
    ASSERT_TRUE(recorder->isRecording);
    ASSERT_EQ(recorder->filesOnDisk().size(), 1);

    services.finishWork();

    EXPECT_FALSE(recorder->isRecording);
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty()) << "the audio of a dropped recording is deleted";
    EXPECT_FALSE(services.recording().isBusy());
    services.finishWork(); // again, as the destructor does: nothing left to do
}

// Without any platform backend the services are still whole: the platform's stand-ins fail the
// way a missing microphone or sound server does, and the user reads why.
TEST_F(AppServicesTest, WithoutPlatformBackendsADictationSaysWhatIsMissing)
{
    const struct
    {
        const char* name;
        bool grantedMicrophone; // a microphone check of the test's in place of the platform's
        Error::Kind kind;
        const char* detail;
    } cases[] = {
        {"no microphone", false, Error::Kind::MicrophoneDenied, "Mikrofon-Zugriff verweigert"},
        {"no sound input", true, Error::Kind::RecordingFailed,
         "Aufnahme fehlgeschlagen: Keine Audio-Schnittstelle verfügbar"},
    };
    QDir().mkpath(ModelStore::variantDirectory(TranscriptionService::defaultModelName));
    QFile(ModelStore::markerPath(TranscriptionService::defaultModelName)).open(QIODevice::WriteOnly);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppServices::Backends backends;
        backends.recording.clipboardService = clipboard;
        if (c.grantedMicrophone)
            backends.recording.microphoneAccess = std::make_shared<FakeMicrophoneAccess>();
        AppServices services(std::move(backends));
        RecordingState state;
        services.recording().setRecordingState(&state);

        QCoro::waitFor(services.recording().startRecording());
        QCoro::waitFor(services.recording().stopRecording());

        ASSERT_TRUE(state.error());
        EXPECT_EQ(state.error()->kind(), c.kind);
        EXPECT_EQ(state.error()->detail(), QString::fromUtf8(c.detail));
        EXPECT_FALSE(state.error()->userText().isEmpty());
        EXPECT_FALSE(state.isRecording());
        EXPECT_FALSE(services.recording().isBusy());
        EXPECT_TRUE(clipboard->journal.isEmpty());
    }
}

} // namespace

// Escape, the overlay's ✕ and the menu cancel through the recording service: the hotkey lets go
// too, so the next press (or `--toggle`, which presses while nothing is pressed) starts again
// instead of releasing a press that ended long ago.
TEST_F(AppServicesTest, AfterACancelTheNextPressStartsANewDictation)
{
    AppServices services(backends());
    QDir().mkpath(ModelStore::variantDirectory(TranscriptionService::defaultModelName));
    QFile(ModelStore::markerPath(TranscriptionService::defaultModelName)).open(QIODevice::WriteOnly);
    services.hotkey().press();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording; }));

    QCoro::waitFor(services.recording().cancel());
    EXPECT_FALSE(services.hotkey().isPressed());

    services.hotkey().press();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording; })) << "the press after the cancel did nothing";
    EXPECT_EQ(recorder->starts, 2);
    services.finishWork();
}

// The tray, the overlay, D-Bus and the command line share the hotkey's press: a toggle that
// started a dictation is stopped by the next toggle or by the key, and a cancel from anywhere
// lets go of it, so the next toggle starts anew.
TEST_F(AppServicesTest, CommandsShareTheHotkeysPressWhoeverCallsThem)
{
    AppServices services(backends());
    QDir().mkpath(ModelStore::variantDirectory(TranscriptionService::defaultModelName));
    QFile(ModelStore::markerPath(TranscriptionService::defaultModelName)).open(QIODevice::WriteOnly);
    DictationCommands& commands = services.commands();

    commands.toggle();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording; }));
    EXPECT_TRUE(services.hotkey().isPressed());
    commands.toggle();
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording; }));
    EXPECT_FALSE(services.hotkey().isPressed());
    ASSERT_TRUE(waitUntil([&] { return !services.recording().isBusy(); }));

    commands.toggle();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording; }));
    commands.cancel();
    EXPECT_FALSE(services.hotkey().isPressed());
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording; }));

    commands.toggle();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording; }))
        << "the toggle after the cancel did nothing";
    EXPECT_EQ(recorder->starts, 3);
    services.finishWork();
}
