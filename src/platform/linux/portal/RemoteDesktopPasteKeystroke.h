#pragma once

#include "platform/PasteKeystroke.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class RemoteDesktopSession;

// PasteKeystroke through the RemoteDesktop portal (GNOME, KDE): the session's keyboard, whose
// NotifyKeyboardKeycode sends the paste chord. The desktop asks the user once; the session
// remembers the permission (see RemoteDesktopSession). Modifier keys the user may still hold
// cannot be seen from here: the chord first releases, on its device, Alt, Super and whichever of
// Control and Shift it does not carry, so that exactly its own modifiers are held with its key.
// Neither the focused window nor other programs' menus can be seen: the target stays unknown and
// nothing is waited for. Main thread.
class RemoteDesktopPasteKeystroke final : public QObject, public PasteKeystroke
{
    Q_OBJECT

public:
    explicit RemoteDesktopPasteKeystroke(std::shared_ptr<RemoteDesktopSession> session);
    ~RemoteDesktopPasteKeystroke() override;

    // Until the session has failed or started without the keyboard. A paste posted before the
    // session runs is not sent.
    bool isAvailable() const override;
    void post(const Request& request, std::function<void(Outcome)> done) override;

    bool isStarted() const;

signals:
    // The session's signals, passed on.
    void started();
    void failed(const QString& reason);

private:
    void sendChord(PasteChord chord);
    void key(int evdevCode, bool pressed);
    void sendNextKey();

    std::shared_ptr<RemoteDesktopSession> m_session;
    std::deque<std::pair<int, bool>> m_keys;
    bool m_sending = false;
};
