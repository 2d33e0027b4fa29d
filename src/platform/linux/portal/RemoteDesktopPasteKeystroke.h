#pragma once

#include "platform/PasteKeystroke.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class RemoteDesktopSession;

// PasteKeystroke through the RemoteDesktop portal (GNOME, KDE): the session's keyboard, whose
// NotifyKeyboardKeycode sends the paste chord. The desktop asks the user once; the session
// remembers the permission (see RemoteDesktopSession). Modifier keys the user may still hold
// cannot be seen from here: the chord first releases, on its device, Alt, Super and whichever of
// Control and Shift it does not carry, so that exactly its own modifiers are held with its key.
// Neither the focused window nor other programs' menus can be seen: the target stays unknown and
// nothing is waited for.
//
// The portal (xdg-desktop-portal 1.16) handles each call in a thread of its own, so calls sent
// together reach the desktop in any order: a release that overtakes its press leaves the key held
// down, and the target sees the chord repeated until another key comes. Each key event is
// therefore sent only after the portal has answered the previous one, also across chords posted
// in quick succession. A chord is Posted once the portal has taken all of its key events; when it
// refuses one (the session was closed, the keyboard withdrawn), the chord's remaining presses are
// dropped, its releases still go out, and it is Unavailable. Main thread.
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
    struct Key
    {
        int evdevCode = 0;
        bool pressed = false;
    };
    struct Chord
    {
        std::vector<Key> keys;
        size_t next = 0;
        bool refused = false;
        std::function<void(Outcome)> done;
    };

    static std::vector<Key> keysOf(PasteChord chord);
    void sendNextKey();
    void keyRefused(const QString& error);

    std::shared_ptr<RemoteDesktopSession> m_session;
    std::deque<Chord> m_chords; // the front one is being sent
    bool m_waitingForAnswer = false;
};
