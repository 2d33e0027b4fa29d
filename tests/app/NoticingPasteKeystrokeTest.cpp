// The notice that a dictated text stayed on the clipboard: due on the first paste that sent
// nothing, and only then, while every post still reports its own outcome.
#include "app/NoticingPasteKeystroke.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

namespace {

class ScriptedKeystroke : public PasteKeystroke
{
public:
    std::deque<bool> outcomes;

    bool isAvailable() const override { return true; }
    void post(std::function<void(bool)> posted) override
    {
        const bool sent = outcomes.front();
        outcomes.pop_front();
        posted(sent);
    }
};

} // namespace

TEST(NoticingPasteKeystrokeTest, TellsOnceOnTheFirstPasteThatSentNothing)
{
    auto inner = std::make_shared<ScriptedKeystroke>();
    inner->outcomes = {true, false, false, true, false};
    NoticingPasteKeystroke keystroke(inner);
    QSignalSpy told(&keystroke, &NoticingPasteKeystroke::nothingSent);

    std::vector<bool> reported;
    std::vector<qsizetype> toldAfter;
    for (int i = 0; i < 5; ++i) {
        keystroke.post([&](bool sent) { reported.push_back(sent); });
        toldAfter.push_back(told.count());
    }
    EXPECT_EQ(reported, std::vector<bool>({true, false, false, true, false}));
    EXPECT_EQ(toldAfter, std::vector<qsizetype>({0, 1, 1, 1, 1}));
}
