/*
 * Opens a private client connection to the compositor and serves it from the Qt event loop. The
 * constructor subscribes to the registry and attaches a socket notifier to the display's
 * descriptor. The first round trip in open() collects the globals that bind() and offeredVersion()
 * search later. readEvents() reads and dispatches whatever the notifier signals. flush(),
 * roundtrip() and readEvents() all route failures into checkError(), which sets m_broken once,
 * disables the notifier and emits broken(). After that, all three return without touching the
 * display.
 */
#include "platform/linux/wayland/WaylandConnection.h"

#include "core/Log.h"
#include "core/LogCategories.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::shared_ptr<WaylandConnection> WaylandConnection::open(QString* error)
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    // An unset or empty variable fails here instead of being passed on to wl_display_connect.
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("WAYLAND_DISPLAY ist nicht gesetzt");
        return nullptr;
    }
    wl_display* display = wl_display_connect(name.constData());
    if (!display) {
        if (error)
            *error = QStringLiteral("Keine Verbindung zum Wayland-Compositor \"%1\": %2")
                         .arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // The round trip delivers the registry's global events, so globals are known when open()
    // returns. On failure the shared_ptr drops the connection, and its destructor disconnects.
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->roundtrip()) {
        if (error)
            *error = QStringLiteral("Der Wayland-Compositor \"%1\" antwortet nicht")
                         .arg(QString::fromLocal8Bit(name));
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : m_display(display)
{
    // libwayland keeps the listener pointer for the registry's lifetime, so the listener is
    // static; `this` is passed to the handlers as their data.
    static const wl_registry_listener registryListener = {&registryGlobal, &registryGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection()
{
    // The notifier goes first so it stops watching the descriptor that wl_display_disconnect
    // closes; the proxies are destroyed before the display.
    m_notifier.reset();
    if (m_seat)
        wl_seat_destroy(m_seat);
    wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

void WaylandConnection::registryGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                       uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // Every announced global is recorded, including several of the same interface.
    self->m_globals.push_back({name, QString::fromLatin1(interface), version});
}

void WaylandConnection::registryGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->m_globals, [name](const Global& global) { return global.name == name; });
}

// Takes the highest version across all entries of the interface; 0 when there are none.
uint32_t WaylandConnection::offeredVersion(const char* interface) const
{
    uint32_t version = 0;
    const QLatin1String wanted(interface);
    for (const Global& global : m_globals)
        if (global.interface == wanted)
            version = std::max(version, global.version);
    return version;
}

// Binds the first matching global at the lowest of the offered version, maxVersion and the version
// the client library knows. For example, offered 4, maxVersion 1 and library 3 bind version 1.
// When nothing matches, it returns null and leaves boundVersion untouched.
void* WaylandConnection::bind(const wl_interface* interface, uint32_t maxVersion, uint32_t* boundVersion)
{
    const QLatin1String wanted(interface->name);
    for (const Global& global : m_globals) {
        if (global.interface != wanted)
            continue;
        const uint32_t version = std::min({global.version, maxVersion, uint32_t(interface->version)});
        if (boundVersion)
            *boundVersion = version;
        return wl_registry_bind(m_registry, global.name, interface, version);
    }
    return nullptr;
}

wl_seat* WaylandConnection::seat()
{
    if (!m_seat) {
        // Binds the first seat at version 1, which has no name event, hence the null handler. The
        // listener is attached at once, so the next dispatch delivers the capabilities.
        static const wl_seat_listener seatListener = {&seatCapabilitiesEvent, nullptr};
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
        if (m_seat)
            wl_seat_add_listener(m_seat, &seatListener, this);
    }
    return m_seat;
}

void WaylandConnection::seatCapabilitiesEvent(void* data, wl_seat*, uint32_t capabilities)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // The value is stored before the signal, so slots that call seatCapabilities() see the new
    // value.
    self->m_seatCapabilities = capabilities;
    emit self->seatCapabilitiesChanged(capabilities);
}

void WaylandConnection::flush()
{
    if (m_broken)
        return;
    // EAGAIN (a full socket buffer) leaves the rest queued; the next flush sends it.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        checkError();
}

bool WaylandConnection::roundtrip()
{
    if (m_broken)
        return false;
    const bool ok = wl_display_roundtrip(m_display) >= 0;
    checkError();
    // Reports false even when the round trip itself succeeded, if checkError() found an error in
    // the events it dispatched.
    return ok && !m_broken;
}

bool WaylandConnection::isAlive() const
{
    return !m_broken;
}

void WaylandConnection::readEvents()
{
    if (m_broken)
        return;
    // Events may already sit in the queue (read during a round trip); then there is nothing to
    // read and prepare_read refuses until they are dispatched.
    if (wl_display_prepare_read(m_display) == 0) {
        // EAGAIN means there was nothing to read yet; dispatching still goes ahead.
        if (wl_display_read_events(m_display) < 0 && errno != EAGAIN) {
            checkError();
            return;
        }
    }
    wl_display_dispatch_pending(m_display);
    // Handlers run during dispatch may issue requests, so the queue is flushed afterwards.
    flush();
    // Catches errors that the dispatched events reported.
    checkError();
}

void WaylandConnection::checkError()
{
    if (m_broken)
        return;
    // wl_display_get_error gives 0 while the connection is fine, and an errno-style code
    // otherwise. For EPROTO the failing interface is named; any other code is turned into text
    // with strerror.
    const int code = wl_display_get_error(m_display);
    if (code == 0)
        return;
    m_broken = true;
    // Disabled so a dead socket no longer wakes the event loop; m_broken, set just before, makes
    // this block run only once.
    m_notifier->setEnabled(false);
    QString reason;
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t protocolCode = wl_display_get_protocol_error(m_display, &interface, &id);
    if (code == EPROTO && interface)
        reason =
            QStringLiteral("Protokollfehler %1 an %2").arg(protocolCode).arg(QLatin1String(interface->name));
    else
        reason = QString::fromLocal8Bit(std::strerror(code));
    Log::warning(LogCategory::desktop(), QStringLiteral("⚠️ Wayland-Verbindung getrennt: ") + reason);
    emit broken(reason);
}
