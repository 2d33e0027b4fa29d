#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

// Quillo's own connection to the Wayland compositor, separate from Qt's (Qt's clipboard needs
// keyboard focus, which a background utility does not have). Served on the main thread: a socket
// notifier reads events as they arrive and dispatches them to the proxies' listeners. After
// open() the globals the compositor offers are known; protocol clients bind what they need.
class WaylandConnection : public QObject
{
    Q_OBJECT

public:
    struct Global
    {
        uint32_t name = 0;
        QString interface;
        uint32_t version = 0;
    };

    // Connects to the compositor named by WAYLAND_DISPLAY (a socket name or an absolute path)
    // and reads its globals (one round trip). Returns null with `error` set when that fails.
    static std::shared_ptr<WaylandConnection> open(QString* error);
    ~WaylandConnection() override;

    wl_display* display() const { return m_display; }
    const std::vector<Global>& globals() const { return m_globals; }

    // The highest version of `interface` the compositor offers, 0 when it offers none.
    uint32_t offeredVersion(const char* interface) const;

    // Binds `interface` at min(offered, `maxVersion`); null when it is not offered. The caller
    // owns the proxy.
    void* bind(const wl_interface* interface, uint32_t maxVersion, uint32_t* boundVersion = nullptr);

    // The first seat (the one a desktop session has), bound once on first use; null when none.
    wl_seat* seat();

    // The seat's capabilities (WL_SEAT_CAPABILITY_* bits) as last announced; 0 before seat()
    // and until the compositor has told them (seatCapabilitiesChanged follows).
    uint32_t seatCapabilities() const { return m_seatCapabilities; }

    // Sends the requests made so far. Call after issuing requests from outside an event handler.
    void flush();

    // Waits until the compositor has processed every request sent so far and dispatches the
    // events that came back. Blocks for one round trip; for start-up and tests.
    bool roundtrip();

    // False once the compositor has closed the connection or reported a protocol error.
    bool isAlive() const;

signals:
    // Emitted once when the connection breaks; the proxies are unusable after it.
    void broken(const QString& reason);
    void seatCapabilitiesChanged(uint32_t capabilities);

private:
    explicit WaylandConnection(wl_display* display);
    void readEvents();
    void checkError();

    static void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version);
    static void registryGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void seatCapabilitiesEvent(void* data, wl_seat* seat, uint32_t capabilities);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    uint32_t m_seatCapabilities = 0;
    std::vector<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_broken = false;
};
