#pragma once

#include <QFuture>
#include <QString>

#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

// One connection to the PulseAudio server (or PipeWire's Pulse server), made on first use and
// kept: its own thread runs libpulse's main loop, so the first round trips of a recording cost
// no connection set-up. A connection that broke is made anew on the next use.
// connect() and hasCaptureSource() may be called from the main thread; their results arrive as
// futures (never block on them on the main thread, co_await them).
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
    };
    QFuture<SourceCheck> checkCaptureSource();

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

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
    struct Waiters;
    static void onContextState(pa_context* context, void* self);

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::unique_ptr<Waiters> m_waiters;
};
