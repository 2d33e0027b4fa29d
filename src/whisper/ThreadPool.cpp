#include "whisper/ThreadPool.h"

#include "whisper/Kernels.h"

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace whisper {

namespace {

// How long a thread watches for the next section before it goes to sleep.
constexpr auto kWatch = std::chrono::microseconds(50);

// Polls `ready` until it holds or the watch time is over; yields between polls so that another
// runnable thread on this processor gets it.
template<typename Ready>
bool watch(Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + kWatch;
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        if ((i & 15) == 15 && std::chrono::steady_clock::now() > deadline)
            return false;
        sched_yield();
    }
}

} // namespace

ThreadPool::ThreadPool(int n_threads)
    : m_size(std::max(1, n_threads))
{
    for (int i = 1; i < m_size; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_workers)
        t.join();
}

void ThreadPool::workerLoop(int index)
{
    const kernels::FlushDenormals flush;
    uint64_t seen = 0;
    for (;;) {
        if (!watch([&] { return m_generation.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation.load(std::memory_order_acquire) != seen; });
            if (m_stop)
                return;
        }
        seen = m_generation.load(std::memory_order_acquire);
        (*m_job)(index, m_size);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Taking the lock orders this with the caller's check before it sleeps.
            std::lock_guard lock(m_mutex);
            m_done.notify_one();
        }
    }
}

void ThreadPool::run(const std::function<void(int, int)>& job)
{
    if (m_size == 1) {
        job(0, 1);
        return;
    }
    m_job = &job;
    m_pending.store(m_size - 1, std::memory_order_relaxed);
    m_generation.fetch_add(1, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);  // a worker deciding to sleep either sees the new generation or is woken
    }
    m_wake.notify_all();
    job(0, m_size);
    if (!watch([&] { return m_pending.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending.load(std::memory_order_acquire) == 0; });
    }
}

void ThreadPool::parallelFor(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& job)
{
    if (n <= 0)
        return;
    grain = std::max<int64_t>(1, grain);
    const int64_t chunks = (n + grain - 1) / grain;
    const int parts = int(std::min<int64_t>(m_size, chunks));
    if (parts <= 1) {
        job(0, n);
        return;
    }
    run([&](int index, int) {
        if (index >= parts)
            return;
        const int64_t begin = std::min(n, chunks * index / parts * grain);
        const int64_t end = std::min(n, chunks * (index + 1) / parts * grain);
        if (begin < end)
            job(begin, end);
    });
}

} // namespace whisper
