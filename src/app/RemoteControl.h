#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

class RecordingState;

// The running Quillo as other programs see it on the session bus: object /org/quillo/Quillo,
// interface org.quillo.Quillo. Methods run the actions they are given; `State` ("idle",
// "recording", "transcribing") follows the recording state and announces each change through
// org.freedesktop.DBus.Properties.PropertiesChanged; the signal `Transcribed` carries the text of
// every finished dictation. Calls from another user are refused, and the signals are never
// broadcast: each goes addressed to every connection of this user on the bus, so a bus that
// admits other users does not hand them the dictated text or when the user dictates. Main thread.
class RemoteControl : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillo.Quillo")
    // Written out because the signal is sent by hand (addressed), not exported by Qt (broadcast).
    Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.quillo.Quillo\">\n"
                                       "    <property name=\"State\" type=\"s\" access=\"read\"/>\n"
                                       "    <signal name=\"Transcribed\">\n"
                                       "      <arg name=\"text\" type=\"s\" direction=\"out\"/>\n"
                                       "    </signal>\n"
                                       "    <method name=\"Activate\"/>\n"
                                       "    <method name=\"Press\"/>\n"
                                       "    <method name=\"Release\"/>\n"
                                       "    <method name=\"Toggle\"/>\n"
                                       "    <method name=\"Cancel\"/>\n"
                                       "    <method name=\"PasteLast\"/>\n"
                                       "    <method name=\"ShowSettings\"/>\n"
                                       "    <method name=\"ShowHistory\"/>\n"
                                       "    <method name=\"Quit\"/>\n"
                                       "  </interface>\n")
    Q_PROPERTY(QString State READ state)

public:
    struct Actions
    {
        std::function<void()> activate;
        std::function<void()> press;
        std::function<void()> release;
        std::function<void()> toggle;
        std::function<void()> cancel;
        std::function<void()> pasteLast;
        std::function<void()> showSettings;
        std::function<void()> showHistory;
        std::function<void()> quit;
    };

    explicit RemoteControl(Actions actions, QObject* parent = nullptr);

    // Follows `state` from now on; none reads as idle.
    void setRecordingState(RecordingState* state);

    // Puts the object on `connection`'s path. Returns false when the path is taken.
    bool exportOn(QDBusConnection connection);

    QString state() const;

public slots:
    // Brings the running Quillo forward: its panel, or its settings window without a tray.
    void Activate();
    void Press();
    void Release();
    void Toggle();
    void Cancel();
    void PasteLast();
    void ShowSettings();
    void ShowHistory();
    void Quit();

private:
    // Runs `action` in a later turn of the event loop, after the reply has gone out, when the
    // caller is this user. A call for an action this object was not given is an error.
    void run(const std::function<void()>& action);
    bool callerIsThisUser();
    void announceState();
    void announceSettledState();
    void announceNewTranscription();
    // Sends `signal` addressed to each connection of this user on the bus but this one.
    void sendToThisUser(const QDBusMessage& signal);
    QStringList connectionsOfThisUser();

    Actions m_actions;
    QPointer<RecordingState> m_state;
    QString m_announcedState;
    QSet<QUuid> m_seen; // the recent items already announced or there before
    QList<QMetaObject::Connection> m_stateConnections;
    QDBusConnection m_connection{QString()};
    QHash<QString, bool> m_isThisUser; // by unique connection name; such names are never reused
    QList<QDBusMessage> m_outbox;
    bool m_sending = false;
    bool m_exported = false;
    bool m_announcePending = false;
};
