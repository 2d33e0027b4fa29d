#include "app/RemoteControl.h"

#include "app/AppIdentity.h"
#include "dictation/RecordingState.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

#include <unistd.h>

RemoteControl::RemoteControl(Actions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_announcedState(state())
{
}

void RemoteControl::setRecordingState(RecordingState* state)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_stateConnections))
        disconnect(connection);
    m_stateConnections.clear();
    m_state = state;
    if (state) {
        m_stateConnections << connect(state, &RecordingState::isRecordingChanged, this,
                                      &RemoteControl::announceState)
                           << connect(state, &RecordingState::isTranscribingChanged, this,
                                      &RemoteControl::announceState)
                           << connect(state, &RecordingState::transcriptionHistoryChanged, this,
                                      &RemoteControl::announceNewTranscription);
        for (const TranscriptionItem& item : state->transcriptionHistory())
            m_seen.insert(item.id);
    }
    announceState();
}

bool RemoteControl::exportOn(QDBusConnection connection)
{
    m_connection = connection;
    // No ExportAllSignals: Qt would broadcast them to every connection of the bus.
    m_exported =
        connection.registerObject(AppIdentity::objectPath, this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    return m_exported;
}

QString RemoteControl::state() const
{
    // A start waiting for the microphone is already the recording the user asked for.
    if (m_state && (m_state->isStarting() || m_state->isRecording()))
        return QStringLiteral("recording");
    if (m_state && m_state->isTranscribing())
        return QStringLiteral("transcribing");
    return QStringLiteral("idle");
}

void RemoteControl::Activate()
{
    run(m_actions.activate);
}
void RemoteControl::Press()
{
    run(m_actions.press);
}
void RemoteControl::Release()
{
    run(m_actions.release);
}
void RemoteControl::Toggle()
{
    run(m_actions.toggle);
}
void RemoteControl::Cancel()
{
    run(m_actions.cancel);
}
void RemoteControl::PasteLast()
{
    run(m_actions.pasteLast);
}
void RemoteControl::ShowSettings()
{
    run(m_actions.showSettings);
}
void RemoteControl::ShowHistory()
{
    run(m_actions.showHistory);
}
void RemoteControl::Quit()
{
    run(m_actions.quit);
}

void RemoteControl::run(const std::function<void()>& action)
{
    if (!callerIsThisUser())
        return;
    if (!action) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("This Quillo cannot do that"));
        return;
    }
    QTimer::singleShot(0, this, action);
}

bool RemoteControl::callerIsThisUser()
{
    if (!calledFromDBus())
        return true;
    // A session bus normally admits only its own user; a bus that admits others does not get to
    // drive this user's microphone.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Quillo only takes calls from its own user"));
    return false;
}

void RemoteControl::announceState()
{
    // The recording state passes through idle between its flags (recording off, then
    // transcribing on); what is announced is where it stands once the turn is over.
    if (m_announcePending)
        return;
    m_announcePending = true;
    QTimer::singleShot(0, this, [this] {
        m_announcePending = false;
        announceSettledState();
    });
}

void RemoteControl::announceSettledState()
{
    const QString current = state();
    if (current == m_announcedState)
        return;
    m_announcedState = current;
    if (!m_exported)
        return;
    QDBusMessage changed =
        QDBusMessage::createSignal(AppIdentity::objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    changed << AppIdentity::interfaceName << QVariantMap{{QStringLiteral("State"), current}} << QStringList();
    sendToThisUser(changed);
}

QStringList RemoteControl::connectionsOfThisUser()
{
    QDBusConnectionInterface* bus = m_connection.interface();
    if (!bus)
        return {};
    const QDBusReply<QStringList> names = bus->registeredServiceNames();
    if (!names.isValid())
        return {};
    QHash<QString, bool> known;
    QStringList result;
    for (const QString& name : names.value()) {
        if (!name.startsWith(QLatin1Char(':')) || name == m_connection.baseService())
            continue;
        auto it = m_isThisUser.constFind(name);
        bool isThisUser = false;
        if (it != m_isThisUser.constEnd()) {
            isThisUser = *it;
        } else {
            const QDBusReply<uint> uid = bus->serviceUid(name);
            if (!uid.isValid())
                continue; // gone meanwhile
            isThisUser = uid.value() == uint(::getuid());
        }
        known.insert(name, isThisUser);
        if (isThisUser)
            result << name;
    }
    m_isThisUser = std::move(known);
    return result;
}

void RemoteControl::sendToThisUser(const QDBusMessage& signal)
{
    // Asking the bus for the connections waits for its answer, and the event loop may run
    // meanwhile and announce a newer state: signals queue up and leave in their order.
    m_outbox << signal;
    if (m_sending)
        return;
    m_sending = true;
    while (!m_outbox.isEmpty()) {
        const QDBusMessage next = m_outbox.takeFirst();
        for (const QString& name : connectionsOfThisUser()) {
            QDBusMessage addressed =
                QDBusMessage::createTargetedSignal(name, next.path(), next.interface(), next.member());
            addressed.setArguments(next.arguments());
            m_connection.send(addressed);
        }
    }
    m_sending = false;
}

void RemoteControl::announceNewTranscription()
{
    if (!m_state)
        return;
    const QList<TranscriptionItem> items = m_state->transcriptionHistory();
    // Deleting recent items changes the list too; only a first item never seen before is a new
    // dictation.
    const bool isNew = !items.isEmpty() && !m_seen.contains(items.first().id);
    for (const TranscriptionItem& item : items)
        m_seen.insert(item.id);
    if (!isNew || !m_exported)
        return;
    QDBusMessage transcribed = QDBusMessage::createSignal(AppIdentity::objectPath, AppIdentity::interfaceName,
                                                          QStringLiteral("Transcribed"));
    transcribed << items.first().text;
    sendToThisUser(transcribed);
}
