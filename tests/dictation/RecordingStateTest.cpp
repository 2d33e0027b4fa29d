/*
 * Drives RecordingState through its idle, starting, recording and transcribing situations, and
 * checks the flags, error text, history, input level and duration timer it exposes. A table-driven
 * parameterized test applies setup Steps and then one event Step to a fresh state, and compares
 * the three flags and the error message. The remaining tests check the history cap and order, the
 * empty-transcription path, how long an error lasts, that no redundant change signals fire,
 * removal by id, input-level clamping and the half-second duration timer. Signals are observed
 * with QSignalSpy, log output with LogCapture, and the timer is found among the state's QTimer
 * children.
 */
#include "dictation/RecordingState.h"
#include "core/LogLines.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Snapshot of the three public flags, compared as a whole so that a failing case reports every
// flag at once; isStarting defaults to false, so a table row written as {true, false} means
// recording and not starting.
struct Flags
{
    bool isRecording;
    bool isTranscribing;
    bool isStarting = false;
    bool operator==(const Flags&) const = default;
};

// Lets GoogleTest print a Flags value in failure messages instead of a byte dump; the bools print
// as 0 or 1.
void PrintTo(const Flags& f, std::ostream* os)
{
    *os << "recording " << f.isRecording << ", transcribing " << f.isTranscribing << ", starting "
        << f.isStarting;
}

// Reads the flags in the member order of Flags, so the brace initializer lines up recording,
// transcribing and starting.
Flags flagsOf(const RecordingState& state)
{
    return {state.isRecording(), state.isTranscribing(), state.isStarting()};
}

using Step = std::function<void(RecordingState&)>;

// One row of the transition table: the setup Steps run in order on a new state, then event runs
// once, and the resulting flags and error message must equal expected and expectedError, where an
// empty QString means no error.
struct TransitionCase
{
    const char* name;
    std::vector<Step> setup; // brings the state into the "from" situation
    Step event;
    Flags expected;
    QString expectedError;
};

// Named steps shared by the table and the input-level test; each takes the state by reference and
// calls exactly one RecordingState method.
const Step begin = [](RecordingState& s) { s.beginStarting(); };
const Step start = [](RecordingState& s) { s.startRecording(); };
const Step cancel = [](RecordingState& s) { s.cancel(); };
const Step stop = [](RecordingState& s) { s.stopRecording(); };
const Step addText = [](RecordingState& s) { s.addTranscription(QStringLiteral("Hallo")); };
// A null QString stands for a transcription that produced no text.
const Step addEmpty = [](RecordingState& s) { s.addTranscription(QString()); };
// Sets an error with message Kaputt; the rows that expect an error compare against this text.
const Step fail = [](RecordingState& s) {
    s.setError(Error(Error::Kind::NoAudio, QStringLiteral("Kaputt"), {}));
};

// Prints only the case name, so a failure identifies its row by name rather than by a dump of its
// members.
void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingStateTransitionTest : public ::testing::TestWithParam<TransitionCase>
{
};

// The state is default-constructed for each run, so no row sees anything left behind by another.
TEST_P(RecordingStateTransitionTest, MovesBetweenIdleRecordingAndTranscribing)
{
    const TransitionCase& c = GetParam();
    RecordingState state;
    for (const Step& step : c.setup)
        step(state);
    c.event(state);
    EXPECT_EQ(flagsOf(state), c.expected);
    EXPECT_EQ(state.errorMessage(), c.expectedError);
}

// The last argument turns each row's name into the test-name suffix, so the names must be unique
// and consist only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cycle, RecordingStateTransitionTest,
    ::testing::Values(
        TransitionCase{"IdleStart", {}, start, {true, false}, {}},
        TransitionCase{"RecordingStop", {start}, stop, {false, true}, {}},
        TransitionCase{"TranscribingText", {start, stop}, addText, {false, false}, {}},
        TransitionCase{"TranscribingEmpty", {start, stop}, addEmpty, {false, false}, {}},
        TransitionCase{"IdleError", {}, fail, {false, false}, QStringLiteral("Kaputt")},
        TransitionCase{"RecordingError", {start}, fail, {false, false}, QStringLiteral("Kaputt")},
        TransitionCase{"TranscribingError", {start, stop}, fail, {false, false}, QStringLiteral("Kaputt")},
        // A stop without a successful start still leads to transcribing; the service's next call
        // brings it back to idle.
        TransitionCase{"IdleStop", {}, stop, {false, true}, {}},
        TransitionCase{"ErrorThenStop", {fail}, stop, {false, true}, QStringLiteral("Kaputt")},
        TransitionCase{
            "ErrorThenStopThenEmpty", {fail, stop}, addEmpty, {false, false}, QStringLiteral("Kaputt")},
        TransitionCase{"ErrorThenStart", {fail}, start, {true, false}, {}},
        TransitionCase{"IdleBeginStarting", {}, begin, {false, false, true}, {}},
        TransitionCase{"ErrorThenBeginStarting", {fail}, begin, {false, false, true}, {}},
        TransitionCase{"StartingFirstSamples", {begin}, start, {true, false}, {}},
        TransitionCase{"StartingError", {begin}, fail, {false, false}, QStringLiteral("Kaputt")},
        TransitionCase{"StartingStop", {begin}, stop, {false, true}, {}},
        TransitionCase{"StartingCancel", {begin}, cancel, {false, false}, {}},
        TransitionCase{"RecordingCancel", {begin, start}, cancel, {false, false}, {}},
        TransitionCase{"TranscribingCancel", {start, stop}, cancel, {false, false}, {}},
        // A cancel is no failure, and does not hide the last one either.
        TransitionCase{"ErrorThenCancel", {fail}, cancel, {false, false}, QStringLiteral("Kaputt")},
        // Transcribing the last recording while the next one starts.
        TransitionCase{"TranscribingBeginStarting", {start, stop}, begin, {false, true, true}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Four record, stop and transcribe cycles: the history holds at most three items, newest first, so
// eins is pushed out, and lastTranscription follows the newest text.
TEST(RecordingStateTest, KeepsTheThreeNewestTextsNewestFirst)
{
    RecordingState state;
    for (const char* text : {"eins", "zwei", "drei", "vier"}) {
        state.startRecording();
        state.stopRecording();
        state.addTranscription(QString::fromUtf8(text));
    }
    const QList<TranscriptionItem> items = state.transcriptionHistory();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].text, "vier");
    EXPECT_EQ(items[1].text, "drei");
    EXPECT_EQ(items[2].text, "zwei");
    EXPECT_EQ(state.lastTranscription(), "vier");

    // The same text twice gives two items; text is used as it came, untrimmed.
    state.addTranscription(QStringLiteral(" vier "));
    state.addTranscription(QStringLiteral(" vier "));
    const QList<TranscriptionItem> again = state.transcriptionHistory();
    EXPECT_EQ(again[0].text, " vier ");
    EXPECT_EQ(again[1].text, " vier ");
    // Equal texts still get separate ids, so a removal by id affects only one of them.
    EXPECT_NE(again[0].id, again[1].id);
    EXPECT_TRUE(again[0].timestamp.isValid());
}

// Setup puts a non-empty text in the history and turns transcribing on through stopRecording. The
// null text then only clears transcribing: the earlier text stays last, neither the history nor
// the last-text signal fires, and exactly one emptyTranscription log line appears.
TEST(RecordingStateTest, EmptyTextOnlyEndsTranscribingAndSaysSo)
{
    RecordingState state;
    state.addTranscription(QStringLiteral("vorher"));
    state.stopRecording();
    // The log capture and the spies are created after the setup, so they see only the effects of
    // the empty text.
    LogCapture log;
    QSignalSpy historySpy(&state, &RecordingState::transcriptionHistoryChanged);
    QSignalSpy lastSpy(&state, &RecordingState::lastTranscriptionChanged);

    state.addTranscription(QString());

    EXPECT_FALSE(state.isTranscribing());
    EXPECT_EQ(state.lastTranscription(), "vorher");
    EXPECT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_EQ(historySpy.count(), 0);
    EXPECT_EQ(lastSpy.count(), 0);
    EXPECT_EQ(log.lines(), QStringList{LogLine::emptyTranscription});
}

// An error set while recording survives stopRecording and a successful transcription; only the
// following startRecording clears it.
TEST(RecordingStateTest, ErrorStaysUntilTheNextRecordingStarts)
{
    RecordingState state;
    state.startRecording();
    state.setError(Error(Error::Kind::MicrophoneDenied, QStringLiteral("Mikrofon-Zugriff verweigert"), {}));
    state.stopRecording();
    state.addTranscription(QStringLiteral("Text"));
    EXPECT_EQ(state.errorMessage(), "Mikrofon-Zugriff verweigert");
    EXPECT_TRUE(state.hasError());

    state.startRecording();
    EXPECT_FALSE(state.hasError());
}

// Each setter notifies only on a real change, so a second identical call must add no signal.
TEST(RecordingStateTest, AssigningTheSameValueNotifiesNothing)
{
    RecordingState state;
    QSignalSpy recordingSpy(&state, &RecordingState::isRecordingChanged);
    QSignalSpy errorSpy(&state, &RecordingState::errorMessageChanged);
    QSignalSpy transcribingSpy(&state, &RecordingState::isTranscribingChanged);
    QSignalSpy historySpy(&state, &RecordingState::transcriptionHistoryChanged);
    QSignalSpy durationSpy(&state, &RecordingState::durationChanged);

    state.startRecording();
    state.startRecording();
    EXPECT_EQ(recordingSpy.count(), 1);
    EXPECT_EQ(durationSpy.count(), 0); // already 0
    EXPECT_EQ(errorSpy.count(), 0);    // no error to clear

    state.setError(Error(Error::Kind::NoAudio, QStringLiteral("A"), QStringLiteral("a")));
    state.setError(Error(Error::Kind::NoAudio, QStringLiteral("A"), QStringLiteral("a")));
    EXPECT_EQ(errorSpy.count(), 1);
    // setError also ends the recording, so the recording signal fires a second time; transcribing
    // was never on and stays quiet.
    EXPECT_EQ(recordingSpy.count(), 2);
    EXPECT_EQ(transcribingSpy.count(), 0);

    state.addTranscription(QStringLiteral("x"));
    EXPECT_EQ(historySpy.count(), 1);
    // Reassigning the current list changes nothing, so no history signal follows.
    state.setTranscriptionHistory(state.transcriptionHistory());
    EXPECT_EQ(historySpy.count(), 1);
}

// Items are newest first, so items[0] is neu; removing it leaves alt alone in the history while
// lastTranscription keeps neu, showing that the last text is held apart from the history.
TEST(RecordingStateTest, DeletingARecentItemKeepsTheLastTranscription)
{
    RecordingState state;
    state.addTranscription(QStringLiteral("alt"));
    state.addTranscription(QStringLiteral("neu"));
    const QList<TranscriptionItem> items = state.transcriptionHistory();
    QSignalSpy historySpy(&state, &RecordingState::transcriptionHistoryChanged);

    state.removeTranscription(items[0].id);
    ASSERT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_EQ(state.transcriptionHistory()[0].id, items[1].id);
    EXPECT_EQ(state.lastTranscription(), "neu");
    EXPECT_EQ(historySpy.count(), 1);

    // Removing an id that is no longer present emits nothing.
    state.removeTranscription(items[0].id); // already gone
    EXPECT_EQ(historySpy.count(), 1);

    // Clearing the whole history also leaves lastTranscription unchanged.
    state.setTranscriptionHistory({});
    EXPECT_TRUE(state.transcriptionHistory().isEmpty());
    EXPECT_EQ(state.lastTranscription(), "neu");
}

// For each way of ending a recording, the level is ignored during the starting phase, clamped into
// 0 to 1 while recording, and reset to 0 and ignored again after the end.
TEST(RecordingStateTest, InputLevelOnlyWhileRecordingAndClamped)
{
    const std::vector<std::pair<const char*, Step>> ends = {
        {"stop", stop}, {"fail", fail}, {"cancel", cancel}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        RecordingState state;
        QSignalSpy levelSpy(&state, &RecordingState::inputLevelChanged);
        state.beginStarting();
        state.setInputLevel(0.5);
        EXPECT_EQ(state.inputLevel(), 0.0) << "no level before the microphone delivers";

        state.startRecording();
        // Worked values: 1.7 clamps to 1.0, -0.2 to 0.0 and NaN to 0.0; EXPECT_EQ on doubles is
        // exact, so these must come out precisely.
        for (const auto& [given, shown] : std::vector<std::pair<double, double>>{
                 {0.5, 0.5}, {1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {0.25, 0.25}}) {
            state.setInputLevel(given);
            EXPECT_EQ(state.inputLevel(), shown) << given;
        }
        // The last value set was 0.25, so setting 0.25 again must not notify.
        const int notified = int(levelSpy.count());
        state.setInputLevel(0.25);
        EXPECT_EQ(levelSpy.count(), notified);

        end(state);
        EXPECT_EQ(state.inputLevel(), 0.0);
        state.setInputLevel(0.8);
        EXPECT_EQ(state.inputLevel(), 0.0);
    }
}

// Counts the state's active QTimer children, which is how these tests see whether the duration
// timer runs; this relies on that timer being a QObject child of the state.
int runningTimers(const RecordingState& state)
{
    int running = 0;
    for (const QTimer* timer : state.findChildren<QTimer*>())
        running += timer->isActive() ? 1 : 0;
    return running;
}

// Starting twice still leaves one running timer; the duration ticks about every half second while
// recording and freezes on stop; a new start resets it to zero, and setError stops the timer.
TEST(RecordingStateTest, DurationGrowsInHalfSecondStepsWhileRecordingOnly)
{
    RecordingState state;
    QSignalSpy durationSpy(&state, &RecordingState::durationChanged);
    state.startRecording();
    EXPECT_TRUE(state.recordingStartTime().isValid());
    state.startRecording();
    EXPECT_EQ(runningTimers(state), 1);

    QList<double> ticks;
    // Each durationChanged appends the duration at that moment; the state is the context object,
    // so the connection ends with it.
    QObject::connect(&state, &RecordingState::durationChanged, &state,
                     [&] { ticks.append(state.duration()); });
    // QSignalSpy::wait spins the event loop so the timer can fire, and each wait allows up to
    // three seconds before the test fails.
    while (ticks.size() < 2)
        ASSERT_TRUE(durationSpy.wait(3000)) << "the duration timer did not tick";
    // Half-second steps (coarse timers may fire a few percent early; a busy machine late).
    EXPECT_GE(ticks[0], 0.45);
    EXPECT_LT(ticks[0], 1.5);
    EXPECT_GE(ticks[1] - ticks[0], 0.4);
    EXPECT_LT(ticks[1] - ticks[0], 1.5);

    state.stopRecording();
    EXPECT_EQ(runningTimers(state), 0);
    const double frozen = state.duration();
    const int tickCount = durationSpy.count();
    // 800 ms is longer than one half-second step, so a timer still running would have ticked
    // during the wait.
    EXPECT_FALSE(durationSpy.wait(800));
    EXPECT_EQ(durationSpy.count(), tickCount);
    EXPECT_EQ(state.duration(), frozen);

    // A new recording starts from zero again.
    state.startRecording();
    EXPECT_EQ(state.duration(), 0.0);
    state.setError(Error(Error::Kind::NoAudio, QStringLiteral("x"), {}));
    EXPECT_EQ(runningTimers(state), 0);
}

} // namespace
