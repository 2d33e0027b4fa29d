#pragma once

#include <QString>
#include <QStringList>

// What `quillo` was asked to do on its command line. Parsing needs no application object, no
// display and no bus, so it happens before anything else in the process.
struct CommandLine
{
    enum class Request
    {
        Run,          // start Quillo, or bring the running one forward
        Help,         // print the usage and exit
        Version,      // print the version and exit
        Invalid,      // print `error` and the usage hint, exit non-zero
        RemoteAction, // send `action` to the running Quillo
    };

    // The remote actions, named as the D-Bus methods that carry them.
    enum class Action
    {
        Press,
        Release,
        Toggle,
        Cancel,
        ShowSettings,
        ShowHistory,
        Quit,
    };

    Request request = Request::Run;
    Action action = Action::Press;
    QString error;

    // `arguments` includes the program name first, as QCoreApplication::arguments() does.
    static CommandLine parse(const QStringList& arguments);

    // The text --help prints. Translated with the installed translators.
    static QString helpText();

    // The D-Bus method of `action`.
    static QString methodName(Action action);
};
