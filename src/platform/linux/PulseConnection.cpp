#include "platform/linux/PulseConnection.h"

#include <QPromise>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

#include <vector>

namespace {

template<typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

template<typename T>
void fulfil(QPromise<T>& promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

QString pulseError(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

struct PulseConnection::Waiters
{
    std::vector<QPromise<QString>> promises;
};

PulseConnection::PulseConnection() : m_waiters(std::make_unique<Waiters>()) {}

PulseConnection::~PulseConnection()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    for (auto& promise : m_waiters->promises)
        fulfil(promise, QStringLiteral("beendet"));
    pa_threaded_mainloop_free(m_mainloop);
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : m_mainloop(connection.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    QString result;
    if (state == PA_CONTEXT_READY)
        result = QString();
    else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        result = pulseError(context);
    else
        return;
    for (auto& promise : self->m_waiters->promises)
        fulfil(promise, result);
    self->m_waiters->promises.clear();
}

QFuture<QString> PulseConnection::connect()
{
    if (!m_mainloop) {
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return readyFuture(QStringLiteral("PulseAudio-Hauptschleife nicht verfügbar"));
        pa_threaded_mainloop_set_name(m_mainloop, "quillo-pulse");
        if (pa_threaded_mainloop_start(m_mainloop) < 0) {
            pa_threaded_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
            return readyFuture(QStringLiteral("PulseAudio-Thread startet nicht"));
        }
    }

    Lock lock(*this);
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return readyFuture(QString());
        if (PA_CONTEXT_IS_GOOD(state)) {
            QPromise<QString> promise;
            promise.start();
            QFuture<QString> future = promise.future();
            m_waiters->promises.push_back(std::move(promise));
            return future;
        }
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Quillo");
    if (!m_context)
        return readyFuture(QStringLiteral("PulseAudio-Kontext nicht verfügbar"));
    pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
    // No autospawn: a missing server is reported, not started behind the user's back.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const QString error = pulseError(m_context);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
        m_context = nullptr;
        return readyFuture(error);
    }
    QPromise<QString> promise;
    promise.start();
    QFuture<QString> future = promise.future();
    m_waiters->promises.push_back(std::move(promise));
    return future;
}

namespace {

struct SourceQuery
{
    QPromise<PulseConnection::SourceCheck> promise;
    bool answered = false;

    void answer(bool available, QString problem)
    {
        if (answered)
            return;
        answered = true;
        fulfil(promise, PulseConnection::SourceCheck{available, std::move(problem)});
    }
};

void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol < 0) {
        query->answer(false, QStringLiteral("Keine Standard-Aufnahmequelle: ") + pulseError(context));
    } else if (info) {
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            query->answer(false, QStringLiteral("Die Standard-Aufnahmequelle ist kein Mikrofon: ")
                                     + QString::fromUtf8(info->name));
        else
            query->answer(true, QString());
    }
    if (eol != 0) {
        query->answer(false, QStringLiteral("Keine Standard-Aufnahmequelle"));
        delete query;
    }
}

void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    if (!info || !info->default_source_name || !*info->default_source_name) {
        query->answer(false, QStringLiteral("Keine Standard-Aufnahmequelle"));
        delete query;
        return;
    }
    pa_operation* operation =
        pa_context_get_source_info_by_name(context, info->default_source_name, &onSourceInfo, query);
    if (!operation) {
        query->answer(false, pulseError(context));
        delete query;
        return;
    }
    pa_operation_unref(operation);
}

} // namespace

QFuture<PulseConnection::SourceCheck> PulseConnection::checkCaptureSource()
{
    if (!m_mainloop || !m_context)
        return readyFuture(SourceCheck{false, QStringLiteral("keine Verbindung")});
    Lock lock(*this);
    auto* query = new SourceQuery;
    query->promise.start();
    QFuture<SourceCheck> future = query->promise.future();
    pa_operation* operation = pa_context_get_server_info(m_context, &onServerInfo, query);
    if (!operation) {
        query->answer(false, pulseError(m_context));
        delete query;
        return future;
    }
    pa_operation_unref(operation);
    return future;
}
