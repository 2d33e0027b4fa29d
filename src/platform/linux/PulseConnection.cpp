/*
 * Keeps one libpulse context on a threaded main loop and turns its callbacks into Qt futures.
 * connect() creates the loop on first use, makes a new context when the old one failed, and queues
 * a promise that onContextState answers once the context is ready or has failed.
 * checkCaptureSource() chains two round trips, server info and then the default source's info,
 * through a SourceQuery held in the pending list. finish() answers one query and drops it, while
 * failPending() answers every waiter at once. The pending lists are touched either with the main
 * loop lock held or with the loop stopped.
 */
#include "platform/linux/PulseConnection.h"

#include <QPromise>

#include <pulse/error.h>

#include <algorithm>
#include <vector>

namespace {

// Returns a future that is already finished and holds `value`, for answers known before any round
// trip.
template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// The promise must already be started; the result is added before finishing so every waiter sees
// it.
template <typename T> void fulfil(QPromise<T>& promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

QString pulseError(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

// A check of the default source: first the server's default source name, then that source.
struct PulseConnection::SourceQuery
{
    // Callbacks get only the query as userdata, so it carries the way back to its connection.
    PulseConnection* connection;
    QPromise<SourceCheck> promise;
    PulseOperation operation; // the round trip waiting for the server
};

// Everything that waits for the server, guarded by the main loop's lock.
struct PulseConnection::Pending
{
    // Promises of connect() calls made while the context was still connecting; all get the same
    // answer.
    std::vector<QPromise<QString>> connectWaiters;
    // Owned here until answered, so a failing context can still answer them.
    std::vector<std::unique_ptr<SourceQuery>> sourceQueries;
};

PulseConnection::PulseConnection() : m_pending(std::make_unique<Pending>()) {}

PulseConnection::~PulseConnection()
{
    if (!m_mainloop)
        return;
    // With the loop stopped, no callback runs while the waiters are answered and the context is
    // released without the lock.
    pa_threaded_mainloop_stop(m_mainloop.get());
    failPending(QStringLiteral("beendet"));
    m_context.reset();
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : m_mainloop(connection.m_mainloop.get())
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::failPending(const QString& reason)
{
    for (auto& promise : m_pending->connectWaiters)
        fulfil(promise, reason);
    m_pending->connectWaiters.clear();
    // libpulse drops the operations of a failed context without calling them back: the queries
    // are answered here, and releasing them cancels their operations.
    std::vector<std::unique_ptr<SourceQuery>> queries = std::move(m_pending->sourceQueries);
    // The list is taken out and the member emptied, so the loop below works on a list nothing else
    // changes.
    m_pending->sourceQueries.clear();
    for (auto& query : queries)
        fulfil(
            query->promise,
            SourceCheck{false, QStringLiteral("Verbindung zum Audio-Server abgebrochen: ") + reason, true});
}

void PulseConnection::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    // Runs on the loop thread with its lock held; intermediate states such as connecting or
    // authorizing answer nothing.
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        for (auto& promise : self->m_pending->connectWaiters)
            fulfil(promise, QString());
        self->m_pending->connectWaiters.clear();
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        self->failPending(pulseError(context));
    }
}

QFuture<QString> PulseConnection::connect()
{
    if (!m_mainloop) {
        // If the loop cannot start, the local handle frees it and m_mainloop stays null, so the
        // next call tries again.
        PulseMainloop mainloop(pa_threaded_mainloop_new());
        if (!mainloop)
            return readyFuture(QStringLiteral("PulseAudio-Hauptschleife nicht verfügbar"));
        pa_threaded_mainloop_set_name(mainloop.get(), "quillo-pulse");
        if (pa_threaded_mainloop_start(mainloop.get()) < 0)
            return readyFuture(QStringLiteral("PulseAudio-Thread startet nicht"));
        m_mainloop = std::move(mainloop);
    }

    // With the lock held, the loop thread cannot change the state between this check and queuing
    // the waiter.
    Lock lock(*this);
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context.get());
        if (state == PA_CONTEXT_READY)
            return readyFuture(QString());
        // Still connecting: wait with the others instead of starting a second connection.
        if (PA_CONTEXT_IS_GOOD(state)) {
            QPromise<QString> promise;
            promise.start();
            QFuture<QString> future = promise.future();
            m_pending->connectWaiters.push_back(std::move(promise));
            return future;
        }
        // Failed or terminated: drop it and connect anew below.
        m_context.reset();
    }

    PulseContext context(pa_context_new(pa_threaded_mainloop_get_api(m_mainloop.get()), "Quillo"));
    if (!context)
        return readyFuture(QStringLiteral("PulseAudio-Kontext nicht verfügbar"));
    // Set before connecting so no state change is missed; the lock keeps the callback from running
    // until m_context and the waiter are in place.
    pa_context_set_state_callback(context.get(), &PulseConnection::onContextState, this);
    // No autospawn: a missing server is reported, not started behind the user's back.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return readyFuture(pulseError(context.get()));
    m_context = std::move(context);
    QPromise<QString> promise;
    promise.start();
    QFuture<QString> future = promise.future();
    m_pending->connectWaiters.push_back(std::move(promise));
    return future;
}

void PulseConnection::finish(SourceQuery* query, SourceCheck check)
{
    auto& queries = m_pending->sourceQueries;
    const auto found =
        std::find_if(queries.begin(), queries.end(), [query](const auto& q) { return q.get() == query; });
    // Not found means it was already answered, for example by failPending().
    if (found == queries.end())
        return;
    // Taken out before fulfilling; `owned` is destroyed at the end of the scope, which releases
    // the query's operation.
    std::unique_ptr<SourceQuery> owned = std::move(*found);
    queries.erase(found);
    fulfil(owned->promise, std::move(check));
}

void PulseConnection::onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    PulseConnection& self = *query->connection;
    // libpulse calls this once with the source and once more at the end of the list; finishing on
    // the first call releases the operation, so the second call does not come. A negative eol is
    // an error, and a null info means the list ended with no source.
    if (eol < 0)
        self.finish(query, {false, QStringLiteral("Keine Standard-Aufnahmequelle: ") + pulseError(context)});
    else if (!info)
        self.finish(query, {false, QStringLiteral("Keine Standard-Aufnahmequelle")});
    else if (info->monitor_of_sink != PA_INVALID_INDEX)
        self.finish(query, {false, QStringLiteral("Die Standard-Aufnahmequelle ist kein Mikrofon: ") +
                                       QString::fromUtf8(info->name)});
    else
        self.finish(query, {true, QString()});
}

void PulseConnection::onServerInfo(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    PulseConnection& self = *query->connection;
    if (!info || !info->default_source_name || !*info->default_source_name) {
        self.finish(query, {false, QStringLiteral("Keine Standard-Aufnahmequelle")});
        return;
    }
    // Second round trip: the default source's details by name, with the same query as userdata.
    PulseOperation next(
        pa_context_get_source_info_by_name(context, info->default_source_name, &onSourceInfo, query));
    if (!next) {
        self.finish(query, {false, pulseError(context)});
        return;
    }
    // Replacing the finished server-info operation releases it.
    query->operation = std::move(next);
}

QFuture<PulseConnection::SourceCheck> PulseConnection::checkCaptureSource()
{
    // serverLost is set so callers treat this like a lost connection.
    if (!m_mainloop || !m_context)
        return readyFuture(SourceCheck{false, QStringLiteral("keine Verbindung"), true});
    Lock lock(*this);
    auto query = std::make_unique<SourceQuery>();
    query->connection = this;
    query->promise.start();
    QFuture<SourceCheck> future = query->promise.future();
    // Issued under the lock, so onServerInfo cannot run before the query is in the pending list
    // where finish() looks for it.
    query->operation.reset(pa_context_get_server_info(m_context.get(), &onServerInfo, query.get()));
    if (!query->operation) {
        // No operation started: answer at once; the query is freed on return without ever being
        // listed.
        fulfil(query->promise, SourceCheck{false, pulseError(m_context.get())});
        return future;
    }
    m_pending->sourceQueries.push_back(std::move(query));
    return future;
}
