#include "platform/linux/LinuxPlatform.h"

#include "platform/DesktopShortcut.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/linux/DBusNotifications.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyboardHook.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/portal/GlobalShortcutsPortal.h"
#include "platform/linux/portal/PortalKeyboardHook.h"
#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/VirtualKeyboard.h"
#include "platform/linux/wayland/VirtualKeyboardPasteKeystroke.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPointer>

namespace {

void chooseX11(PlatformServices::Parts& parts)
{
    QString error;
    if (auto connection = X11Connection::open(&error)) {
        parts.keyboardHook = std::make_unique<X11KeyboardHook>(connection);
        parts.pasteKeystroke = std::make_unique<X11PasteKeystroke>(connection);
        Log::write(
            QStringLiteral("🖥️ X11-Sitzung: Hotkey über X11-Tastengriff, Zwischenablage über Qt, "
                           "Einfügen über XTest"));
    } else {
        parts.desktopUnavailableReason = error;
    }
}

// Tells the windows what the portal bound, and whether the desktop has a dialog for changing it.
void publishPortalShortcut(GlobalShortcutsPortal& portal, uint version)
{
    DesktopShortcut& shortcut = DesktopShortcut::shared();
    shortcut.setRoute(DesktopShortcut::Route::portal);
    QObject::connect(&portal, &GlobalShortcutsPortal::bound, &shortcut, &DesktopShortcut::setBound);
    QObject::connect(&portal, &GlobalShortcutsPortal::failed, &shortcut,
                     [&shortcut] { shortcut.setFailed(); });
    if (version >= 2)
        shortcut.setConfigure([target = QPointer<GlobalShortcutsPortal>(&portal)] {
            if (target)
                target->configureShortcuts();
        });
}

void chooseWayland(PlatformServices::Parts& parts)
{
    QString hotkey;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (const uint version = bus.isConnected() ? GlobalShortcutsPortal::probeVersion(bus) : 0) {
        auto hook = std::make_shared<PortalKeyboardHook>(bus);
        publishPortalShortcut(hook->portal(), version);
        parts.keyboardHook = std::move(hook);
        hotkey = QStringLiteral("GlobalShortcuts-Portal v%1").arg(version);
    } else {
        DesktopShortcut::shared().setRoute(DesktopShortcut::Route::compositor);
        hotkey = QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)");
    }

    QString error;
    const std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(&error);
    if (!connection) {
        parts.desktopUnavailableReason = error;
        Log::write(QStringLiteral("🖥️ Wayland-Sitzung: Hotkey über %1, keine eigene Wayland-Verbindung")
                       .arg(hotkey));
        return;
    }
    QString clipboard;
    if (std::shared_ptr<DataControlClipboard> dataControl = DataControlClipboard::create(connection)) {
        clipboard = dataControl->name();
        parts.clipboardWriter = std::move(dataControl);
    } else if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        clipboard = QStringLiteral("X11-Zwischenablage über Xwayland");
    } else {
        clipboard = QStringLiteral("Qt (nur mit Fokus auf einem Quillo-Fenster)");
    }

    QString keystroke;
    QString keyboardError;
    uint remoteDesktop = 0;
    if (std::shared_ptr<VirtualKeyboard> keyboard = VirtualKeyboard::create(connection, &keyboardError)) {
        parts.pasteKeystroke = std::make_shared<VirtualKeyboardPasteKeystroke>(std::move(keyboard));
        keystroke = QStringLiteral("virtuelle Tastatur");
    } else if (bus.isConnected() && (remoteDesktop = RemoteDesktopPasteKeystroke::probeVersion(bus)) > 0) {
        const QString key = QStringLiteral("remoteDesktopRestoreToken");
        parts.pasteKeystroke = std::make_shared<RemoteDesktopPasteKeystroke>(
            bus, RemoteDesktopPasteKeystroke::TokenStore{
                     [key] { return UserDefaults::standard().value(key).toString(); },
                     [key](const QString& token) { UserDefaults::standard().setValue(key, token); }});
        keystroke = QStringLiteral("RemoteDesktop-Portal v%1").arg(remoteDesktop);
    } else {
        keystroke = QStringLiteral("keines (%1)").arg(keyboardError);
        parts.desktopUnavailableReason =
            QStringLiteral("Wayland-Sitzung ohne virtuelle Tastatur: der Text bleibt in der Zwischenablage");
    }
    Log::write(QStringLiteral(
                   "🖥️ Wayland-Sitzung: Hotkey über %1, Zwischenablage über %2, Einfügen über %3")
                   .arg(hotkey, clipboard, keystroke));
}

} // namespace

bool isWaylandSession()
{
    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    if (sessionType == QStringLiteral("wayland"))
        return true;
    return sessionType.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void chooseQtPlatformPlugin()
{
    if (!isWaylandSession() || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // GNOME's compositor offers no data-control, so there the clipboard is set through Xwayland
    // (GNOME hands the X11 selection on to Wayland clients), which needs Qt on xcb; everywhere
    // else Quillo's windows belong on the Wayland display, with xcb as the fallback.
    const bool gnome =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    if (gnome && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

std::unique_ptr<PlatformServices> createPlatform()
{
    PlatformServices::Parts parts;

    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    if (isWaylandSession()) {
        chooseWayland(parts);
    } else if (sessionType.isEmpty() || sessionType == QStringLiteral("x11")) {
        chooseX11(parts);
    } else {
        parts.desktopUnavailableReason =
            QStringLiteral("Sitzungstyp \"%1\" ohne grafische Oberfläche").arg(sessionType);
    }
    if (!parts.desktopUnavailableReason.isEmpty())
        Log::write(QStringLiteral("⚠️ Hotkey und Einfügen nicht verfügbar: ") +
                   parts.desktopUnavailableReason);

    auto pulse = std::make_shared<PulseConnection>();
    // Connect now, in the background, so the first press of the hotkey does not pay for it.
    pulse->connect();
    parts.audioInput = std::make_unique<PulseAudioInput>(pulse);
    parts.microphoneAccess = std::make_unique<PulseMicrophoneAccess>(pulse);
    parts.launchAtLogin = std::make_unique<XdgAutostart>();
    parts.notifications = std::make_shared<DBusNotifications>();
    return std::make_unique<PlatformServices>(std::move(parts));
}
