#pragma once

#include "platform/linux/PulseHandles.h"

#include <pulse/introspect.h>

#include <QFuture>
#include <QString>

#include <memory>

// One connection to the PulseAudio server (or PipeWire's Pulse server), made on first use and
// kept: its own thread runs libpulse's main loop, so the first round trips of a recording cost
// no connection set-up. A connection that broke is made anew on the next use.
// connect() and checkCaptureSource() may be called from the main thread; their results arrive as
// futures (never block on them on the main thread, co_await them). Every future resolves: when
// the connection fails or is destroyed, whatever still waits on it gets the reason.
class PulseConnection
{
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // An empty string once the context is ready, otherwise why it is not.
    QFuture<QString> connect();

    // Whether the server names a default source that exists and is not the monitor of an
    // output. An empty `problem` means yes. Requires a ready connection.
    struct SourceCheck
    {
        bool available = false;
        QString problem;
        bool serverLost = false; // the problem is the connection to the server, not its sources
    };
    QFuture<SourceCheck> checkCaptureSource();

    pa_threaded_mainloop* mainloop() const { return m_mainloop.get(); }
    pa_context* context() const { return m_context.get(); }

    // Holds libpulse's main loop lock (callbacks run with it held).
    class Lock
    {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

private:
    struct Pending;
    struct SourceQuery;
    static void onContextState(pa_context* context, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* query);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* query);
    // Answers the query and forgets it (cancelling its operation). Lock held.
    void finish(SourceQuery* query, SourceCheck check);
    // Answers everything that waits: connect() with `reason`, the source checks with
    // "Verbindung zum Audio-Server abgebrochen: <reason>". Lock held.
    void failPending(const QString& reason);

    PulseMainloop m_mainloop;
    PulseContext m_context;
    std::unique_ptr<Pending> m_pending;
};
