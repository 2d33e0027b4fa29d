/*
 * Checks CommandLine::parse against a table of argument lists, each with the program name put in
 * front. For every case the request kind must match, and the action is compared only for remote
 * actions. The error text must be empty exactly when the request is valid, and `offending` must
 * name what made a command line invalid. The cases show that help wins over an action, that a
 * repeated identical action is accepted, and that two different actions, unknown options and
 * positional arguments are rejected.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Request = CommandLine::Request;
using Action = CommandLine::Action;

struct Case
{
    const char* name;
    QStringList arguments;
    Request request;
    Action action = Action::Press;
    const char* offending = ""; // what an invalid command line's error names
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CommandLineTest, Parses)
{
    const Case& c = GetParam();
    // The program name goes first because parse takes the whole argument list, as main receives
    // it.
    const CommandLine parsed = CommandLine::parse(QStringList{QStringLiteral("quillo")} + c.arguments);
    EXPECT_EQ(parsed.request, c.request) << parsed.errorText().toStdString();
    // Non-remote cases leave action at its default Press, which says nothing about them, so it is
    // not compared.
    if (c.request == Request::RemoteAction) {
        EXPECT_EQ(parsed.action, c.action);
    }
    // This checks both directions: every invalid result has an error text and no valid one has
    // any.
    EXPECT_EQ(parsed.errorText().isEmpty(), c.request != Request::Invalid);
    EXPECT_EQ(parsed.offending.toStdString(), c.offending);
}

// For two different actions, offending lists both options in the order given, joined by ", ", as
// in "--press, --release".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"nothing", {}, Request::Run}, Case{"help", {"--help"}, Request::Help},
        Case{"shortHelp", {"-h"}, Request::Help}, Case{"version", {"--version"}, Request::Version},
        // Help wins over an action given with it: nothing is sent.
        Case{"helpWithAction", {"--press", "--help"}, Request::Help},
        Case{"press", {"--press"}, Request::RemoteAction, Action::Press},
        Case{"release", {"--release"}, Request::RemoteAction, Action::Release},
        Case{"toggle", {"--toggle"}, Request::RemoteAction, Action::Toggle},
        Case{"cancel", {"--cancel"}, Request::RemoteAction, Action::Cancel},
        Case{"showSettings", {"--show-settings"}, Request::RemoteAction, Action::ShowSettings},
        Case{"showHistory", {"--show-history"}, Request::RemoteAction, Action::ShowHistory},
        Case{"pasteLast", {"--paste-last"}, Request::RemoteAction, Action::PasteLast},
        Case{"quit", {"--quit"}, Request::RemoteAction, Action::Quit},
        Case{"sameActionTwice", {"--press", "--press"}, Request::RemoteAction, Action::Press},
        Case{"twoActions", {"--press", "--release"}, Request::Invalid, Action::Press, "--press, --release"},
        Case{"unknownOption", {"--presss"}, Request::Invalid, Action::Press, "--presss"},
        Case{"unknownShortOption", {"-x"}, Request::Invalid, Action::Press, "-x"},
        Case{"positional", {"hello"}, Request::Invalid, Action::Press, "hello"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
