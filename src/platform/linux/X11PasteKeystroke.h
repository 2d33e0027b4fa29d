#pragma once

#include "platform/PasteKeystroke.h"

#include <chrono>
#include <memory>

class QObject;

class X11Connection;

// PasteKeystroke on X11: the chord as XTest key events. A modifier the user still holds (other
// than the chord's own) is waited out by polling the keyboard state on a timer; after `maxWait`
// it is released by a synthetic key release so the chord carries its own modifiers alone.
//
// Waiting for a free keyboard: an active grab of another client (a window manager's menu holds
// the keyboard and the pointer while it is open) is seen by a grab of our own that fails; when it
// succeeds it is let go at once. Until neither grab fails and no key is down, nothing is sent;
// after `maxBusyWait` the paste is given up.
//
// The focused window is the nearest window from the input focus upwards that carries WM_CLASS
// (with focus following the pointer, the top-level window under the pointer).
class X11PasteKeystroke final : public PasteKeystroke
{
public:
    explicit X11PasteKeystroke(std::shared_ptr<X11Connection> connection,
                               std::chrono::milliseconds maxWait = std::chrono::milliseconds(1000),
                               std::chrono::milliseconds maxBusyWait = std::chrono::milliseconds(5000));
    ~X11PasteKeystroke() override;

    bool isAvailable() const override;
    PasteTarget focusedWindow() const override;
    void post(const Request& request, std::function<void(Outcome)> done) override;
    // None: Qt's X11 clipboard has the server confirm the new selection owner (a round trip) before
    // it returns, and the keys go out after that, so the target's request finds the text.
    std::chrono::milliseconds clipboardSettleTime() const override { return std::chrono::milliseconds(0); }

private:
    struct Pending;
    void attempt(std::shared_ptr<Pending> pending);
    bool keyboardIsFree() const;
    bool send(PasteChord chord, bool neutraliseHeld);

    std::shared_ptr<X11Connection> m_connection;
    std::chrono::milliseconds m_maxWait;
    std::chrono::milliseconds m_maxBusyWait;
    bool m_available = false;
    std::unique_ptr<QObject> m_timerContext; // pending retries die with this object
};
