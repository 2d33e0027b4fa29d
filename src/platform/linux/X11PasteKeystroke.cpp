#include "platform/linux/X11PasteKeystroke.h"

#include "platform/linux/X11Connection.h"

#include <QObject>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(15);

// Modifier keys held right now that would change the meaning of Ctrl+V: every key in the
// modifier map except Control and the lock keys (Caps Lock, Num Lock).
std::vector<KeyCode> heldModifiers(Display* display, bool* controlHeld)
{
    std::vector<KeyCode> held;
    *controlHeld = false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return held;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (keycode == 0 || keycode == numLock || !(keys[keycode / 8] & (1 << (keycode % 8))))
                continue;
            if (modifier == ControlMapIndex)
                *controlHeld = true;
            else
                held.push_back(keycode);
        }
    }
    XFreeModifiermap(map);
    return held;
}

} // namespace

struct X11PasteKeystroke::Pending
{
    std::function<void(bool)> posted;
    std::chrono::steady_clock::time_point deadline;
};

X11PasteKeystroke::X11PasteKeystroke(std::shared_ptr<X11Connection> connection,
                                     std::chrono::milliseconds maxWait)
    : m_connection(std::move(connection)), m_maxWait(maxWait), m_timerContext(std::make_unique<QObject>())
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_available = XTestQueryExtension(m_connection->display(), &eventBase, &errorBase, &major, &minor);
}

bool X11PasteKeystroke::isAvailable() const
{
    return m_available;
}

void X11PasteKeystroke::post(std::function<void(bool)> posted)
{
    if (!m_available) {
        if (posted)
            posted(false);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->posted = std::move(posted);
    pending->deadline = std::chrono::steady_clock::now() + m_maxWait;
    attempt(std::move(pending));
}

void X11PasteKeystroke::attempt(std::shared_ptr<Pending> pending)
{
    bool controlHeld = false;
    const bool waiting = !heldModifiers(m_connection->display(), &controlHeld).empty();
    const bool late = std::chrono::steady_clock::now() >= pending->deadline;
    if (waiting && !late) {
        QTimer::singleShot(kPollInterval, Qt::PreciseTimer, m_timerContext.get(),
                           [this, pending] { attempt(pending); });
        return;
    }
    const bool sent = send(waiting);
    if (pending->posted)
        pending->posted(sent);
}

bool X11PasteKeystroke::send(bool neutraliseHeld)
{
    Display* display = m_connection->display();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (control == 0 || v == 0)
        return false;
    bool controlHeld = false;
    const std::vector<KeyCode> held = heldModifiers(display, &controlHeld);
    if (neutraliseHeld)
        for (KeyCode keycode : held)
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);

    if (!controlHeld)
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    if (!controlHeld)
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    return true;
}
