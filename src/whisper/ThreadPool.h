#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// A fixed team of threads for data-parallel sections. The calling thread is member 0 and works
// too. Between sections the others watch for new work for a few tens of microseconds (decoding
// issues sections back to back, and a sleeping thread takes longer than that to wake), yielding
// the processor while they watch, then sleep on a condition variable: an idle pool costs nothing
// and a busy machine is not made busier by waiting threads. run() is for one caller at a time.
class ThreadPool
{
public:
    explicit ThreadPool(int n_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return m_size; }

    // Calls job(index, size()) once on every member and returns when all calls have returned.
    void run(const std::function<void(int, int)>& job);

    // Splits [0, n) into size() contiguous ranges (multiples of `grain` except the last) and calls
    // job(begin, end) for each non-empty one.
    void parallelFor(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& job);

private:
    void workerLoop(int index);

    int m_size;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int, int)>* m_job = nullptr;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_pending{0};
    bool m_stop = false;  // guarded by m_mutex
};

} // namespace whisper
