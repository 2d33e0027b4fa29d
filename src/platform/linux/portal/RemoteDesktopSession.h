#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// One session of the RemoteDesktop portal (GNOME, KDE), shared by the paste keystroke and the
// clipboard (the caller has registered with the portal's Registry first, see PortalRegistry):
// CreateSession, SelectDevices (the keyboard, the permission
// remembered with persist_mode 2 and the restore token kept through `tokenStore`), RequestClipboard when the
// clipboard is wanted and the portal has the Clipboard interface, then Start. The session starts at
// construction, so the desktop's dialog appears at launch and not over the window the text is
// meant for. Main thread; every call is asynchronous.
class RemoteDesktopSession final : public QObject
{
    Q_OBJECT

public:
    struct TokenStore
    {
        std::function<QString()> load;
        std::function<void(const QString&)> store;
    };

    enum class State
    {
        Starting,
        Started,
        Failed
    };

    RemoteDesktopSession(QDBusConnection bus, TokenStore tokenStore, bool wantClipboard);
    ~RemoteDesktopSession() override;

    // The RemoteDesktop and Clipboard versions the portal offers, 0 without them. One D-Bus round
    // trip each (at most `timeoutMs`).
    static uint probeVersion(QDBusConnection bus, int timeoutMs = 3000);
    static uint probeClipboardVersion(QDBusConnection bus, int timeoutMs = 3000);

    State state() const { return m_state; }
    bool isStarted() const { return m_state == State::Started; }
    // What the user allowed; known once started.
    bool hasKeyboard() const { return m_keyboard; }
    bool hasClipboard() const { return m_clipboard; }
    // Whether the clipboard was asked for (the portal has the interface and it was wanted).
    bool clipboardRequested() const { return m_clipboardRequested; }

    const QString& handle() const { return m_handle; }
    QDBusConnection bus() const { return m_bus; }

signals:
    void started();
    void failed(const QString& reason);

private:
    void createSession();
    void selectDevices();
    void requestClipboard();
    void startSession();
    void fail(const QString& reason);

    QDBusConnection m_bus;
    TokenStore m_tokenStore;
    bool m_wantClipboard = false;
    bool m_clipboardRequested = false;
    State m_state = State::Starting;
    QString m_handle;
    bool m_keyboard = false;
    bool m_clipboard = false;
};
