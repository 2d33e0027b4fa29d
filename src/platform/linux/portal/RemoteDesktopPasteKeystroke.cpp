#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"

#include "platform/Log.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;
constexpr std::chrono::milliseconds kKeyGap{30};

// evdev key codes
constexpr int kLeftCtrl = 29;
constexpr int kV = 47;
constexpr int kModifiersToRelease[] = {42, 54, 56, 100, 125, 126}; // Shift, Alt, Super (left, right)

QString responseReason(uint response, const QVariantMap& results)
{
    if (results.contains(QStringLiteral("error")))
        return results.value(QStringLiteral("error")).toString();
    return response == 1 ? QStringLiteral("vom Benutzer abgelehnt")
                         : QStringLiteral("vom Portal abgelehnt (Antwort %1)").arg(response);
}

} // namespace

RemoteDesktopPasteKeystroke::RemoteDesktopPasteKeystroke(QDBusConnection bus, TokenStore tokenStore)
    : m_bus(std::move(bus)), m_tokenStore(std::move(tokenStore))
{
    PortalRequest::call(m_bus, kInterface, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), QStringLiteral("quillo_paste")}},
                        [this](uint response, const QVariantMap& results) {
                            if (response != 0)
                                return fail(responseReason(response, results));
                            m_session = results.value(QStringLiteral("session_handle")).toString();
                            selectDevices();
                        });
}

RemoteDesktopPasteKeystroke::~RemoteDesktopPasteKeystroke()
{
    PortalRequest::closeSession(m_bus, m_session);
}

uint RemoteDesktopPasteKeystroke::probeVersion(QDBusConnection bus, int timeoutMs)
{
    return PortalRequest::interfaceVersion(bus, kInterface, timeoutMs);
}

void RemoteDesktopPasteKeystroke::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), kKeyboard},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    const QString token = m_tokenStore.load ? m_tokenStore.load() : QString();
    if (!token.isEmpty())
        options.insert(QStringLiteral("restore_token"), token);
    PortalRequest::call(m_bus, kInterface, QStringLiteral("SelectDevices"),
                        {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
                        [this](uint response, const QVariantMap& results) {
                            if (response != 0)
                                return fail(responseReason(response, results));
                            startSession();
                        });
}

void RemoteDesktopPasteKeystroke::startSession()
{
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        [this](uint response, const QVariantMap& results) {
            if (response != 0)
                return fail(responseReason(response, results));
            if (!(results.value(QStringLiteral("devices")).toUInt() & kKeyboard))
                return fail(QStringLiteral("keine Tastatur freigegeben"));
            // Each start hands out a new token; the old one is spent.
            const QString token = results.value(QStringLiteral("restore_token")).toString();
            if (!token.isEmpty() && m_tokenStore.store)
                m_tokenStore.store(token);
            m_state = State::Started;
            Log::write(QStringLiteral("⌨️ Einfügen über das RemoteDesktop-Portal freigegeben"));
            emit started();
        });
}

void RemoteDesktopPasteKeystroke::fail(const QString& reason)
{
    m_state = State::Failed;
    Log::write(QStringLiteral("⚠️ RemoteDesktop-Portal: kein Einfügen (") + reason + QLatin1Char(')'));
    emit failed(reason);
}

bool RemoteDesktopPasteKeystroke::isAvailable() const
{
    return m_state != State::Failed;
}

void RemoteDesktopPasteKeystroke::post(std::function<void(bool)> posted)
{
    // A chord held back until the user has answered the desktop's dialog could land in whatever
    // window has the focus by then, so nothing is sent before the session runs.
    const bool started = m_state == State::Started;
    if (started)
        sendChord();
    if (posted)
        posted(started);
}

void RemoteDesktopPasteKeystroke::sendChord()
{
    for (int code : kModifiersToRelease)
        key(code, false);
    key(kLeftCtrl, true);
    key(kV, true);
    key(kV, false);
    key(kLeftCtrl, false);
}

void RemoteDesktopPasteKeystroke::key(int evdevCode, bool pressed)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, kInterface,
                                       QStringLiteral("NotifyKeyboardKeycode"));
    message.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), evdevCode, uint(pressed ? 1 : 0)});
    // Sent in order on one connection; nothing waits for the replies.
    m_bus.send(message);
}
