#include "platform/linux/LinuxPlatform.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/ClipboardChain.h"
#include "platform/DesktopShortcut.h"
#include "platform/QtClipboardWriter.h"
#include "platform/SessionDesktop.h"
#include "platform/linux/CompositorBindingsHook.h"
#include "platform/linux/DBusNotifications.h"
#include "platform/linux/HyprlandBindingsHook.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/SwayBindingsHook.h"
#include "platform/linux/SwayIpc.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopProbe.h"
#include "platform/linux/X11KeyboardHook.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/X11SelectionClipboard.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/evdev/EvdevAccess.h"
#include "platform/linux/evdev/EvdevKeyboardHook.h"
#include "platform/linux/portal/GlobalShortcutsPortal.h"
#include "platform/linux/portal/PortalBackends.h"
#include "platform/linux/portal/PortalClipboard.h"
#include "platform/linux/portal/PortalKeyboardHook.h"
#include "platform/linux/portal/PortalRegistry.h"
#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"
#include "platform/linux/portal/RemoteDesktopSession.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/ForeignToplevelPasteKeystroke.h"
#include "platform/linux/wayland/ForeignToplevels.h"
#include "platform/linux/wayland/LayerShellOverlay.h"
#include "platform/linux/wayland/VirtualKeyboard.h"
#include "platform/linux/wayland/VirtualKeyboardPasteKeystroke.h"
#include "platform/linux/wayland/WaylandConnection.h"

#include <QCoreApplication>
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
        parts.desktopProbe = std::make_shared<X11DesktopProbe>(connection);
        Log::info(
            LogCategory::desktop(),
            QStringLiteral("🖥️ X11-Sitzung: Hotkey über X11-Tastengriff, Zwischenablage über Qt, "
                           "Einfügen über XTest"));
    } else {
        parts.desktopUnavailableReason = error;
    }
}

// Tells the windows what the portal bound, and whether the desktop has a dialog for changing it.
void publishPortalShortcut(GlobalShortcutsPortal& portal, uint version, DesktopShortcut& shortcut)
{
    shortcut.setRoute(DesktopShortcut::Route::Portal);
    QObject::connect(&portal, &GlobalShortcutsPortal::bound, &shortcut, &DesktopShortcut::setBound);
    QObject::connect(&portal, &GlobalShortcutsPortal::failed, &shortcut,
                     [&shortcut] { shortcut.setFailed(); });
    if (version >= 2)
        shortcut.setConfigure([target = QPointer<GlobalShortcutsPortal>(&portal)] {
            if (target)
                target->configureShortcuts();
        });
}

// The GlobalShortcuts portal where the running desktop serves it: the portal may hand the calls to
// another desktop's backend that happens to be installed, which cannot bind anything here.
uint globalShortcutsVersion(const QDBusConnection& bus, const QString& desktop)
{
    const uint version = bus.isConnected() ? GlobalShortcutsPortal::probeVersion(bus) : 0;
    if (version == 0)
        return 0;
    const PortalBackends::Verdict verdict =
        PortalBackends::forSession(QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts"), desktop);
    if (verdict.desktopsOwn)
        return version;
    Log::info(
        LogCategory::desktop(),
        QStringLiteral("ℹ️ GlobalShortcuts-Portal nicht benutzt: nur das Portal von \"%1\" bietet es, "
                       "nicht das des laufenden Desktops (%2)")
            .arg(verdict.otherBackend, desktop));
    return 0;
}

QString chooseWaylandHotkey(PlatformServices::Parts& parts, const QDBusConnection& bus,
                            const PlatformOptions& options)
{
    const QString desktop = SessionDesktop::name();
    if (const uint version = globalShortcutsVersion(bus, desktop)) {
        auto hook = std::make_shared<PortalKeyboardHook>(bus);
        publishPortalShortcut(hook->portal(), version, *parts.desktopShortcut);
        parts.keyboardHook = std::move(hook);
        return QStringLiteral("GlobalShortcuts-Portal v%1").arg(version);
    }
    // The windows show the lines for the compositor's configuration, which work in any case.
    parts.desktopShortcut->setRoute(DesktopShortcut::Route::Compositor);
    // Without a portal, and only where the user turned it on: the keyboards under /dev/input.
    if (options.readInputDevices) {
        const InputDeviceAccess access = EvdevAccess::check();
        if (access.state == InputDeviceAccess::State::Allowed) {
            parts.keyboardHook = std::make_shared<EvdevKeyboardHook>();
            parts.readsInputDevices = true;
            return QStringLiteral("Tastaturen unter /dev/input (evdev)");
        }
        Log::warning(
            LogCategory::desktop(),
            access.state == InputDeviceAccess::State::NotPermitted
                ? QStringLiteral(
                      "⚠️ Tastaturen unter /dev/input nicht lesbar: dieses Konto ist nicht in der "
                      "Gruppe \"%1\"")
                      .arg(access.group)
                : QStringLiteral("⚠️ Keine Tastaturen unter /dev/input"));
    }
    const bool toggles = !SessionDesktop::bindsRelease(desktop);
    // On Sway its IPC adds what the bindings alone lack: Escape, and a release Sway drops.
    if (!toggles && !qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        QString error;
        if (std::unique_ptr<SwayIpc> ipc = SwayIpc::connectTo(QString(), &error)) {
            parts.keyboardHook = std::make_shared<SwayBindingsHook>(std::move(ipc), parts.desktopShortcut);
            Log::info(LogCategory::hotkey(),
                      QStringLiteral("ℹ️ Sway-IPC: Escape bricht eine Aufnahme ab, eine weitere Taste "
                                     "beendet sie"));
        } else {
            Log::warning(LogCategory::hotkey(), QStringLiteral("⚠️ ") + error);
        }
    }
    // On Hyprland, hyprctl binds Escape for the duration of a recording.
    if (!toggles && !parts.keyboardHook && !qEnvironmentVariableIsEmpty("HYPRLAND_INSTANCE_SIGNATURE"))
        parts.keyboardHook = std::make_shared<HyprlandBindingsHook>(QCoreApplication::applicationFilePath());
    if (!parts.keyboardHook)
        parts.keyboardHook = std::make_shared<CompositorBindingsHook>(toggles);
    return CompositorBindingsHook::route(toggles);
}

void chooseWayland(PlatformServices::Parts& parts, const PlatformOptions& options)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Before any other portal call on this connection (newer portals insist).
    if (bus.isConnected())
        PortalRegistry::registerApplication(bus);
    const QString hotkey = chooseWaylandHotkey(parts, bus, options);

    QString error;
    const std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(&error);
    std::shared_ptr<DataControlClipboard> dataControl;
    std::shared_ptr<VirtualKeyboard> keyboard;
    QString keyboardError = error;
    if (connection) {
        dataControl = DataControlClipboard::create(connection);
        keyboard = VirtualKeyboard::create(connection, &keyboardError);
    }

    // The RemoteDesktop portal stands in for what the compositor lacks: its keyboard for the
    // virtual keyboard, its clipboard for data-control.
    std::shared_ptr<RemoteDesktopSession> remoteDesktop;
    uint remoteDesktopVersion = 0;
    uint clipboardPortalVersion = 0;
    if ((!dataControl || !keyboard) && bus.isConnected() &&
        (remoteDesktopVersion = RemoteDesktopSession::probeVersion(bus)) > 0) {
        clipboardPortalVersion = dataControl ? 0 : RemoteDesktopSession::probeClipboardVersion(bus);
        remoteDesktop = std::make_shared<RemoteDesktopSession>(
            bus, RemoteDesktopSession::TokenStore{options.loadRestoreToken, options.storeRestoreToken},
            clipboardPortalVersion > 0);
    }

    // The clipboard: data-control, else the Clipboard portal, else the X11 selection through
    // Xwayland (which GNOME, KDE and wlroots hand on to Wayland clients), else Qt's, which reaches
    // the Wayland clipboard only while a Quillo window has the focus.
    std::vector<std::shared_ptr<ClipboardWriter>> writers;
    if (dataControl) {
        dataControl->setLocalOwner(&QtClipboardWriter::ownedFormats);
        writers.push_back(dataControl);
    }
    if (clipboardPortalVersion > 0)
        writers.push_back(std::make_shared<PortalClipboard>(remoteDesktop));
    if (!dataControl && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QString x11Error;
        if (std::shared_ptr<X11SelectionClipboard> x11 =
                X11SelectionClipboard::create(X11Connection::open(&x11Error)))
            writers.push_back(std::move(x11));
        else
            Log::warning(LogCategory::desktop(),
                         QStringLiteral("⚠️ Xwayland nicht erreichbar: ") + x11Error);
    }
    writers.push_back(std::make_shared<QtClipboardWriter>());
    auto chain = std::make_shared<ClipboardChain>(std::move(writers));
    const QString clipboard = chain->name();
    parts.clipboardWriter = std::move(chain);

    QString keystroke;
    if (keyboard) {
        parts.pasteKeystroke = std::make_shared<VirtualKeyboardPasteKeystroke>(std::move(keyboard));
        keystroke = QStringLiteral("virtuelle Tastatur");
    } else if (remoteDesktop) {
        parts.pasteKeystroke = std::make_shared<RemoteDesktopPasteKeystroke>(remoteDesktop);
        keystroke = QStringLiteral("RemoteDesktop-Portal v%1").arg(remoteDesktopVersion);
    } else {
        keystroke = QStringLiteral("keines (%1)").arg(keyboardError);
        parts.desktopUnavailableReason =
            QStringLiteral("Wayland-Sitzung ohne virtuelle Tastatur: der Text bleibt in der Zwischenablage");
    }
    Log::info(LogCategory::desktop(),
              QStringLiteral(
                  "🖥️ Wayland-Sitzung: Hotkey über %1, Zwischenablage über %2, Einfügen über %3")
                  .arg(hotkey, clipboard, keystroke));

    // The recording overlay above every window, without the keyboard and outside any tiling.
    if (std::shared_ptr<LayerShellOverlay> overlay = LayerShellOverlay::create(connection)) {
        parts.overlaySurface = std::move(overlay);
        Log::info(
            LogCategory::desktop(),
            QStringLiteral("🪟 Aufnahme-Anzeige als Layer-Surface (wlr-layer-shell), ohne Tastaturfokus"));
    }

    // The focused window's app id picks the chord and notices a change of focus, where the
    // compositor lists its windows (wlroots); elsewhere (GNOME, KDE) the chord is always Ctrl+V.
    std::shared_ptr<ForeignToplevels> toplevels = connection ? ForeignToplevels::create(connection) : nullptr;
    if (toplevels && parts.pasteKeystroke) {
        parts.pasteKeystroke = std::make_shared<ForeignToplevelPasteKeystroke>(
            std::move(parts.pasteKeystroke), std::move(toplevels), QGuiApplication::desktopFileName());
        Log::info(LogCategory::paste(),
                  QStringLiteral("🪟 Fokussiertes Fenster über wlr-foreign-toplevel: Einfügetaste nach "
                                 "App-ID, Einfügen nur ins Fenster des Diktatbeginns"));
    } else if (parts.pasteKeystroke) {
        Log::info(LogCategory::paste(),
                  QStringLiteral("🪟 Compositor nennt das fokussierte Fenster nicht: Einfügen immer mit "
                                 "Strg+V, ohne Prüfung auf Fokuswechsel"));
    }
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
    // Quillo's windows belong on the Wayland display (xcb when Qt's wayland plugin is missing);
    // the clipboard does not depend on it (see chooseWayland).
    if (isWaylandSession() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

std::unique_ptr<PlatformServices> createPlatform(const PlatformOptions& options)
{
    PlatformServices::Parts parts;
    parts.desktopShortcut = std::make_shared<DesktopShortcut>();

    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    if (isWaylandSession()) {
        chooseWayland(parts, options);
    } else if (sessionType.isEmpty() || sessionType == QStringLiteral("x11")) {
        chooseX11(parts);
    } else {
        parts.desktopUnavailableReason =
            QStringLiteral("Sitzungstyp \"%1\" ohne grafische Oberfläche").arg(sessionType);
    }
    if (!parts.desktopUnavailableReason.isEmpty())
        Log::warning(LogCategory::desktop(),
                     QStringLiteral("⚠️ Hotkey und Einfügen nicht verfügbar: ") +
                         parts.desktopUnavailableReason);

    auto pulse = std::make_shared<PulseConnection>();
    // Connect now, in the background, so the first press of the hotkey does not pay for it.
    pulse->connect();
    parts.audioInput = std::make_unique<PulseAudioInput>(pulse);
    parts.microphoneAccess = std::make_unique<PulseMicrophoneAccess>(pulse);
    parts.launchAtLogin = std::make_unique<XdgAutostart>();
    parts.notifications = std::make_shared<DBusNotifications>();
    parts.inputDeviceAccess = [] { return EvdevAccess::check(); };
    return std::make_unique<PlatformServices>(std::move(parts));
}
