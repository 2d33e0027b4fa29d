#pragma once

#include <X11/Xlib.h>

#include <memory>

// Owning references to what Xlib hands out for the caller to free.

// Memory Xlib allocated for a reply: property data, window names, class hints, child lists.
struct X11FreeRelease
{
    void operator()(void* data) const noexcept { XFree(data); }
};
template <typename T> using X11Data = std::unique_ptr<T, X11FreeRelease>;

struct X11ModifierMapRelease
{
    void operator()(XModifierKeymap* map) const noexcept { XFreeModifiermap(map); }
};
using X11ModifierMap = std::unique_ptr<XModifierKeymap, X11ModifierMapRelease>;

// The extension data of a generic event (XInput2), fetched for the lifetime of this object.
class X11EventData
{
public:
    X11EventData(Display* display, XGenericEventCookie& cookie)
        : m_display(display), m_cookie(cookie), m_fetched(XGetEventData(display, &cookie))
    {
    }
    ~X11EventData()
    {
        if (m_fetched)
            XFreeEventData(m_display, &m_cookie);
    }
    X11EventData(const X11EventData&) = delete;
    X11EventData& operator=(const X11EventData&) = delete;

    explicit operator bool() const { return m_fetched; }

private:
    Display* m_display;
    XGenericEventCookie& m_cookie;
    bool m_fetched;
};
