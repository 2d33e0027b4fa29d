/*
 * Owns the X11 CLIPBOARD and PRIMARY selections from a hidden 1×1 window and answers other
 * clients' requests for the text. setText stores the text as UTF-8, gets a server timestamp and
 * claims both selections with it. The connection's listener routes SelectionClear to the ownership
 * flags and SelectionRequest to answer, which has convert write the requested form onto the
 * requestor's property and then replies with SelectionNotify.
 */
#include "platform/linux/X11SelectionClipboard.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// With only_if_exists False the server creates any missing atom, so every field holds a valid
// atom.
struct Atoms
{
    Atom clipboard, targets, timestamp, utf8String, textPlainUtf8, text, incr;

    explicit Atoms(Display* display)
        : clipboard(XInternAtom(display, "CLIPBOARD", False)),
          targets(XInternAtom(display, "TARGETS", False)),
          timestamp(XInternAtom(display, "TIMESTAMP", False)),
          utf8String(XInternAtom(display, "UTF8_STRING", False)),
          textPlainUtf8(XInternAtom(display, "text/plain;charset=utf-8", False)),
          text(XInternAtom(display, "TEXT", False)), incr(XInternAtom(display, "INCR", False))
    {
    }
};

} // namespace

// Returns null for a null connection or when the window cannot be created; the window is never
// mapped, so it takes no focus.
std::unique_ptr<X11SelectionClipboard>
X11SelectionClipboard::create(std::shared_ptr<X11Connection> connection)
{
    if (!connection)
        return nullptr;
    Display* display = connection->display();
    const Window window = XCreateSimpleWindow(display, connection->rootWindow(), 0, 0, 1, 1, 0, 0, 0);
    if (!window)
        return nullptr;
    // Property changes on our own window give us the server's time for the ownership.
    XSelectInput(display, window, PropertyChangeMask);
    return std::unique_ptr<X11SelectionClipboard>(new X11SelectionClipboard(std::move(connection), window));
}

X11SelectionClipboard::X11SelectionClipboard(std::shared_ptr<X11Connection> connection, unsigned long window)
    : m_connection(std::move(connection)), m_window(window), m_alive(std::make_shared<bool>(true))
{
    // The lambda holds only a weak pointer to m_alive, so once the destructor resets the flag,
    // lock() yields null and the event is skipped instead of reaching a destroyed object.
    m_connection->addListener([this, alive = std::weak_ptr<bool>(m_alive)](XEvent& event) {
        if (alive.lock())
            handle(event);
    });
}

X11SelectionClipboard::~X11SelectionClipboard()
{
    m_alive.reset();
    XDestroyWindow(m_connection->display(), m_window);
    XFlush(m_connection->display());
}

QString X11SelectionClipboard::name() const
{
    return QStringLiteral("X11-Zwischenablage über Xwayland");
}

unsigned long X11SelectionClipboard::serverTime()
{
    Display* display = m_connection->display();
    const Atom property = XInternAtom(display, "_QUILLO_TIME", False);
    // Appending zero bytes leaves the property as it is but still makes the server send
    // PropertyNotify, whose time is the current server time; XIfEvent blocks until that event for
    // this window arrives.
    XChangeProperty(display, m_window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        display, &event,
        [](Display*, XEvent* candidate, XPointer window) -> Bool {
            return candidate->type == PropertyNotify &&
                   candidate->xproperty.window == *reinterpret_cast<Window*>(window);
        },
        reinterpret_cast<XPointer>(&m_window));
    // Other events read while waiting stay queued for the connection's listeners.
    m_connection->scheduleDispatch();
    return event.xproperty.time;
}

bool X11SelectionClipboard::setText(const QString& text)
{
    Display* display = m_connection->display();
    const Atoms atoms(display);
    m_text = text.toUtf8();
    m_ownedSince = serverTime();
    // Both selections get the same timestamp; ownership is read back because the server ignores a
    // claim whose time is older than the current owner's.
    XSetSelectionOwner(display, atoms.clipboard, m_window, m_ownedSince);
    XSetSelectionOwner(display, XA_PRIMARY, m_window, m_ownedSince);
    m_ownsClipboard = XGetSelectionOwner(display, atoms.clipboard) == m_window;
    m_ownsPrimary = XGetSelectionOwner(display, XA_PRIMARY) == m_window;
    // Only CLIPBOARD decides success; failing to get PRIMARY just makes answer refuse PRIMARY
    // requests.
    return m_ownsClipboard;
}

void X11SelectionClipboard::handle(XEvent& event)
{
    // Any SelectionClear other than PRIMARY is taken as the loss of CLIPBOARD, the only other
    // selection this window claims.
    if (event.type == SelectionClear && event.xselectionclear.window == m_window) {
        if (event.xselectionclear.selection == XA_PRIMARY)
            m_ownsPrimary = false;
        else
            m_ownsClipboard = false;
    } else if (event.type == SelectionRequest && event.xselectionrequest.owner == m_window) {
        answer(event);
    }
}

void X11SelectionClipboard::answer(XEvent& request)
{
    const XSelectionRequestEvent& asked = request.xselectionrequest;
    // Obsolete clients name no property; the target then serves as one.
    const Atom property = asked.property != None ? asked.property : asked.target;
    // A request for a selection no longer owned is refused with property None rather than served
    // with stale text.
    const bool owned = asked.selection == XA_PRIMARY ? m_ownsPrimary : m_ownsClipboard;
    const bool ok = owned && convert(asked.requestor, property, asked.target);

    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = asked.display;
    reply.xselection.requestor = asked.requestor;
    reply.xselection.selection = asked.selection;
    reply.xselection.target = asked.target;
    reply.xselection.property = ok ? property : None;
    reply.xselection.time = asked.time;
    // The requestor may be gone by now; its BadWindow must not end the process.
    X11Connection::ErrorTrap trap(*m_connection);
    XSendEvent(m_connection->display(), asked.requestor, False, NoEventMask, &reply);
    trap.takeError();
}

bool X11SelectionClipboard::convert(unsigned long requestor, unsigned long property, unsigned long target)
{
    Display* display = m_connection->display();
    const Atoms atoms(display);
    X11Connection::ErrorTrap trap(*m_connection);
    // Any X error trapped during the write, such as one from a vanished requestor, makes the
    // conversion count as failed.
    if (target == atoms.targets) {
        const Atom offered[] = {atoms.targets,       atoms.timestamp, atoms.utf8String,
                                atoms.textPlainUtf8, XA_STRING,       atoms.text};
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), int(std::size(offered)));
    } else if (target == atoms.timestamp) {
        // TIMESTAMP answers with the time the selections were taken, as one 32-bit item, which
        // Xlib takes as a long.
        const long time = long(m_ownedSince);
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
    } else if (target == atoms.utf8String || target == atoms.textPlainUtf8 || target == atoms.text ||
               target == XA_STRING) {
        // STRING is Latin-1, so the UTF-8 text is converted; characters outside Latin-1 come out
        // as question marks.
        const QByteArray data = target == XA_STRING ? QString::fromUtf8(m_text).toLatin1() : m_text;
        // One request carries at most this much; larger texts would need the INCR protocol.
        const long limit = (XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display)
                                                                 : XMaxRequestSize(display)) *
                               4 -
                           64;
        // Request sizes count 4-byte units: with 65535 units the limit is 65535 × 4 − 64 = 262076
        // bytes; a longer text is refused with a warning.
        if (data.size() > limit) {
            Log::warning(
                LogCategory::paste(),
                QStringLiteral("⚠️ X11-Zwischenablage: Text mit %1 Bytes zu groß für eine Übergabe")
                    .arg(data.size()));
            return false;
        }
        // TEXT is answered with the type UTF8_STRING, which tells the requestor the encoding; the
        // other targets answer with their own atom as type.
        const Atom type = target == XA_STRING ? XA_STRING : target == atoms.text ? atoms.utf8String : target;
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    } else {
        return false;
    }
    return trap.takeError() == 0;
}
