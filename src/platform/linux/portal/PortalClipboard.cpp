/*
 * A ClipboardWriter that answers window paste requests through the Clipboard portal of a shared
 * RemoteDesktop session. setText() stores the text as UTF-8. Depending on the session's state, it
 * announces the text now, keeps it pending until the session's started() signal, or refuses.
 * announce() offers the fixed MIME list with SetSelection. Each matching SelectionTransfer then
 * runs SelectionWrite, writes m_text into the returned descriptor and finishes with
 * SelectionWriteDone, emitting transferred(). m_owner follows the SetSelection result and the
 * desktop's SelectionOwnerChanged signal.
 */
#include "platform/linux/portal/PortalClipboard.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/UniqueFd.h"
#include "platform/linux/portal/PortalRequest.h"
#include "platform/linux/portal/RemoteDesktopSession.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.Clipboard");
// These are the types announced in SetSelection and the only types a transfer is served for. Each
// one gets the same UTF-8 bytes.
const QStringList kMimeTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                                QStringLiteral("TEXT")};

// The whole buffer, or false. The portal reads the other end as we write.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        // A short write only advances the offset, and EINTR retries the same slice. Any other
        // error, or a write of zero bytes, fails the whole transfer.
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The reader sees the end of the text only once the last copy of the pipe's end is closed; the
// descriptor belongs to the D-Bus reply, which closes it later, so its number is pointed at
// /dev/null now.
void endOfText(int fd)
{
    // If /dev/null cannot be opened, the descriptor is left as it is and the reader only sees the
    // end once the reply releases it.
    const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null)
        ::dup2(null.get(), fd);
}

} // namespace

PortalClipboard::PortalClipboard(std::shared_ptr<RemoteDesktopSession> session)
    : m_session(std::move(session))
{
    // Registered before the connections below, whose slots name this type as a string.
    qRegisterMetaType<QDBusObjectPath>();
    QDBusConnection bus = m_session->bus();
    bus.connect(PortalRequest::service, PortalRequest::objectPath, kInterface,
                QStringLiteral("SelectionTransfer"), this,
                SLOT(handleSelectionTransfer(QDBusObjectPath, QString, uint)));
    bus.connect(PortalRequest::service, PortalRequest::objectPath, kInterface,
                QStringLiteral("SelectionOwnerChanged"), this,
                SLOT(handleSelectionOwnerChanged(QDBusObjectPath, QVariantMap)));
    // A text set while the session was starting is announced here, if the session came up with the
    // clipboard. Otherwise only a warning is logged, and the pending text stays unannounced.
    connect(m_session.get(), &RemoteDesktopSession::started, this, [this] {
        if (!m_session->hasClipboard())
            Log::warning(
                LogCategory::paste(),
                QStringLiteral("⚠️ Clipboard-Portal: der Desktop gibt die Zwischenablage nicht frei"));
        else if (m_pending)
            announce();
    });
}

PortalClipboard::~PortalClipboard() = default;

QString PortalClipboard::name() const
{
    return QStringLiteral("Clipboard-Portal");
}

bool PortalClipboard::setText(const QString& text)
{
    switch (m_session->state()) {
    // Starting accepts the text and returns true before anyone knows whether the clipboard will be
    // granted. A second call before the start simply replaces the stored text.
    case RemoteDesktopSession::State::Failed:
        return false;
    case RemoteDesktopSession::State::Starting:
        m_text = text.toUtf8();
        m_pending = true;
        return true;
    case RemoteDesktopSession::State::Started:
        if (!m_session->hasClipboard())
            return false;
        m_text = text.toUtf8();
        announce();
        return true;
    }
    return false;
}

void PortalClipboard::announce()
{
    m_pending = false;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          kInterface, QStringLiteral("SetSelection"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session->handle())),
                          QVariantMap{{QStringLiteral("mime_types"), kMimeTypes}}});
    // Set optimistically before the reply arrives, and cleared again only when the call fails.
    m_owner = true;
    auto* watcher = new QDBusPendingCallWatcher(m_session->bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (call->isError()) {
            m_owner = false;
            Log::warning(LogCategory::paste(),
                         QStringLiteral("⚠️ Clipboard-Portal: Zwischenablage nicht gesetzt (") +
                             call->error().message() + QLatin1Char(')'));
        }
    });
}

void PortalClipboard::handleSelectionTransfer(const QDBusObjectPath& session, const QString& mimeType,
                                              uint serial)
{
    // The connections are not tied to a session, so requests for other sessions are dropped here.
    if (session.path() != m_session->handle())
        return;
    // An unknown type is refused right away with SelectionWriteDone(false), so the requesting
    // window is not left waiting.
    if (!kMimeTypes.contains(mimeType))
        return finishTransfer(mimeType, serial, false);
    writeSelection(mimeType, serial);
}

void PortalClipboard::writeSelection(const QString& mimeType, uint serial)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          kInterface, QStringLiteral("SelectionWrite"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session->handle())), serial});
    auto* watcher = new QDBusPendingCallWatcher(m_session->bus().asyncCall(message), this);
    // The text as it was when the window asked for it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, mimeType, serial, text = m_text](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
                bool ok = false;
                if (reply.isError()) {
                    Log::warning(LogCategory::paste(),
                                 QStringLiteral("⚠️ Clipboard-Portal: keine Übergabe (") +
                                     reply.error().message() + QLatin1Char(')'));
                } else if (const QDBusUnixFileDescriptor descriptor = reply.value(); descriptor.isValid()) {
                    // endOfText() runs even after a failed write, so the reader is never left
                    // waiting for more data.
                    ok = writeAll(descriptor.fileDescriptor(), text);
                    endOfText(descriptor.fileDescriptor());
                }
                // Reached on every path, including errors and an invalid descriptor, so each
                // SelectionTransfer is answered exactly once.
                finishTransfer(mimeType, serial, ok);
            });
}

void PortalClipboard::finishTransfer(const QString& mimeType, uint serial, bool ok)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          kInterface, QStringLiteral("SelectionWriteDone"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session->handle())), serial, ok});
    // Sent without waiting for a reply; the transferred() signal reflects only the local result.
    m_session->bus().send(message);
    emit transferred(mimeType, ok);
}

void PortalClipboard::handleSelectionOwnerChanged(const QDBusObjectPath& session, const QVariantMap& options)
{
    if (session.path() != m_session->handle())
        return;
    // A missing key reads as false, so ownership is lost.
    m_owner = options.value(QStringLiteral("session_is_owner")).toBool();
}
