// The notice that a dictated text stayed on the clipboard: due on the first paste that could send
// nothing, and only then, while every post still reports its own outcome. A paste given up for a
// busy keyboard is not that case (its caller tells the user).
#include "app/NoticingPasteKeystroke.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

namespace {

class ScriptedKeystroke : public PasteKeystroke
{
public:
    std::deque<Outcome> outcomes;
    QList<PasteChord> chords;

    bool isAvailable() const override { return true; }
    void post(const Request& request, std::function<void(Outcome)> done) override
    {
        chords << request.chord;
        const Outcome outcome = outcomes.front();
        outcomes.pop_front();
        done(outcome);
    }
};

} // namespace

TEST(NoticingPasteKeystrokeTest, TellsOnceOnTheFirstPasteThatSentNothing)
{
    auto inner = std::make_shared<ScriptedKeystroke>();
    using Outcome = PasteKeystroke::Outcome;
    const std::vector<Outcome> script = {Outcome::Posted, Outcome::KeyboardBusy, Outcome::Unavailable,
                                         Outcome::Unavailable, Outcome::Posted};
    inner->outcomes.assign(script.begin(), script.end());
    NoticingPasteKeystroke keystroke(inner);
    QSignalSpy told(&keystroke, &NoticingPasteKeystroke::nothingSent);

    std::vector<Outcome> reported;
    std::vector<qsizetype> toldAfter;
    for (int i = 0; i < 5; ++i) {
        keystroke.post({PasteChord::ShiftInsert}, [&](Outcome outcome) { reported.push_back(outcome); });
        toldAfter.push_back(told.count());
    }
    EXPECT_EQ(reported, script);
    EXPECT_EQ(toldAfter, std::vector<qsizetype>({0, 0, 1, 1, 1}));
    EXPECT_EQ(inner->chords, QList<PasteChord>(5, PasteChord::ShiftInsert)) << "the chord is passed on";
}
