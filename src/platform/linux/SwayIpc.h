#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QLocalSocket;

// A client of Sway's IPC socket (SWAYSOCK): runs commands and receives the events it subscribed
// to. Messages are framed as "i3-ipc", a 32-bit payload length and a 32-bit type in the host's
// byte order, then the JSON payload; events carry the type's high bit. Replies come in the order
// of the requests. Main thread; nothing blocks after connecting.
class SwayIpc : public QObject
{
    Q_OBJECT

public:
    // Connects to `path`, or to SWAYSOCK when empty (a local socket: answers at once or not at
    // all). Null with `error` set when there is no socket or it refuses.
    static std::unique_ptr<SwayIpc> connectTo(QString path, QString* error);
    ~SwayIpc() override;

    // Runs Sway commands (one message, each command ended by ';'). Commands that fail are
    // logged with the reason Sway gives, unless `quiet` (undoing what may already be gone).
    void runCommands(const QStringList& commands, bool quiet = false);

    // Subscribes to events by name ("binding", "workspace", ...).
    void subscribe(const QStringList& events);

    bool isConnected() const;
    // The socket's path.
    QString path() const;

    // Builds one message; exposed for tests of the framing.
    static QByteArray frame(quint32 type, const QByteArray& payload);

signals:
    // A binding of the compositor ran: the event's "binding" object ("command",
    // "event_state_mask", "symbol", "input_code", ...).
    void bindingRan(const QJsonObject& binding);
    void disconnected();

private:
    enum class Pending
    {
        Command,
        QuietCommand,
        Subscribe
    };

    explicit SwayIpc(std::unique_ptr<QLocalSocket> socket);
    void send(quint32 type, const QByteArray& payload, Pending pending);
    void readMessages();
    void handle(quint32 type, const QByteArray& payload);

    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_buffer;
    std::deque<Pending> m_pending;
};
