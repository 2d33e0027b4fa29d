/*
 * Speaks Sway's IPC protocol over a local socket. send() frames a request and records in m_pending
 * which kind of reply it expects. readMessages() reassembles whole messages from the byte stream
 * and passes each one to handle(). Binding events go out as bindingRan(), and replies are matched
 * to the front of m_pending, which relies on Sway answering in request order. Command failures are
 * logged unless the request was quiet, and a malformed stream aborts the socket.
 */
#include "platform/linux/SwayIpc.h"

#include "core/Log.h"
#include "core/LogCategories.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <cstring>

namespace {

constexpr char kMagic[] = "i3-ipc";
// The magic goes out without its terminating zero.
constexpr int kMagicSize = 6;
// The magic plus two 32-bit fields: 14 bytes in all.
constexpr int kHeaderSize = kMagicSize + 8;
constexpr quint32 kRunCommand = 0;
constexpr quint32 kSubscribe = 2;
constexpr quint32 kEventBit = 0x80000000u;
constexpr quint32 kBindingEvent = kEventBit | 5;
// A payload larger than this is not Sway talking.
constexpr quint32 kPayloadLimit = 64u << 20;

} // namespace

// Waits at most two seconds for the socket; on failure it returns null and fills `error` only if
// one was given.
std::unique_ptr<SwayIpc> SwayIpc::connectTo(QString path, QString* error)
{
    if (path.isEmpty())
        path = qEnvironmentVariable("SWAYSOCK");
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("SWAYSOCK ist nicht gesetzt");
        return nullptr;
    }
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(2000)) {
        if (error)
            *error =
                QStringLiteral("Sway-IPC unter %1 nicht erreichbar: %2").arg(path, socket->errorString());
        return nullptr;
    }
    // The constructor is private, hence new instead of make_unique.
    return std::unique_ptr<SwayIpc>(new SwayIpc(std::move(socket)));
}

SwayIpc::SwayIpc(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket))
{
    connect(m_socket.get(), &QLocalSocket::readyRead, this, &SwayIpc::readMessages);
    connect(m_socket.get(), &QLocalSocket::disconnected, this, [this] {
        Log::warning(LogCategory::desktop(), QStringLiteral("⚠️ Sway-IPC getrennt"));
        emit disconnected();
    });
}

SwayIpc::~SwayIpc()
{
    // What was sent last (undoing bindings at the end) reaches Sway before the socket closes.
    if (isConnected())
        m_socket->flush();
    // Cuts the socket's signals to this object, so the socket closing during member destruction
    // neither logs nor emits disconnected().
    m_socket->disconnect(this);
}

bool SwayIpc::isConnected() const
{
    return m_socket->state() == QLocalSocket::ConnectedState;
}

QString SwayIpc::path() const
{
    return m_socket->fullServerName();
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray& payload)
{
    // For example, an 11-byte payload gives 6 + 8 + 11 = 25 bytes; length and type are copied in
    // host byte order.
    QByteArray message(kMagic, kMagicSize);
    const quint32 header[2] = {quint32(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(payload);
    return message;
}

void SwayIpc::runCommands(const QStringList& commands, bool quiet)
{
    // Nothing is sent, so no reply slot is queued and m_pending stays in step with Sway.
    if (commands.isEmpty())
        return;
    send(kRunCommand, commands.join(QStringLiteral("; ")).toUtf8(),
         quiet ? Pending::QuietCommand : Pending::Command);
}

void SwayIpc::subscribe(const QStringList& events)
{
    send(kSubscribe, QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact),
         Pending::Subscribe);
}

void SwayIpc::send(quint32 type, const QByteArray& payload, Pending pending)
{
    if (!isConnected())
        return;
    // Queued before writing, in request order, so each reply pairs with the front entry.
    m_pending.push_back(pending);
    m_socket->write(frame(type, payload));
    m_socket->flush();
}

void SwayIpc::readMessages()
{
    m_buffer.append(m_socket->readAll());
    // One readyRead may carry several messages or only part of one; the loop takes whole messages
    // and keeps the rest.
    while (m_buffer.size() >= kHeaderSize) {
        // Without the magic the framing is lost and cannot be found again, so the connection is
        // dropped.
        if (std::memcmp(m_buffer.constData(), kMagic, kMagicSize) != 0) {
            Log::warning(LogCategory::desktop(), QStringLiteral("⚠️ Sway-IPC: unlesbare Nachricht"));
            m_buffer.clear();
            m_socket->abort();
            return;
        }
        quint32 header[2];
        std::memcpy(header, m_buffer.constData() + kMagicSize, sizeof header);
        if (header[0] > kPayloadLimit) {
            Log::warning(LogCategory::desktop(),
                         QStringLiteral("⚠️ Sway-IPC: Nachricht von %1 Bytes abgelehnt").arg(header[0]));
            m_buffer.clear();
            m_socket->abort();
            return;
        }
        // Wait for the rest: with a length of 100 and 50 buffered bytes, only 36 payload bytes are
        // here, so the loop returns until more arrive.
        if (quint32(m_buffer.size() - kHeaderSize) < header[0])
            return;
        const QByteArray payload = m_buffer.mid(kHeaderSize, qsizetype(header[0]));
        m_buffer.remove(0, kHeaderSize + qsizetype(header[0]));
        handle(header[1], payload);
    }
}

void SwayIpc::handle(quint32 type, const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    // Events take no reply slot, and events other than bindings are ignored.
    if (type & kEventBit) {
        if (type == kBindingEvent)
            emit bindingRan(document.object().value(QStringLiteral("binding")).toObject());
        return;
    }
    // A reply with nothing pending is dropped.
    if (m_pending.empty())
        return;
    const Pending pending = m_pending.front();
    m_pending.pop_front();
    if (pending == Pending::QuietCommand)
        return;
    // A command reply is a list of results, a subscription reply one object.
    const QJsonArray results = document.isArray() ? document.array() : QJsonArray{document.object()};
    for (const QJsonValue& result : results) {
        const QJsonObject object = result.toObject();
        if (object.value(QStringLiteral("success")).toBool())
            continue;
        Log::warning(LogCategory::desktop(),
                     QStringLiteral("⚠️ Sway lehnt ab: %1")
                         .arg(object.value(QStringLiteral("error")).toString(QStringLiteral("ohne Grund"))));
        // Only the first failure in a reply is logged.
        break;
    }
}
