/*
 * Drives one RemoteDesktop session through chained asynchronous portal calls. The constructor
 * starts CreateSession, and each answer starts the next step: SelectDevices, then RequestClipboard
 * when the clipboard is wanted, then Start. A non-zero response at any step ends in fail(), which
 * sets Failed and emits failed(). Only a Start that grants the keyboard or the clipboard sets
 * Started, stores the new restore token and emits started(). The destructor closes the session
 * whenever a handle has been received.
 */
#include "platform/linux/portal/RemoteDesktopSession.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kClipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;

// A D-Bus error text wins; otherwise response 1 means the user declined, and any other code, such
// as 2, is reported with its number.
QString responseReason(uint response, const QVariantMap& results)
{
    if (results.contains(QStringLiteral("error")))
        return results.value(QStringLiteral("error")).toString();
    return response == 1 ? QStringLiteral("vom Benutzer abgelehnt")
                         : QStringLiteral("vom Portal abgelehnt (Antwort %1)").arg(response);
}

// The session handle may arrive as an object path or as a plain string; both are returned as the
// path text, and an absent entry becomes empty.
QString sessionFromResults(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

} // namespace

RemoteDesktopSession::RemoteDesktopSession(QDBusConnection bus, TokenStore tokenStore, bool wantClipboard)
    : m_bus(std::move(bus)), m_tokenStore(std::move(tokenStore)), m_wantClipboard(wantClipboard)
{
    createSession();
}

void RemoteDesktopSession::createSession()
{
    // A fixed session_handle_token; the portal's answer still supplies the actual handle, which is
    // read from the results.
    PortalRequest::call(m_bus, kInterface, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), QStringLiteral("quillo_paste")}},
                        [this](uint response, const QVariantMap& results) {
                            if (response != 0)
                                return fail(responseReason(response, results));
                            m_handle = sessionFromResults(results);
                            // An empty handle ends the chain here, since every later call
                            // addresses the session by it.
                            if (m_handle.isEmpty())
                                return fail(QStringLiteral("keine Sitzung vom Portal"));
                            selectDevices();
                        });
}

RemoteDesktopSession::~RemoteDesktopSession()
{
    // A session still waiting for CreateSession has no handle, and closeSession() ignores it.
    PortalRequest::closeSession(m_bus, m_handle);
}

uint RemoteDesktopSession::probeVersion(QDBusConnection bus, int timeoutMs)
{
    return PortalRequest::interfaceVersion(bus, kInterface, timeoutMs);
}

uint RemoteDesktopSession::probeClipboardVersion(QDBusConnection bus, int timeoutMs)
{
    return PortalRequest::interfaceVersion(bus, kClipboardInterface, timeoutMs);
}

void RemoteDesktopSession::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), kKeyboard},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    // Without a loader, or with nothing stored, no restore_token is sent and the desktop shows its
    // dialog again.
    const QString token = m_tokenStore.load ? m_tokenStore.load() : QString();
    if (!token.isEmpty())
        options.insert(QStringLiteral("restore_token"), token);
    PortalRequest::call(m_bus, kInterface, QStringLiteral("SelectDevices"),
                        {QVariant::fromValue(QDBusObjectPath(m_handle))}, options,
                        [this](uint response, const QVariantMap& results) {
                            if (response != 0)
                                return fail(responseReason(response, results));
                            // The clipboard step is inserted only when it was asked for at
                            // construction; otherwise the session goes straight to Start.
                            if (m_wantClipboard)
                                requestClipboard();
                            else
                                startSession();
                        });
}

void RemoteDesktopSession::requestClipboard()
{
    // Asked for before Start, as the portal requires; a portal that refuses still gives the keyboard.
    QDBusMessage message =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, kClipboardInterface,
                                       QStringLiteral("RequestClipboard"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_handle)), QVariantMap()});
    // Sent as a plain method call without a Request object, so the reply itself is the answer.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ErrorMessage)
            Log::warning(LogCategory::paste(),
                         QStringLiteral("⚠️ Clipboard-Portal: Zugriff nicht angefragt (") +
                             reply.errorMessage() + QLatin1Char(')'));
        else
            m_clipboardRequested = true;
        // Start follows on both outcomes, so a refused clipboard never costs the keyboard; only
        // m_clipboardRequested records the difference.
        startSession();
    });
}

void RemoteDesktopSession::startSession()
{
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_handle)), QString()}, {},
        [this](uint response, const QVariantMap& results) {
            if (response != 0)
                return fail(responseReason(response, results));
            // "devices" is a bit mask; only the keyboard bit is kept, so a result granting the
            // keyboard alongside other devices still counts as the keyboard.
            m_keyboard = results.value(QStringLiteral("devices")).toUInt() & kKeyboard;
            // "clipboard_enabled" only counts if RequestClipboard itself succeeded.
            m_clipboard = m_clipboardRequested && results.value(QStringLiteral("clipboard_enabled")).toBool();
            // Fails only when neither was granted; a clipboard-only session is still Started, with
            // hasKeyboard() false.
            if (!m_keyboard && !m_clipboard)
                return fail(QStringLiteral("keine Tastatur freigegeben"));
            // Each start hands out a new token; the old one is spent.
            const QString token = results.value(QStringLiteral("restore_token")).toString();
            // An empty token leaves the stored one untouched.
            if (!token.isEmpty() && m_tokenStore.store)
                m_tokenStore.store(token);
            m_state = State::Started;
            Log::info(
                LogCategory::paste(),
                QStringLiteral("⌨️ RemoteDesktop-Portal freigegeben: Tastatur %1, Zwischenablage %2")
                    .arg(m_keyboard ? QStringLiteral("ja") : QStringLiteral("nein"),
                         m_clipboard ? QStringLiteral("ja") : QStringLiteral("nein")));
            emit started();
        });
}

// Failed is final: no step retries, and state() stays Failed for the object's lifetime.
void RemoteDesktopSession::fail(const QString& reason)
{
    m_state = State::Failed;
    Log::warning(LogCategory::paste(),
                 QStringLiteral("⚠️ RemoteDesktop-Portal: kein Einfügen (") + reason + QLatin1Char(')'));
    emit failed(reason);
}
