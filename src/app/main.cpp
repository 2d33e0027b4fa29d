#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/DesktopActivationPolicy.h"
#include "app/HotkeyTap.h"
#include "app/QuilloApp.h"
#include "app/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxPlatform.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    chooseQtPlatformPlugin();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    // The application lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals terminationSignals;
    terminationSignals.watch({SIGINT, SIGTERM});
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, &QCoreApplication::quit);

    AppServices::installPlatform();
    AppServices::installRecordingServiceFactory();
    const std::unique_ptr<HotkeyTap> hotkeyTap = AppServices::makeHotkeyTap();
    DesktopActivationPolicy activationPolicy;
    QuilloApp quilloApp(activationPolicy);
    AppDelegate appDelegate(activationPolicy, *hotkeyTap);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &appDelegate,
                     &AppDelegate::applicationWillTerminate);
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, &appDelegate, &AppDelegate::applicationDidFinishLaunching);
    // Then the welcome window, the tray item and its panel.
    QTimer::singleShot(0, &quilloApp, &QuilloApp::showScenes);

    app.exec();

    // Everything the user owns is already on disk (every store saves on assignment). Engine work
    // and downloads may still be running on worker threads; tearing down their objects under them
    // during static destruction is what would crash, so the process ends here.
    UserDefaults::standard().sync();
    std::fflush(stdout);
    std::_Exit(0);
}
