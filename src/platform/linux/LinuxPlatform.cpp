#include "platform/linux/LinuxPlatform.h"

#include "platform/Log.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyboardHook.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/XdgAutostart.h"

std::unique_ptr<PlatformServices> createPlatform()
{
    PlatformServices::Parts parts;

    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    if (sessionType.isEmpty() || sessionType == QStringLiteral("x11")) {
        QString error;
        if (auto connection = X11Connection::open(&error)) {
            parts.keyboardHook = std::make_unique<X11KeyboardHook>(connection);
            parts.pasteKeystroke = std::make_unique<X11PasteKeystroke>(connection);
        } else {
            parts.desktopUnavailableReason = error;
        }
    } else if (sessionType == QStringLiteral("wayland")) {
        parts.desktopUnavailableReason =
            QStringLiteral("Wayland-Sitzung: globale Tastenkürzel und synthetische Tastendrücke "
                           "sind nur in einer X11-Sitzung möglich");
    } else {
        parts.desktopUnavailableReason =
            QStringLiteral("Sitzungstyp \"%1\" ohne grafische Oberfläche").arg(sessionType);
    }
    if (!parts.desktopUnavailableReason.isEmpty())
        Log::write(QStringLiteral("⚠️ Hotkey und Einfügen nicht verfügbar: ") + parts.desktopUnavailableReason);

    auto pulse = std::make_shared<PulseConnection>();
    // Connect now, in the background, so the first press of the hotkey does not pay for it.
    pulse->connect();
    parts.audioInput = std::make_unique<PulseAudioInput>(pulse);
    parts.microphoneAccess = std::make_unique<PulseMicrophoneAccess>(pulse);
    parts.launchAtLogin = std::make_unique<XdgAutostart>();
    return std::make_unique<PlatformServices>(std::move(parts));
}
