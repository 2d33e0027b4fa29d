#pragma once

// After Qt and GoogleTest: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>

// Windows come and go while a test looks at them: while one of these lives, an X error about a
// window that has just gone does not end the test process (Xlib's default handler exits).
class IgnoringXErrors
{
public:
    explicit IgnoringXErrors(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoringXErrors()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    IgnoringXErrors(const IgnoringXErrors&) = delete;
    IgnoringXErrors& operator=(const IgnoringXErrors&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};
