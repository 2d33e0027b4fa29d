#pragma once

#include "platform/PasteKeystroke.h"

#include <chrono>
#include <memory>

class QObject;

class X11Connection;

// PasteKeystroke on X11: Ctrl+V as XTest key events. A modifier the user still holds (other than
// Control) is waited out by polling the keyboard state on a timer; after `maxWait` it is
// released by a synthetic key release so the chord carries Control alone.
class X11PasteKeystroke final : public PasteKeystroke
{
public:
    explicit X11PasteKeystroke(std::shared_ptr<X11Connection> connection,
                               std::chrono::milliseconds maxWait = std::chrono::milliseconds(1000));

    bool isAvailable() const override;
    void post(std::function<void(bool posted)> posted) override;

private:
    struct Pending;
    void attempt(std::shared_ptr<Pending> pending);
    bool send(bool neutraliseHeld);

    std::shared_ptr<X11Connection> m_connection;
    std::chrono::milliseconds m_maxWait;
    bool m_available = false;
    std::unique_ptr<QObject> m_timerContext; // pending retries die with this object
};
