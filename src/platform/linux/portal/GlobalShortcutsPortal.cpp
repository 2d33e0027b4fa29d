/*
 * Drives a GlobalShortcuts portal session over D-Bus as a chain of asynchronous requests. start()
 * stores the single shortcut and calls CreateSession, whose reply leads to ListShortcuts, and only
 * when that listing lacks the shortcut does it lead to BindShortcuts. Each chain ends either in
 * takeBound(), which records the trigger and emits bound(), or in fail(), which logs and emits
 * failed(). The Activated, Deactivated and ShortcutsChanged signals are subscribed to once in the
 * constructor for every session, and the handlers ignore any that carry a session path other than
 * m_session. m_session stays empty until CreateSession succeeds.
 */
#include "platform/linux/portal/GlobalShortcutsPortal.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The same token every run: KDE keeps a session's shortcuts under it.
const QString kSessionToken = QStringLiteral("quillo_push_to_talk");

// The handle may arrive as a real object path or as something else. The exact type check sends
// only a genuine QDBusObjectPath down the first branch. Anything else goes through toString(),
// which yields an empty string for a value it cannot convert, and the caller treats an empty
// string as failure.
QString sessionFromResults(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

// An "error" entry in the results wins over the response code. Otherwise the portal codes apply: 1
// means the user cancelled, and any other non-zero code, such as 2, is reported with its number.
QString responseReason(uint response, const QVariantMap& results)
{
    if (results.contains(QStringLiteral("error")))
        return results.value(QStringLiteral("error")).toString();
    return response == 1 ? QStringLiteral("vom Benutzer abgebrochen")
                         : QStringLiteral("vom Portal abgelehnt (Antwort %1)").arg(response);
}

} // namespace

const QString GlobalShortcutsPortal::shortcutId = QStringLiteral("push-to-talk");

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Registers the shortcut list's D-Bus types before any call marshals m_shortcuts or any reply
    // is demarshalled.
    PortalShortcut::registerTypes();
    // The slots' types are looked up by name, which works only once they are registered.
    qRegisterMetaType<QDBusObjectPath>();
    // The match rules are not tied to a session, because none exists yet. Every emitter's signals
    // therefore arrive here and are filtered by session path in the handlers.
    m_bus.connect(PortalRequest::service, PortalRequest::objectPath, kInterface, QStringLiteral("Activated"),
                  this, SLOT(handleActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(PortalRequest::service, PortalRequest::objectPath, kInterface,
                  QStringLiteral("Deactivated"), this,
                  SLOT(handleDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(PortalRequest::service, PortalRequest::objectPath, kInterface,
                  QStringLiteral("ShortcutsChanged"), this, SLOT(handleShortcutsChanged(QDBusMessage)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    // Runs even when no session was ever opened, in which case m_session is still empty.
    PortalRequest::closeSession(m_bus, m_session);
}

uint GlobalShortcutsPortal::probeVersion(QDBusConnection bus, int timeoutMs)
{
    return PortalRequest::interfaceVersion(bus, kInterface, timeoutMs);
}

void GlobalShortcutsPortal::start(const QString& description, const QString& preferredTrigger)
{
    // Kept as a member because both CreateSession and BindShortcuts send the same list with its
    // single entry, shortcutId.
    m_shortcuts = {{shortcutId,
                    {{QStringLiteral("description"), description},
                     {QStringLiteral("preferred_trigger"), preferredTrigger}}}};
    createSession();
}

void GlobalShortcutsPortal::createSession()
{
    // The fixed handle token gives the session the same path on every run, so the desktop can find
    // the shortcuts it stored for it before.
    PortalRequest::call(m_bus, kInterface, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), kSessionToken},
                         {QStringLiteral("shortcuts"), QVariant::fromValue(m_shortcuts)}},
                        [this](uint response, const QVariantMap& results) {
                            // Any non-zero response stops the chain here; listing and binding need
                            // the session handle that only a successful reply carries.
                            if (response != 0)
                                return fail(responseReason(response, results));
                            m_session = sessionFromResults(results);
                            if (m_session.isEmpty())
                                return fail(QStringLiteral("keine Sitzung vom Portal"));
                            // Listing comes before binding so that a shortcut the desktop already
                            // holds is taken without asking it to bind again.
                            listShortcuts();
                        });
}

void GlobalShortcutsPortal::listShortcuts()
{
    // Falls through to bindShortcuts() both when the listing fails and when it succeeds without
    // our id, so a bind request only happens when the shortcut is not already known.
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))},
        {}, [this](uint response, const QVariantMap& results) {
            // A desktop that cannot list still may bind.
            if (response == 0 &&
                takeBound(portalShortcutsFromVariant(results.value(QStringLiteral("shortcuts")))))
                return;
            bindShortcuts();
        });
}

void GlobalShortcutsPortal::bindShortcuts()
{
    // The empty string is the parent window identifier, so the desktop's bind request is not
    // attached to any window.
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(m_shortcuts), QString()}, {},
        [this](uint response, const QVariantMap& results) {
            if (response != 0)
                return fail(responseReason(response, results));
            // A successful reply whose list lacks our id is still a failure: the desktop bound
            // other shortcuts or none.
            if (!takeBound(portalShortcutsFromVariant(results.value(QStringLiteral("shortcuts")))))
                fail(QStringLiteral("der Desktop hat das Tastenkürzel nicht gebunden"));
        });
}

// Only the entry whose id is shortcutId counts, and the first match wins. bound() is emitted on
// every match, so a later ShortcutsChanged for our id reports the trigger again. Nothing here ever
// sets m_bound back to false.
bool GlobalShortcutsPortal::takeBound(const PortalShortcutList& shortcuts)
{
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id != shortcutId)
            continue;
        m_bound = true;
        m_triggerDescription = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        Log::info(LogCategory::hotkey(),
                  QStringLiteral("⌨️ Tastenkürzel über das GlobalShortcuts-Portal: ") +
                      (m_triggerDescription.isEmpty() ? QStringLiteral("(vom Desktop festgelegt)")
                                                      : m_triggerDescription));
        emit bound(m_triggerDescription);
        return true;
    }
    return false;
}

// Fire and forget: success is not reported, because a changed trigger comes back through
// ShortcutsChanged. Only a call error is logged.
void GlobalShortcutsPortal::configureShortcuts()
{
    if (m_session.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          kInterface, QStringLiteral("ConfigureShortcuts"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap()});
    // The watcher is parented to this object and deletes itself when the call finishes. Destroying
    // this object first also destroys the watcher.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError())
            Log::warning(
                LogCategory::hotkey(),
                QStringLiteral("⚠️ GlobalShortcuts-Portal: Einstellungsdialog nicht geöffnet (") +
                    call->error().message() + QLatin1Char(')'));
    });
}

// The signal is taken as a raw message and read by position: argument 0 is the session path and
// argument 1 is the shortcut list. Messages that are too short, or that arrive before any session
// exists, are dropped.
void GlobalShortcutsPortal::handleShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty())
        return;
    if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session)
        return;
    // A list without our id leaves m_bound and the trigger as they were.
    takeBound(portalShortcutsFromVariant(arguments.at(1)));
}

// Both failure paths pass through here, so the log line and the failed() signal always go
// together.
void GlobalShortcutsPortal::fail(const QString& reason)
{
    Log::warning(LogCategory::hotkey(),
                 QStringLiteral("⚠️ GlobalShortcuts-Portal: kein Tastenkürzel (") + reason +
                     QLatin1Char(')'));
    emit failed(reason);
}

// The timestamp and options are not used; the event's time is whenever pressed() is handled.
void GlobalShortcutsPortal::handleActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                            const QVariantMap&)
{
    if (session.path() == m_session && id == shortcutId)
        emit pressed();
}

void GlobalShortcutsPortal::handleDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                              const QVariantMap&)
{
    if (session.path() == m_session && id == shortcutId)
        emit released();
}
