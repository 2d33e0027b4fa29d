/*
 * Fills every backend slot the caller left null with a fallback, so every getter but
 * overlaySurface returns an object. The keyboard hook and paste keystroke fallbacks carry the
 * reason the caller gave, or a generic German text when it is empty. The clipboard falls back to
 * Qt's own clipboard, notifications to the log, and the remaining slots to stubs that report
 * failure or nothing.
 */
#include "platform/PlatformServices.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/QtClipboardWriter.h"

namespace {

class UnavailableKeyboardHook final : public KeyboardHook
{
public:
    explicit UnavailableKeyboardHook(QString reason) : m_reason(std::move(reason)) {}
    void setHandler(Handler) override {}
    // The ids passed in are ignored; the result only carries the stored reason as its problem, and
    // no key is watched.
    WatchResult watch(qint64, quint64) override
    {
        WatchResult result;
        result.problem = m_reason;
        return result;
    }
    void stop() override {}
    // Grabbing the cancel key always fails (false) and releasing it always succeeds (true).
    bool grabCancelKey(bool grabbed) override { return !grabbed; }

private:
    QString m_reason;
};

class UnavailablePasteKeystroke final : public PasteKeystroke
{
public:
    explicit UnavailablePasteKeystroke(QString reason) : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    // Logs a warning on every attempt and reports Unavailable before post() returns, which the
    // PasteKeystroke contract allows.
    void post(const Request&, std::function<void(Outcome)> done) override
    {
        Log::warning(LogCategory::paste(), QStringLiteral("⚠️ Einfügen nicht möglich: ") + m_reason);
        if (done)
            done(Outcome::Unavailable);
    }

private:
    QString m_reason;
};

class UnavailableAudioInput final : public AudioInput
{
public:
    // Every capture fails with RecorderUnavailable, carrying a translated message for the user and
    // a German text; the coroutine finishes without suspending.
    QCoro::Task<StartResult> startCapture(const QString&) override
    {
        StartResult result;
        result.error = Error(Error::Kind::RecorderUnavailable, qtTrId("error.noAudioInterface"),
                             QStringLiteral("Keine Audio-Schnittstelle verfügbar"));
        co_return result;
    }
};

class UnavailableMicrophoneAccess final : public MicrophoneAccess
{
public:
    // The enum has no "unsupported" value, so the missing backend reports NoSoundServer.
    QCoro::Task<MicrophoneStatus> status() override { co_return MicrophoneStatus::NoSoundServer; }
};

// Without a notification service the message still reaches the log.
class LoggedNotifications final : public DesktopNotifications
{
public:
    void notify(const QString&, const QString& summary, const QString& body) override
    {
        Log::info(LogCategory::desktop(), QStringLiteral("ℹ️ ") + summary + QStringLiteral(" – ") + body);
    }
    // Nothing is ever shown on screen here, so the fallback runs after every log line when one is
    // given.
    void notifyWithFallback(const QString& tag, const QString& summary, const QString& body,
                            std::function<void()> unshown) override
    {
        notify(tag, summary, body);
        if (unshown)
            unshown();
    }
};

class UnavailableLaunchAtLogin final : public LaunchAtLogin
{
public:
    bool isEnabled() const override { return false; }
    // Enabling fails with a message; disabling succeeds because nothing can have been enabled.
    std::optional<QString> enable() override { return QStringLiteral("Autostart nicht verfügbar"); }
    std::optional<QString> disable() override { return std::nullopt; }
};

} // namespace

PlatformServices::PlatformServices(Parts parts) : m_parts(std::move(parts))
{
    // An empty reason becomes a generic one, so the fallbacks' messages never end in an empty
    // text.
    const QString reason = m_parts.desktopUnavailableReason.isEmpty()
                               ? QStringLiteral("keine Desktop-Anbindung")
                               : m_parts.desktopUnavailableReason;
    if (!m_parts.keyboardHook)
        m_parts.keyboardHook = std::make_shared<UnavailableKeyboardHook>(reason);
    if (!m_parts.pasteKeystroke)
        m_parts.pasteKeystroke = std::make_shared<UnavailablePasteKeystroke>(reason);
    if (!m_parts.clipboardWriter)
        m_parts.clipboardWriter = std::make_shared<QtClipboardWriter>();
    if (!m_parts.audioInput)
        m_parts.audioInput = std::make_shared<UnavailableAudioInput>();
    if (!m_parts.microphoneAccess)
        m_parts.microphoneAccess = std::make_shared<UnavailableMicrophoneAccess>();
    if (!m_parts.launchAtLogin)
        m_parts.launchAtLogin = std::make_shared<UnavailableLaunchAtLogin>();
    if (!m_parts.notifications)
        m_parts.notifications = std::make_shared<LoggedNotifications>();
    if (!m_parts.desktopProbe)
        m_parts.desktopProbe = std::make_shared<DesktopProbe>();
    if (!m_parts.desktopShortcut)
        m_parts.desktopShortcut = std::make_shared<DesktopShortcut>();
}

PlatformServices::~PlatformServices() = default;
