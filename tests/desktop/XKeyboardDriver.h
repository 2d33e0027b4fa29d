#pragma once

// A second X client for desktop tests: types with XTest like a keyboard, owns a plain window that
// records the key events it receives, and can hold key grabs to play another program.
// Include after Qt and GoogleTest headers (Xlib defines None, Bool, Status).

#include <QString>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

class XKeyboardDriver
{
public:
    // On the display named by DISPLAY, or on `displayName`.
    explicit XKeyboardDriver(const char* displayName = nullptr) : m_display(XOpenDisplay(displayName)) {}
    ~XKeyboardDriver()
    {
        if (!m_display)
            return;
        releaseAll();
        if (m_window)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    XKeyboardDriver(const XKeyboardDriver&) = delete;
    XKeyboardDriver& operator=(const XKeyboardDriver&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    void press(KeySym keysym) { send(keysym, true); }
    void release(KeySym keysym) { send(keysym, false); }
    void tap(KeySym keysym)
    {
        press(keysym);
        release(keysym);
    }

    // Lets go of every key this driver pressed and did not release.
    void releaseAll()
    {
        while (!m_held.empty())
            release(m_held.back());
    }

    // A mapped window that has the input focus and records its key events as "+keysym"/"-keysym".
    void createFocusWindow()
    {
        const Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent event;
        do
            XNextEvent(m_display, &event);
        while (event.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    QStringList windowKeyEvents()
    {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                const KeySym keysym = XLookupKeysym(&event.xkey, 0);
                m_windowEvents << QLatin1Char(event.type == KeyPress ? '+' : '-') +
                                      QString::fromLatin1(XKeysymToString(keysym));
            }
        }
        return m_windowEvents;
    }

    // Grabs keysym+modifiers (and the lock variants) on the root window as another program would.
    bool grab(KeySym keysym, unsigned modifiers)
    {
        const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
        for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(m_display, keycode, modifiers | lock, DefaultRootWindow(m_display), False, GrabModeAsync,
                     GrabModeAsync);
        XSync(m_display, False);
        return true;
    }
    void ungrabAll()
    {
        XUngrabKey(m_display, AnyKey, AnyModifier, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

    // Keys held as the server sees them.
    bool isDown(KeySym keysym)
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }

private:
    void send(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
        XSync(m_display, False);
        if (down) {
            m_held.push_back(keysym);
        } else {
            for (auto it = m_held.begin(); it != m_held.end(); ++it)
                if (*it == keysym) {
                    m_held.erase(it);
                    break;
                }
        }
    }

    Display* m_display;
    Window m_window = 0;
    std::vector<KeySym> m_held;
    QStringList m_windowEvents;
};
