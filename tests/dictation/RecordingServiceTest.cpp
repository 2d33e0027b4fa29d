/*
 * Drives RecordingService through whole dictation cycles with fake recorder, transcription,
 * clipboard and microphone collaborators, a real TranscriptionHistory and a RecordingState it
 * reports to. A test sets the fakes' switches, awaits startRecording and stopRecording (or cancel)
 * through QCoro::waitFor, and closes a fake's gate when it needs the cycle paused at one step. It
 * then checks the state's flags, error and history, the clipboard journal, the requests the fakes
 * saw, the captured log and that no audio file is left on disk. Two parameterised suites cover
 * every way a cycle can end and every moment a cancel can come.
 */
#include "dictation/RecordingService.h"
#include "core/LogLines.h"

#include "dictation/CycleErrors.h"
#include "history/TranscriptionHistory.h"
#include "support/FakeRecordingCollaborators.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Both lines open most expected log sequences below, so they are kept once here.
const QString startLine = LogLine::recordingStarts;
const QString stopLine = LogLine::recordingStops;

// The failure the state shows, in the words of the log (the user's text is translated).
QString errorWords(const RecordingState& state)
{
    // detail() is the untranslated reason the log also shows, so comparisons do not depend on the
    // translation; no error gives an empty string.
    return state.error() ? state.error()->detail() : QString();
}

class RecordingServiceTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so audioDir exists before the recorder takes
    // its path, and every collaborator and the history exist before the service receives them.
    RecordingServiceTest()
        : recorder(std::make_shared<FakeAudioRecorder>(audioDir.path())),
          transcription(std::make_shared<FakeTranscriptionRequester>()),
          clipboard(std::make_shared<FakeClipboard>()), microphone(std::make_shared<FakeMicrophoneAccess>()),
          service(RecordingService::Collaborators{recorder, transcription, clipboard, microphone, &history})
    {
        // The history is emptied and its size noted so tests compare only what their own cycles
        // add.
        service.setRecordingState(&state);
        history.clearAll();
        historyBefore = historySize();
    }

    int historySize() const { return int(history.entries().size()); }

    // The start is awaited to its end before the stop begins; tests that need the two to overlap
    // call the service directly.
    void runCycle()
    {
        QCoro::waitFor(service.startRecording());
        QCoro::waitFor(service.stopRecording());
    }

    QTemporaryDir audioDir;
    std::shared_ptr<FakeAudioRecorder> recorder;
    std::shared_ptr<FakeTranscriptionRequester> transcription;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeMicrophoneAccess> microphone;
    TranscriptionHistory history;
    RecordingState state;
    RecordingService service;
    int historyBefore = 0;
};

// One row per way a dictation cycle can end.
struct CycleCase
{
    // Defaults describe a cycle that succeeds; each row overrides only what differs.
    const char* name{};
    // what the collaborators do
    bool microphoneGranted = true;
    std::optional<Error> recorderStartFailure{};
    bool audioLost = false;
    // "Hallo Welt" is 10 characters long, which is why the successful row expects
    // LogLine::length(10).
    Result<QString> transcriptionResult{QStringLiteral("Hallo Welt")};
    // what the cycle must show
    std::optional<Error::Kind> errorKind{};
    QString error{};
    QString lastTranscription{};
    int recentItems = 0;
    int historyEntries = 0;
    QStringList clipboardJournal{};
    int transcriptionRequests = 0;
    // Matched as a subsequence, so unrelated lines in between are allowed.
    QStringList logLines{}; // in this order, among the cycle's lines
};

// gtest calls this to print a failing parameter, so the row's name appears instead of a byte dump
// of the struct.
void PrintTo(const CycleCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingServiceCycleTest : public RecordingServiceTest, public ::testing::WithParamInterface<CycleCase>
{
};

TEST_P(RecordingServiceCycleTest, EndsIdleWithTheRightOutcomeAndNoAudioLeft)
{
    const CycleCase& c = GetParam();
    // Each field feeds one fake before the cycle starts; the defaults give a granted microphone, a
    // recorder that starts and keeps its file, and a transcription that returns text.
    microphone->granted = c.microphoneGranted;
    recorder->startFailure = c.recorderStartFailure;
    recorder->loseFileBeforeStop = c.audioLost;
    transcription->nextResult = c.transcriptionResult;
    LogCapture log;

    runCycle();

    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_EQ(errorWords(state), c.error);
    EXPECT_EQ(state.error() ? std::optional(state.error()->kind()) : std::nullopt, c.errorKind);
    EXPECT_EQ(state.lastTranscription(), c.lastTranscription);
    EXPECT_EQ(state.transcriptionHistory().size(), c.recentItems);
    EXPECT_EQ(historySize() - historyBefore, c.historyEntries);
    EXPECT_EQ(clipboard->journal, c.clipboardJournal);
    EXPECT_EQ(transcription->requestedFiles.size(), c.transcriptionRequests);
    // Even rows that fail early ask for the microphone exactly once.
    EXPECT_EQ(microphone->requests, 1);
    EXPECT_FALSE(recorder->isRecording);
    // Voice recordings never stay behind, whatever the outcome.
    EXPECT_EQ(recorder->filesOnDisk(), QStringList()) << "audio left in the temporary directory";

    // Walks the captured log and drops the head of the expected list whenever it matches; anything
    // left is missing or out of order. Example: expected {start, stop}, log {start, other, stop}
    // leaves nothing.
    QStringList remaining = c.logLines;
    for (const QString& line : log.lines())
        if (!remaining.isEmpty() && line == remaining.first())
            remaining.removeFirst();
    EXPECT_EQ(remaining, QStringList()) << "log was: " << log.lines().join('\n').toStdString();
}

// The lambda at the end turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordingServiceCycleTest,
    ::testing::Values(
        CycleCase{.name = "TextIsPastedShownAndStored",
                  .lastTranscription = QStringLiteral("Hallo Welt"),
                  .recentItems = 1,
                  .historyEntries = 1,
                  .clipboardJournal = {QStringLiteral("copy:Hallo Welt"), QStringLiteral("paste")},
                  .transcriptionRequests = 1,
                  .logLines = {startLine, stopLine, LogLine::transcription + LogLine::length(10)}},
        CycleCase{.name = "EmptyTextPastesNothing",
                  .transcriptionResult = QString(),
                  .transcriptionRequests = 1,
                  .logLines = {startLine, stopLine, LogLine::noSpeech, LogLine::emptyTranscription}},
        CycleCase{.name = "TranscriptionFails",
                  .transcriptionResult = fakeReason(QStringLiteral("Kein Modell geladen"),
                                                    Error::Kind::ModelNotLoaded),
                  .errorKind = Error::Kind::TranscriptionFailed,
                  .error = QStringLiteral("Transkription fehlgeschlagen: Kein Modell geladen"),
                  .transcriptionRequests = 1,
                  .logLines = {startLine, stopLine}},
        CycleCase{.name = "MicrophoneDenied",
                  .microphoneGranted = false,
                  .errorKind = Error::Kind::MicrophoneDenied,
                  .error = QStringLiteral("Mikrofon-Zugriff verweigert"),
                  .logLines = {startLine, stopLine}},
        // The recorder gives its reason; the cycle says once that the recording failed.
        CycleCase{.name = "RecorderDoesNotStart",
                  .recorderStartFailure = fakeReason(QStringLiteral("Recorder konnte nicht starten")),
                  .errorKind = Error::Kind::RecordingFailed,
                  .error = QStringLiteral("Aufnahme fehlgeschlagen: Recorder konnte nicht starten"),
                  .logLines = {startLine, stopLine}},
        CycleCase{.name = "StopFindsNoAudio",
                  .audioLost = true,
                  .errorKind = Error::Kind::NoAudio,
                  .error = QStringLiteral("Keine Audio-Daten"),
                  .logLines = {startLine, stopLine}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingServiceTest, StateFollowsTheCycleStepByStep)
{
    // With the gate closed, the transcription request waits until it is opened, which holds the
    // cycle in its transcribing phase.
    transcription->gate.close();
    QCoro::waitFor(service.startRecording());
    EXPECT_TRUE(state.isRecording());
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_TRUE(recorder->isRecording);

    auto stopping = service.stopRecording();
    // The stop task moves on only while events are processed, so the loop spins until the fake
    // holds a request.
    while (transcription->gate.waiting() == 0)
        QCoreApplication::processEvents();
    // Transcribing shows while the engine works, the recorder is already stopped.
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(state.isTranscribing());
    EXPECT_FALSE(recorder->isRecording);
    // The audio file existed when it was handed to the engine, and it is the file the recorder
    // made.
    ASSERT_EQ(transcription->fileExistedAtRequest, QList<bool>{true});
    EXPECT_EQ(transcription->requestedFiles.first(), recorder->madeFiles.first());
    EXPECT_TRUE(clipboard->journal.isEmpty());

    // Set after the request but before delivery; the stored "fr" shows the language is read when
    // the text arrives.
    transcription->languageCode = QStringLiteral("fr"); // the language at delivery counts
    transcription->gate.open();
    QCoro::waitFor(std::move(stopping));
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_EQ(state.lastTranscription(), "Hallo Welt");
    ASSERT_FALSE(history.entries().isEmpty());
    EXPECT_EQ(history.entries().first().text, "Hallo Welt");
    EXPECT_EQ(history.entries().first().language, "fr");
}

// The microphone is refused first, so the state carries that error into the next start.
TEST_F(RecordingServiceTest, ErrorOfAFailedStartIsClearedByTheNextGoodStart)
{
    microphone->granted = false;
    runCycle();
    EXPECT_EQ(errorWords(state), "Mikrofon-Zugriff verweigert");

    microphone->granted = true;
    QCoro::waitFor(service.startRecording());
    EXPECT_FALSE(state.hasError());
    EXPECT_TRUE(state.isRecording());
    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(state.lastTranscription(), "Hallo Welt");
    EXPECT_EQ(microphone->requests, 2); // asked on every start
}

// A stop with no start before it reports missing audio and never reaches the engine or the
// clipboard.
TEST_F(RecordingServiceTest, StopWithoutAnyRecordingFindsNoAudio)
{
    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(errorWords(state), "Keine Audio-Daten");
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_TRUE(transcription->requestedFiles.isEmpty());
    EXPECT_TRUE(clipboard->journal.isEmpty());
}

// A stop after a refused or failed start must not pick up an earlier cycle's audio, even when
// that file is still on disk and the recorder still names it.
TEST_F(RecordingServiceTest, StopAfterAFailedStartNeverTranscribesAnEarlierRecording)
{
    // One good cycle first, so an earlier recording exists whose path the recorder still holds.
    runCycle();
    ASSERT_EQ(transcription->requestedFiles.size(), 1);
    const QString earlier = recorder->currentPath;
    // Writes that earlier file again, so each failed cycle finds it on disk.
    auto resurrectEarlierFile = [&] { recorder->writeFile(earlier); };

    struct Failure
    {
        const char* name;
        std::function<void()> arrange;
        QString error;
    };
    const std::vector<Failure> failures = {
        {"denied", [&] { microphone->granted = false; }, QStringLiteral("Mikrofon-Zugriff verweigert")},
        {"recorder keeps the old name",
         [&] {
             microphone->granted = true;
             recorder->startFailure = fakeReason(QStringLiteral("Recorder konnte nicht starten"));
             recorder->keepsPathOnFailedStart = true;
         },
         QStringLiteral("Aufnahme fehlgeschlagen: Recorder konnte nicht starten")},
    };
    // Every row runs a full cycle after a failed start; the counters must keep the values of the
    // first cycle.
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        resurrectEarlierFile();
        failure.arrange();
        QSignalSpy transcribingSpy(&state, &RecordingState::isTranscribingChanged);

        runCycle();

        EXPECT_EQ(transcription->requestedFiles.size(), 1);
        EXPECT_EQ(clipboard->journal.size(), 2); // only the first cycle's copy and paste
        EXPECT_EQ(errorWords(state), failure.error) << "the stop keeps the start's reason";
        // Zero signals means the transcribing flag never turned on, not even briefly.
        EXPECT_EQ(transcribingSpy.count(), 0);
        EXPECT_FALSE(state.isRecording());
    }
    // Neither failed cycle added a recent item.
    EXPECT_EQ(state.transcriptionHistory().size(), 1);
}

TEST_F(RecordingServiceTest, FailedStartLeftoverIsRemovedNotTranscribed)
{
    // The fake fails to start but leaves a file behind; the stop must release the recorder and
    // delete that file without transcribing it.
    recorder->startFailure = fakeReason(QStringLiteral("Recorder konnte nicht starten"));
    recorder->failedStartLeavesFile = true;
    QCoro::waitFor(service.startRecording());
    ASSERT_EQ(recorder->filesOnDisk().size(), 1);

    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(recorder->stops, 1) << "the recorder that did not start is released";
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
    EXPECT_TRUE(transcription->requestedFiles.isEmpty());
    EXPECT_EQ(errorWords(state), "Aufnahme fehlgeschlagen: Recorder konnte nicht starten");
}

TEST_F(RecordingServiceTest, DeniedStartDoesNotTouchTheRecorder)
{
    // A refusal ends the start before the recorder is started or stopped.
    microphone->granted = false;
    runCycle();
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_EQ(recorder->stops, 0);
}

TEST_F(RecordingServiceTest, CycleWithoutStateStillPastesAndStores)
{
    // Without a state the service still pastes and stores; the spies on the detached state prove
    // it is never touched.
    service.setRecordingState(nullptr);
    QSignalSpy recordingSpy(&state, &RecordingState::isRecordingChanged);
    QSignalSpy transcribingSpy(&state, &RecordingState::isTranscribingChanged);
    QSignalSpy historySpy(&state, &RecordingState::transcriptionHistoryChanged);
    QSignalSpy errorSpy(&state, &RecordingState::errorMessageChanged);

    runCycle();
    EXPECT_EQ(clipboard->journal, (QStringList{QStringLiteral("copy:Hallo Welt"), QStringLiteral("paste")}));
    EXPECT_EQ(historySize() - historyBefore, 1);
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());

    // Failures without a state are silent but harmless too.
    microphone->granted = false;
    runCycle();
    microphone->granted = true;
    transcription->nextResult = fakeReason(QStringLiteral("x"), Error::Kind::EngineFailed);
    runCycle();
    // An extra stop with no start, also without a state.
    QCoro::waitFor(service.stopRecording());

    // The sum is zero only if none of the four signals fired.
    EXPECT_EQ(recordingSpy.count() + transcribingSpy.count() + historySpy.count() + errorSpy.count(), 0);
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(state.transcriptionHistory().isEmpty());
}

TEST_F(RecordingServiceTest, AudioIsGoneOnceTheTextExistsBeforeItIsPastedShownOrStored)
{
    // Quillo killed at any of these steps (the history's save is the slow one) leaves no audio.
    QStringList audioAt;
    // Records a step's name if any audio is still on disk when that step's signal fires.
    const auto note = [&](const QString& step) {
        if (!recorder->filesOnDisk().isEmpty())
            audioAt << step;
    };
    // The connection is kept so it can be cut before the test's locals go, since the history
    // outlives the lambda's captures.
    const QMetaObject::Connection stored = QObject::connect(&history, &TranscriptionHistory::entriesChanged,
                                                            [&] { note(QStringLiteral("history")); });
    QObject::connect(&state, &RecordingState::lastTranscriptionChanged,
                     [&] { note(QStringLiteral("state")); });
    transcription->gate.close();
    QCoro::waitFor(service.startRecording());
    auto stopping = service.stopRecording();
    // Asserted at once, without spinning the event loop, so the stop task must already be waiting
    // at the gate.
    ASSERT_EQ(transcription->gate.waiting(), 1);
    EXPECT_EQ(recorder->filesOnDisk().size(), 1) << "the audio is there while it is transcribed";
    transcription->gate.open();
    QCoro::waitFor(std::move(stopping));
    QObject::disconnect(stored);

    EXPECT_EQ(historySize() - historyBefore, 1);
    EXPECT_TRUE(audioAt.isEmpty()) << "the audio was still there at: " << audioAt.join(", ").toStdString();
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
}

TEST_F(RecordingServiceTest, StateDestroyedMidCycleIsDropped)
{
    // The state is destroyed while recording; the service must drop its pointer and still finish
    // the cycle.
    auto owned = std::make_unique<RecordingState>();
    service.setRecordingState(owned.get());
    QCoro::waitFor(service.startRecording());
    owned.reset();
    EXPECT_EQ(service.recordingState(), nullptr);
    QCoro::waitFor(service.stopRecording());
    // Copy and paste both happened, so the cycle ended normally without the state.
    EXPECT_EQ(clipboard->journal.size(), 2);
}

TEST_F(RecordingServiceTest, QuickTapStopsTheRecorderItStarted)
{
    // The permission answer is held, so the start is suspended when the stop arrives.
    microphone->gate.close();
    auto starting = service.startRecording();
    auto stopping = service.stopRecording(); // released before the permission answer came
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(transcription->requestedFiles.isEmpty());

    microphone->gate.open();
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(std::move(stopping));

    // After the answer the start does start the recorder, and the pending stop stops it and
    // transcribes its file once.
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_FALSE(recorder->isRecording) << "the recorder would run on with nobody to stop it";
    EXPECT_EQ(transcription->requestedFiles.size(), 1);
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
}

TEST_F(RecordingServiceTest, SecondStartWhileRecordingIsIgnored)
{
    LogCapture log;
    // The second start comes while the first is recording and is only logged.
    QCoro::waitFor(service.startRecording());
    QCoro::waitFor(service.startRecording());
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Aufnahme läuft bereits - Start ignoriert")));

    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(transcription->requestedFiles.size(), 1);
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
}

TEST_F(RecordingServiceTest, NextRecordingMayStartWhileTheLastIsTranscribed)
{
    // The first cycle is held in its transcription so the second start overlaps it.
    transcription->gate.close();
    QCoro::waitFor(service.startRecording());
    auto firstStop = service.stopRecording();
    QCoro::waitFor(service.startRecording());
    EXPECT_EQ(recorder->starts, 2);
    EXPECT_TRUE(state.isRecording());

    transcription->gate.open();
    QCoro::waitFor(std::move(firstStop));
    // Finishing the first transcription must not clear the recording flag of the second cycle.
    EXPECT_TRUE(state.isRecording()) << "the second recording goes on";
    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(transcription->requestedFiles.size(), 2);
    // Each cycle hands over its own file.
    EXPECT_NE(transcription->requestedFiles[0], transcription->requestedFiles[1]);
    EXPECT_EQ(state.transcriptionHistory().size(), 2);
    EXPECT_TRUE(recorder->filesOnDisk().isEmpty());
}

TEST_F(RecordingServiceTest, StartingUntilTheMicrophoneDeliversThenRecordingWithItsLevel)
{
    // The recorder runs but delivers no samples yet, so the state shows starting with level 0.
    recorder->delivers = false;
    recorder->level = 0.7;
    QCoro::waitFor(service.startRecording());
    EXPECT_TRUE(recorder->isRecording);
    EXPECT_TRUE(state.isStarting());
    EXPECT_FALSE(state.isRecording()) << "nothing is recorded before the first samples";
    EXPECT_EQ(state.inputLevel(), 0.0);

    QSignalSpy recordingSpy(&state, &RecordingState::isRecordingChanged);
    recorder->delivers = true;
    // wait() processes events for up to 2000 ms until the recording flag changes.
    ASSERT_TRUE(recordingSpy.wait(2000));
    EXPECT_TRUE(state.isRecording());
    EXPECT_FALSE(state.isStarting());
    EXPECT_EQ(state.inputLevel(), 0.7);

    QSignalSpy levelSpy(&state, &RecordingState::inputLevelChanged);
    recorder->level = 0.2;
    ASSERT_TRUE(levelSpy.wait(2000)) << "the level follows the microphone";
    EXPECT_EQ(state.inputLevel(), 0.2);

    QCoro::waitFor(service.stopRecording());
    // After the stop the level drops back to 0 and the starting flag stays off.
    EXPECT_EQ(state.inputLevel(), 0.0);
    EXPECT_FALSE(state.isStarting());
    EXPECT_EQ(state.lastTranscription(), "Hallo Welt");
}

// One row per moment a cancel can come; after it, the hotkey's release arrives as usual.
struct CancelCase
{
    // Each value names the fake that hold() pauses, and with it the step the cycle waits at.
    enum class Hold
    {
        Nothing,
        Microphone,
        Recorder,
        FirstSamples,
        Transcription
    };
    const char* name;
    Hold holdAt;              // where the cycle waits when the cancel comes
    bool releaseBeforeCancel; // the cycle is transcribing when cancelled
    // 0 only when the cancel comes before the permission answer, so the recorder is never started.
    int recorderStarts;
    // 1 only when the engine was already working on the audio.
    int transcriptionCancels;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingServiceCancelTest : public RecordingServiceTest,
                                   public ::testing::WithParamInterface<CancelCase>
{
public:
    // Closes at most one gate, so the cycle stops exactly at the row's moment.
    void hold(CancelCase::Hold at)
    {
        switch (at) {
        case CancelCase::Hold::Nothing:
            break;
        case CancelCase::Hold::Microphone:
            microphone->gate.close();
            break;
        case CancelCase::Hold::Recorder:
            recorder->gate.close();
            break;
        case CancelCase::Hold::FirstSamples:
            recorder->delivers = false;
            break;
        case CancelCase::Hold::Transcription:
            transcription->gate.close();
            break;
        }
    }
    // Opens every gate whatever was held, so all suspended tasks can run to their end.
    void openAll()
    {
        microphone->gate.open();
        recorder->gate.open();
        recorder->delivers = true;
        transcription->gate.open();
    }
};

TEST_P(RecordingServiceCancelTest, LeavesNothingBehindAndTheNextDictationWorks)
{
    const CancelCase& c = GetParam();
    hold(c.holdAt);
    LogCapture log;
    auto starting = service.startRecording();
    std::optional<QCoro::Task<>> releasing;
    // The release comes first and the loop waits until the engine holds the request, so the cancel
    // finds the cycle transcribing.
    if (c.releaseBeforeCancel) {
        releasing = service.stopRecording();
        while (transcription->gate.waiting() == 0)
            QCoreApplication::processEvents();
    }
    // Created after the start, so only signals from the cancel onward are counted.
    QSignalSpy errorSpy(&state, &RecordingState::errorMessageChanged);
    QSignalSpy outcomes(&state, &RecordingState::outcomeAnnounced);
    QSignalSpy endedEarly(&service, &RecordingService::recordingEndedEarly);

    QCoro::waitFor(service.cancel());
    EXPECT_EQ(endedEarly.count(), 1) << "the hotkey is not told to let go";
    // Idle at once, even while the start or the transcription is still waiting.
    EXPECT_FALSE(state.isStarting());
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isTranscribing());

    // The held steps resume only now; the pending start and release must see the cancel and
    // record, paste and store nothing.
    openAll();
    QCoro::waitFor(std::move(starting));
    if (!releasing)
        releasing = service.stopRecording(); // the hotkey's release after Escape
    QCoro::waitFor(std::move(*releasing));

    EXPECT_EQ(recorder->starts, c.recorderStarts);
    EXPECT_FALSE(recorder->isRecording) << "the recorder runs on after the cancel";
    EXPECT_EQ(recorder->filesOnDisk(), QStringList()) << "the cancelled audio stays on disk";
    EXPECT_TRUE(clipboard->journal.isEmpty());
    EXPECT_EQ(historySize() - historyBefore, 0);
    EXPECT_TRUE(state.transcriptionHistory().isEmpty());
    EXPECT_FALSE(state.isStarting() || state.isRecording() || state.isTranscribing());
    EXPECT_EQ(errorSpy.count(), 0) << "a cancel is no failure: " << state.errorMessage().toStdString();
    EXPECT_EQ(outcomes.count(), 0) << "a cancel is what the user asked for: nothing to announce";
    EXPECT_EQ(transcription->cancels, c.transcriptionCancels);
    // Only a cancel during the recording phase logs the recording as aborted.
    if (!c.releaseBeforeCancel) {
        EXPECT_TRUE(log.contains(QStringLiteral("⏹️ Aufnahme abgebrochen")));
    }
    // A cancelled transcription is logged once, by the transcription service when it stops (not
    // by this fake one), never also here.
    EXPECT_FALSE(log.contains(QStringLiteral("⏹️ Transkription abgebrochen")));

    // A full cycle afterwards shows the cancel left nothing that blocks the next dictation.
    runCycle();
    EXPECT_EQ(clipboard->journal, (QStringList{QStringLiteral("copy:Hallo Welt"), QStringLiteral("paste")}));
    EXPECT_EQ(state.transcriptionHistory().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, RecordingServiceCancelTest,
    ::testing::Values(CancelCase{"WhileAskingForTheMicrophone", CancelCase::Hold::Microphone, false, 0, 0},
                      CancelCase{"WhileTheRecorderStarts", CancelCase::Hold::Recorder, false, 1, 0},
                      CancelCase{"BeforeTheFirstSamples", CancelCase::Hold::FirstSamples, false, 1, 0},
                      CancelCase{"WhileRecording", CancelCase::Hold::Nothing, false, 1, 0},
                      CancelCase{"WhileTranscribing", CancelCase::Hold::Transcription, true, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel while idle logs nothing, stops no recorder and cancels no transcription.
TEST_F(RecordingServiceTest, CancelWhenIdleDoesNothing)
{
    LogCapture log;
    QSignalSpy errorSpy(&state, &RecordingState::errorMessageChanged);
    QCoro::waitFor(service.cancel());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(recorder->stops, 0);
    EXPECT_EQ(transcription->cancels, 0);
    runCycle();
    EXPECT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_EQ(errorSpy.count(), 0);
}

TEST_F(RecordingServiceTest, WithoutAModelNothingIsRecordedAndTheReasonShowsAtOnce)
{
    // With no model, the start is refused before the microphone is even asked.
    transcription->missing = fakeReason(QStringLiteral("Kein Modell"), Error::Kind::NoModel);
    LogCapture log;
    QCoro::waitFor(service.startRecording());
    EXPECT_EQ(errorWords(state), "Kein Modell");
    EXPECT_FALSE(state.isStarting() || state.isRecording());
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Kein Modell verfügbar - Aufnahme nicht gestartet")));

    QCoro::waitFor(service.stopRecording()); // the release
    // The release after a refused start keeps the start's reason.
    EXPECT_EQ(errorWords(state), "Kein Modell") << "the release keeps the reason";
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_TRUE(transcription->requestedFiles.isEmpty());

    // Once the model is back, the next cycle succeeds and clears the error.
    transcription->missing.reset();
    runCycle();
    EXPECT_EQ(state.lastTranscription(), "Hallo Welt");
    EXPECT_FALSE(state.hasError());
}

TEST_F(RecordingServiceTest, EveryEndingWithoutAPasteIsAnnouncedOnceWithItsReason)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        int recordForMs;
        QString announced;
    };
    // The two empty results differ only in how long was recorded: 0 ms is announced as too short,
    // 700 ms as no speech.
    const Case cases[] = {
        {"no sound server",
         [&] {
             microphone->granted = false;
             microphone->missing = MicrophoneStatus::NoSoundServer;
         },
         0, qtTrId("error.noSoundServerRunning")},
        {"no input device",
         [&] {
             microphone->granted = false;
             microphone->missing = MicrophoneStatus::NoInputDevice;
         },
         0, qtTrId("error.noInputDevice")},
        {"a tap", [&] { transcription->nextResult = QString(); }, 0, qtTrId("outcome.tooShort")},
        {"nothing said", [&] { transcription->nextResult = QString(); }, 700, qtTrId("outcome.noSpeech")},
        {"transcription failed",
         [&] { transcription->nextResult = fakeReason(QStringLiteral("kaputt"), Error::Kind::EngineFailed); },
         0, CycleErrors::transcriptionFailed(fakeReason(QStringLiteral("kaputt"))).userText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a granted microphone and a successful result, so each arrange
        // changes one thing.
        microphone->granted = true;
        transcription->nextResult = QStringLiteral("Hallo Welt");
        c.arrange();
        QSignalSpy outcomes(&state, &RecordingState::outcomeAnnounced);
        QCoro::waitFor(service.startRecording());
        if (c.recordForMs > 0)
            QTest::qWait(c.recordForMs);
        QCoro::waitFor(service.stopRecording());
        // Exactly one announcement per ending.
        ASSERT_EQ(outcomes.count(), 1);
        EXPECT_EQ(outcomes.first().first().toString(), c.announced);
        // Matching "ermission" catches both "Permission" and "permission", so a missing sound
        // server or input device is never announced as a refused permission.
        EXPECT_FALSE(c.announced.contains(QStringLiteral("ermission")) ||
                     c.announced.contains(QStringLiteral("denied")));
    }

    // A pasted text announces nothing.
    microphone->granted = true;
    transcription->nextResult = QStringLiteral("Hallo Welt");
    QSignalSpy outcomes(&state, &RecordingState::outcomeAnnounced);
    runCycle();
    EXPECT_EQ(outcomes.count(), 0);
}

TEST_F(RecordingServiceTest, ARecordingThatBreaksOffEndsByItselfKeepsItsTextAndSaysWhy)
{
    // The sound server goes away while recording: the recording does not wait for the release
    // that may never come; what it recorded is transcribed and pasted, then the cause is shown.
    QSignalSpy endedEarly(&service, &RecordingService::recordingEndedEarly);
    QSignalSpy outcomes(&state, &RecordingState::outcomeAnnounced);
    LogCapture log;
    QCoro::waitFor(service.startRecording());
    ASSERT_TRUE(state.isRecording());
    // The fake reports the recording as broken off; the service must end the cycle by itself.
    recorder->brokenOff = true;
    // Polls for up to 5000 ms; without an ending of its own the state would stay on recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.hasError(); }, 5000)) << "the state stays on recording";
    EXPECT_FALSE(state.isRecording() || state.isTranscribing() || state.isStarting());
    EXPECT_FALSE(service.isBusy());
    EXPECT_EQ(state.error()->kind(), Error::Kind::SoundServerLost);
    EXPECT_EQ(endedEarly.count(), 1);
    ASSERT_EQ(outcomes.count(), 1);
    EXPECT_EQ(outcomes.first().first().toString(), qtTrId("error.soundServerLostWhileRecording"));
    EXPECT_EQ(clipboard->journal, (QStringList{QStringLiteral("copy:Hallo Welt"), QStringLiteral("paste")}));
    EXPECT_FALSE(recorder->isRecording);
    EXPECT_EQ(recorder->filesOnDisk(), QStringList());
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Verbindung zum Audio-Server während der Aufnahme verloren")));

    // The release that follows has nothing to do; the next dictation works.
    QCoro::waitFor(service.stopRecording());
    // The late release transcribes nothing more and keeps the SoundServerLost error.
    EXPECT_EQ(transcription->requestedFiles.size(), 1);
    EXPECT_EQ(state.error()->kind(), Error::Kind::SoundServerLost);
    recorder->brokenOff = false;
    runCycle();
    EXPECT_FALSE(state.hasError());
    EXPECT_EQ(transcription->requestedFiles.size(), 2);
}

} // namespace

// Pasting the newest dictation again: its text goes through the clipboard like a dictation's own,
// an empty history says so on screen, and a dictation under way is left to paste its own text.
TEST_F(RecordingServiceTest, PasteLastPastesTheNewestTextAgainAndNothingWhileBusyOrEmpty)
{
    // The spy and log capture watch the first call, made while the history is empty.
    QSignalSpy outcomes(&state, &RecordingState::outcomeAnnounced);
    LogCapture log;
    service.pasteLast();
    EXPECT_TRUE(clipboard->journal.isEmpty());
    ASSERT_EQ(outcomes.count(), 1);
    EXPECT_TRUE(log.contains(LogLine::pasteLastNothing));

    history.addEntry(QStringLiteral("älter"), QStringLiteral("de"));
    history.addEntry(QStringLiteral("Neuester Text"), QStringLiteral("de"));
    // Noted first, so the check below shows this paste remembered the focused window once more.
    const int remembered = clipboard->targetsRemembered;
    service.pasteLast();
    EXPECT_EQ(clipboard->journal,
              (QStringList{QStringLiteral("copy:Neuester Text"), QStringLiteral("paste")}));
    EXPECT_EQ(clipboard->targetsRemembered, remembered + 1) << "the paste goes to the window focused now";
    EXPECT_EQ(historySize(), 2) << "pasting again adds no entry";

    clipboard->journal.clear();
    // While a recording is active, pasteLast copies nothing and only logs; the cancel leaves the
    // service idle.
    QCoro::waitFor(service.startRecording());
    ASSERT_TRUE(service.isRecordingActive());
    service.pasteLast();
    EXPECT_TRUE(clipboard->journal.isEmpty());
    EXPECT_TRUE(log.contains(LogLine::pasteLastWhileBusy));
    QCoro::waitFor(service.cancel());
}
