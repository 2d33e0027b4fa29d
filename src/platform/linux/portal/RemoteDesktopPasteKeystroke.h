#pragma once

#include "platform/PasteKeystroke.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <utility>

// PasteKeystroke through the RemoteDesktop portal (GNOME, KDE): a session with keyboard access
// whose NotifyKeyboardKeycode sends Ctrl+V. The desktop asks the user once; the permission is
// remembered (persist_mode 2) and the portal's restore token kept through `tokenStore`, so later
// runs start without asking. The session starts at construction, so the desktop's dialog appears
// at launch and not over the window the text is meant for. Modifier keys the user may still hold
// cannot be seen from here: the chord first releases Shift, Alt and Super on its device so that
// only Control is held with V. Main thread.
class RemoteDesktopPasteKeystroke final : public QObject, public PasteKeystroke
{
    Q_OBJECT

public:
    struct TokenStore
    {
        std::function<QString()> load;
        std::function<void(const QString&)> store;
    };

    RemoteDesktopPasteKeystroke(QDBusConnection bus, TokenStore tokenStore);
    ~RemoteDesktopPasteKeystroke() override;

    // The RemoteDesktop version the portal offers, 0 without one. One D-Bus round trip.
    static uint probeVersion(QDBusConnection bus, int timeoutMs = 3000);

    // Until the session has failed. A paste posted before the session runs is not sent.
    bool isAvailable() const override;
    void post(std::function<void(bool posted)> posted) override;

    bool isStarted() const { return m_state == State::Started; }

signals:
    void started();
    void failed(const QString& reason);

private:
    enum class State
    {
        Starting,
        Started,
        Failed
    };
    void selectDevices();
    void startSession();
    void fail(const QString& reason);
    void sendChord();
    void key(int evdevCode, bool pressed);
    void sendNextKey();

    QDBusConnection m_bus;
    TokenStore m_tokenStore;
    State m_state = State::Starting;
    QString m_session;
    std::deque<std::pair<int, bool>> m_keys;
    bool m_sending = false;
};
