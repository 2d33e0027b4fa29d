#include "platform/linux/X11PasteKeystroke.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Handles.h"

#include <QObject>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(15);

struct ChordKeys
{
    bool control = false;
    bool shift = false;
    KeySym key = XK_v;
};

ChordKeys keysOf(PasteChord chord)
{
    switch (chord) {
    case PasteChord::CtrlV:
        return {true, false, XK_v};
    case PasteChord::CtrlShiftV:
        return {true, true, XK_v};
    case PasteChord::ShiftInsert:
        return {false, true, XK_Insert};
    }
    return {};
}

struct HeldModifiers
{
    std::vector<KeyCode> others; // held modifier keys the chord does not carry
    bool control = false;        // a Control key is held and the chord carries Control
    bool shift = false;          // likewise Shift
};

// Modifier keys held right now, apart from the lock keys (Caps Lock, Num Lock).
HeldModifiers heldModifiers(Display* display, const ChordKeys& chord)
{
    HeldModifiers held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const X11ModifierMap map(XGetModifierMapping(display));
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
            if (modifier == ControlMapIndex && chord.control)
                held.control = true;
            else if (modifier == ShiftMapIndex && chord.shift)
                held.shift = true;
            else
                held.others.push_back(keycode);
        }
    }
    return held;
}

bool anyKeyDown(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (char byte : keys)
        if (byte != 0)
            return true;
    return false;
}

QString windowTitle(Display* display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* rawData = nullptr;
    QString title;
    const bool read = XGetWindowProperty(display, window, netWmName, 0, 256, False, utf8, &type, &format,
                                         &count, &after, &rawData) == Success;
    const X11Data<unsigned char> data(rawData);
    if (read && data && type == utf8 && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data.get()), int(count));
    if (title.isEmpty()) {
        char* rawName = nullptr;
        const bool fetched = XFetchName(display, window, &rawName);
        const X11Data<char> name(rawName);
        if (fetched && name)
            title = QString::fromLocal8Bit(name.get());
    }
    return title;
}

// Fills `target` from `window` when it carries WM_CLASS.
bool describe(Display* display, Window window, PasteTarget* target)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const X11Data<char> instanceName(hint.res_name);
    const X11Data<char> windowClass(hint.res_class);
    target->windowId = window;
    target->instanceName = QString::fromLocal8Bit(instanceName.get());
    target->windowClass = QString::fromLocal8Bit(windowClass.get());
    target->title = windowTitle(display, window);
    return true;
}

} // namespace

struct X11PasteKeystroke::Pending
{
    Request request;
    std::function<void(Outcome)> done;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point busyDeadline;
};

X11PasteKeystroke::X11PasteKeystroke(std::shared_ptr<X11Connection> connection,
                                     std::chrono::milliseconds maxWait, std::chrono::milliseconds maxBusyWait)
    : m_connection(std::move(connection)), m_maxWait(maxWait), m_maxBusyWait(maxBusyWait),
      m_timerContext(std::make_unique<QObject>())
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_available = XTestQueryExtension(m_connection->display(), &eventBase, &errorBase, &major, &minor);
}

X11PasteKeystroke::~X11PasteKeystroke() = default;

bool X11PasteKeystroke::isAvailable() const
{
    return m_available;
}

PasteTarget X11PasteKeystroke::focusedWindow() const
{
    Display* display = m_connection->display();
    const Window root = m_connection->rootWindow();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot) {
        // Focus follows the pointer: the top-level window under it.
        Window rootReturn = 0;
        Window child = 0;
        int x = 0, y = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(display, root, &rootReturn, &child, &x, &y, &winX, &winY, &mask);
        focus = child;
    }
    if (focus == None || focus == root)
        return {};

    // The window may go away while we look: its errors are collected, not fatal.
    X11Connection::ErrorTrap trap(*m_connection);
    PasteTarget target;
    Window window = focus;
    while (window != 0 && window != root && !describe(display, window, &target)) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* rawChildren = nullptr;
        unsigned count = 0;
        const bool queried = XQueryTree(display, window, &rootReturn, &parent, &rawChildren, &count);
        const X11Data<Window> children(rawChildren);
        if (!queried)
            break;
        // A window manager's frame with the focus: WM_CLASS sits on the client window inside.
        if (parent == root)
            for (unsigned i = 0; i < count && !target.isKnown(); ++i)
                describe(display, children.get()[i], &target);
        window = parent;
    }
    if (!target.isKnown())
        target.windowId = focus; // no class: still a window whose change can be noticed
    if (trap.takeError() != 0)
        return {};
    return target;
}

void X11PasteKeystroke::post(const Request& request, std::function<void(Outcome)> done)
{
    if (!m_available) {
        if (done)
            done(Outcome::Unavailable);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    pending->done = std::move(done);
    const auto now = std::chrono::steady_clock::now();
    pending->deadline = now + m_maxWait;
    pending->busyDeadline = now + m_maxBusyWait;
    attempt(std::move(pending));
}

bool X11PasteKeystroke::keyboardIsFree() const
{
    Display* display = m_connection->display();
    if (anyKeyDown(display))
        return false;
    const Window root = m_connection->rootWindow();
    const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    const int pointer =
        XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess)
        XUngrabPointer(display, CurrentTime);
    XFlush(display);
    return keyboard == GrabSuccess && pointer == GrabSuccess;
}

void X11PasteKeystroke::attempt(std::shared_ptr<Pending> pending)
{
    const auto now = std::chrono::steady_clock::now();
    const auto retry = [this, pending] {
        QTimer::singleShot(kPollInterval, Qt::PreciseTimer, m_timerContext.get(),
                           [this, pending] { attempt(pending); });
    };
    if (pending->request.waitForFreeKeyboard && !keyboardIsFree()) {
        if (now < pending->busyDeadline)
            return retry();
        if (pending->done)
            pending->done(Outcome::KeyboardBusy);
        return;
    }
    const ChordKeys keys = keysOf(pending->request.chord);
    const bool waiting = !heldModifiers(m_connection->display(), keys).others.empty();
    if (waiting && now < pending->deadline)
        return retry();
    const bool sent = send(pending->request.chord, waiting);
    if (pending->done)
        pending->done(sent ? Outcome::Posted : Outcome::Unavailable);
}

bool X11PasteKeystroke::send(PasteChord chord, bool neutraliseHeld)
{
    Display* display = m_connection->display();
    const ChordKeys keys = keysOf(chord);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode key = XKeysymToKeycode(display, keys.key);
    if ((keys.control && control == 0) || (keys.shift && shift == 0) || key == 0)
        return false;
    const HeldModifiers held = heldModifiers(display, keys);
    if (neutraliseHeld)
        for (KeyCode keycode : held.others)
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);

    // A chord modifier the user already holds is used as it is and left held.
    const bool pressControl = keys.control && !held.control;
    const bool pressShift = keys.shift && !held.shift;
    if (pressControl)
        XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (pressShift)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (pressShift)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    if (pressControl)
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    return true;
}
