#pragma once

#include <QString>
#include <QStringList>

// What `quillo` was asked to do on its command line. Parsing needs no application object, no
// display and no bus, so it happens before anything else in the process; the error is worded only
// when it is shown (errorText()), after the translations are installed.
struct CommandLine
{
    enum class Request
    {
        Run,          // start Quillo, or bring the running one forward
        Help,         // print the usage and exit
        Version,      // print the version and exit
        Invalid,      // print errorText() and the usage hint, exit non-zero
        RemoteAction, // send `action` to the running Quillo
    };

    // The remote actions, named as the D-Bus methods that carry them.
    enum class Action
    {
        Press,
        Release,
        Toggle,
        Cancel,
        PasteLast,
        ShowSettings,
        ShowHistory,
        Quit,
    };

    // Why the command line is Invalid.
    enum class Problem
    {
        None,
        UnknownOption,      // `offending`: the option as typed, e.g. "--presss"
        UnexpectedArgument, // `offending`: the first argument that is no option
        SeveralActions,     // `offending`: the actions given, e.g. "--press, --release"
        Other,              // `offending`: the parser's own message
    };

    Request request = Request::Run;
    Action action = Action::Press;
    Problem problem = Problem::None;
    QString offending;

    // What went wrong, in the installed language and naming the offending argument; empty when
    // nothing did.
    QString errorText() const;

    // `arguments` includes the program name first, as QCoreApplication::arguments() does.
    static CommandLine parse(const QStringList& arguments);

    // The text --help prints. Translated with the installed translators.
    static QString helpText();

    // The D-Bus method of `action`.
    static QString methodName(Action action);
};
