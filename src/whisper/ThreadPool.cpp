#include "whisper/ThreadPool.h"

#include <algorithm>

namespace whisper {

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
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int, int)>* job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            job = m_job;
        }
        (*job)(index, m_size);
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

void ThreadPool::run(const std::function<void(int, int)>& job)
{
    if (m_size == 1) {
        job(0, 1);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = &job;
        m_pending = m_size - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    job(0, m_size);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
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
