/*
 * Turns the process's arguments into one request: help, version, a single remote action, or an
 * invalid result carrying the problem and the offending text. One table of action options drives
 * parsing, the help text and the mapping from an action to its method name, so an entry added
 * there is parsed, listed in the help and given a method. parse and helpText each build a fresh
 * parser, whose descriptions are translated as it is made.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <array>

namespace {

struct ActionOption
{
    const char* name;
    CommandLine::Action action;
    const char* method;
    const char* textId;
};

// The table's order is the order of the action options in the help and in the list of a
// several-actions error.
constexpr std::array<ActionOption, 8> actionOptions{{
    {"press", CommandLine::Action::Press, "Press", "cli.press"},
    {"release", CommandLine::Action::Release, "Release", "cli.release"},
    {"toggle", CommandLine::Action::Toggle, "Toggle", "cli.toggle"},
    {"cancel", CommandLine::Action::Cancel, "Cancel", "cli.cancel"},
    {"paste-last", CommandLine::Action::PasteLast, "PasteLast", "cli.pasteLast"},
    {"show-settings", CommandLine::Action::ShowSettings, "ShowSettings", "cli.showSettings"},
    {"show-history", CommandLine::Action::ShowHistory, "ShowHistory", "cli.showHistory"},
    {"quit", CommandLine::Action::Quit, "Quit", "cli.quit"},
}};

// The parser with every option; descriptions are translated when the parser is made.
struct Options
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};

    Options()
    {
        parser.setApplicationDescription(qtTrId("cli.description"));
        // Options that follow a positional argument are still parsed as options, so in "foo
        // --toggle" the toggle is recognised and foo is reported as the unexpected argument.
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        help.setDescription(qtTrId("cli.help"));
        version.setDescription(qtTrId("cli.version"));
        parser.addOption(help);
        parser.addOption(version);
        for (const ActionOption& option : actionOptions)
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), qtTrId(option.textId)));
    }
};

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    Options options;
    CommandLine result;
    // Sets the three failure fields on the result and returns a copy of it.
    const auto invalid = [&result](Problem problem, const QString& offending) {
        result.request = Request::Invalid;
        result.problem = problem;
        result.offending = offending;
        return result;
    };
    if (!options.parser.parse(arguments)) {
        const QStringList unknown = options.parser.unknownOptionNames();
        if (unknown.isEmpty())
            return invalid(Problem::Other, options.parser.errorText());
        const QString& name = unknown.first();
        // Only the first unknown name is reported, given its dashes back: one for a single letter,
        // two otherwise, so "x" becomes "-x" and "foo" becomes "--foo".
        return invalid(Problem::UnknownOption,
                       (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // Positional arguments are rejected before help or version are looked at, so "--help extra" is
    // invalid.
    if (!options.parser.positionalArguments().isEmpty())
        return invalid(Problem::UnexpectedArgument, options.parser.positionalArguments().first());
    // Help wins over version and over any action; version wins over actions.
    if (options.parser.isSet(options.help))
        return CommandLine{.request = Request::Help};
    if (options.parser.isSet(options.version))
        return CommandLine{.request = Request::Version};

    QStringList given;
    // Every action that is set is collected; with more than one the result is invalid and names
    // them all, e.g. "--press, --quit".
    for (const ActionOption& option : actionOptions) {
        if (options.parser.isSet(QString::fromLatin1(option.name))) {
            given << QStringLiteral("--") + QString::fromLatin1(option.name);
            result.request = Request::RemoteAction;
            result.action = option.action;
        }
    }
    if (given.size() > 1)
        return invalid(Problem::SeveralActions, given.join(QStringLiteral(", ")));
    return result;
}

QString CommandLine::errorText() const
{
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::UnknownOption:
        //% "Unknown option: %1"
        return qtTrId("cli.error.unknownOption").arg(offending);
    case Problem::UnexpectedArgument:
        return qtTrId("cli.error.unexpectedArgument").arg(offending);
    case Problem::SeveralActions:
        return qtTrId("cli.error.severalActions").arg(offending);
    case Problem::Other:
        // The parser's own error text was stored as the offending text, so it is returned
        // unchanged.
        return offending;
    }
    return offending;
}

QString CommandLine::helpText()
{
    Options options;
    return options.parser.helpText();
}

QString CommandLine::methodName(Action action)
{
    // An action not found in the table gives an empty name.
    for (const ActionOption& option : actionOptions)
        if (option.action == action)
            return QString::fromLatin1(option.method);
    return QString();
}
