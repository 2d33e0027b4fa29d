#include "app/AppIdentity.h"
#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "app/DesktopWindowPresence.h"
#include "app/GlobalHotkey.h"
#include "app/LaunchSequence.h"
#include "app/QuilloApp.h"
#include "app/RemoteClient.h"
#include "app/RemoteControl.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "dictation/DictationCommands.h"
#include "dictation/RecordingService.h"
#include "platform/DesktopShortcut.h"
#include "platform/linux/LinuxPlatform.h"
#include "settings/Settings.h"
#include "transcription/EngineLog.h"
#include "ui/Localization.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help, version, a mistyped command line and the remote actions: no display, no settings, no
// history, and a bus only for the remote actions.
int runWithoutWindows(const CommandLine& commandLine, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    Localization::install();
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (commandLine.request) {
    case CommandLine::Request::Help:
        out << CommandLine::helpText();
        return 0;
    case CommandLine::Request::Version:
        out << "quillo " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    case CommandLine::Request::Invalid:
        err << commandLine.errorText() << '\n' << qtTrId("cli.error.seeHelp") << '\n';
        return 2;
    case CommandLine::Request::RemoteAction: {
        QString error;
        if (RemoteClient::call(QDBusConnection::sessionBus(), CommandLine::methodName(commandLine.action),
                               &error))
            return 0;
        err << error << '\n';
        return 1;
    }
    case CommandLine::Request::Run:
        break;
    }
    return 2;
}

// Handed to the copy that already runs: nothing of this process's own state is touched.
int handOver(QDBusConnection bus)
{
    Localization::install();
    QTextStream err(stderr);
    if (!bus.isConnected()) {
        err << qtTrId("cli.alreadyRunning") << '\n';
        return 0;
    }
    QString error;
    if (!RemoteClient::call(bus, QStringLiteral("Activate"), &error)) {
        err << error << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv));
    if (commandLine.request != CommandLine::Request::Run)
        return runWithoutWindows(commandLine, argc, argv);

    chooseQtPlatformPlugin();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    QGuiApplication::setDesktopFileName(AppIdentity::id);
    // The application lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Which copy runs is settled before anything reads the settings or the history. The object
    // is on the bus before the name, so a second copy that sees the name can call it at once;
    // calls wait in the queue until the event loop runs.
    struct Parts
    {
        QuilloApp* quilloApp = nullptr;
        DictationCommands* commands = nullptr;
        DesktopShortcut* shortcut = nullptr;
    } parts;
    // A press from the compositor's own binding shows that the binding works.
    const auto pressedByDesktop = [&parts] {
        if (parts.shortcut && parts.shortcut->route() == DesktopShortcut::Route::Compositor &&
            !parts.shortcut->isBound())
            parts.shortcut->setBound(QString());
    };
    RemoteControl remote(RemoteControl::Actions{
        .activate = [&parts] { parts.quilloApp->activate(); },
        .press =
            [&parts, pressedByDesktop] {
                pressedByDesktop();
                parts.commands->press();
            },
        .release = [&parts] { parts.commands->release(); },
        .toggle =
            [&parts, pressedByDesktop] {
                pressedByDesktop();
                parts.commands->toggle();
            },
        .cancel = [&parts] { parts.commands->cancel(); },
        .pasteLast = [&parts] { parts.commands->pasteLast(); },
        .showSettings = [&parts] { parts.quilloApp->openSettings(); },
        .showHistory = [&parts] { parts.quilloApp->openHistory(); },
        .quit = &QCoreApplication::quit,
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        remote.exportOn(bus);
    SingleInstance instance;
    if (instance.claim(bus) == SingleInstance::Claim::AlreadyRunning)
        return handOver(bus);

    TerminationSignals terminationSignals;
    terminationSignals.watch({SIGINT, SIGTERM});
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, &QCoreApplication::quit);

    EngineLog::install();
    AppServices::clearLeftoverRecordings();
    // Everything that holds on to the services is made after them and goes before them.
    auto settings = std::make_unique<Settings>();
    AppServices::Backends backends = AppServices::desktop(*settings);
    AppServices services(std::move(settings), std::move(backends));
    DesktopWindowPresence presence;
    QuilloApp quilloApp(presence, services);
    LaunchSequence launchSequence(presence, services.hotkey(), services.settings());
    parts = Parts{&quilloApp, &services.commands(), &services.desktopShortcut()};
    services.recording().setRecordingState(&quilloApp.recordingState());
    remote.setRecordingState(&quilloApp.recordingState());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &launchSequence, &LaunchSequence::shutdown);
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, &launchSequence, &LaunchSequence::start);
    // Then the welcome window, the tray item and its panel.
    QTimer::singleShot(0, &quilloApp, &QuilloApp::showScenes);

    const int exitCode = app.exec();

    // Nothing still runs on a worker thread when the objects it uses go away.
    services.finishWork();
    services.settings().save();
    return exitCode;
}
