#include "whisper/ThreadPool.h"

#include "whisper/Kernels.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <sched.h>

namespace whisper {

namespace {

// How long a thread watches for the next section (or the end of one) before it goes to sleep.
constexpr auto kWatch = std::chrono::microseconds(50);
constexpr int64_t kMaxPieces = 0xffff;

uint64_t claimWord(uint32_t section, uint32_t next, uint32_t end)
{
    return (uint64_t(section) << 32) | (uint64_t(next) << 16) | uint64_t(end);
}
uint32_t sectionOf(uint64_t word)
{
    return uint32_t(word >> 32);
}
uint32_t nextOf(uint64_t word)
{
    return uint32_t(word >> 16) & 0xffff;
}
uint32_t endOf(uint64_t word)
{
    return uint32_t(word) & 0xffff;
}

// Polls `ready` until it holds or the watch time is over; yields between polls so that another
// runnable thread on this processor gets it.
template <typename Ready> bool watch(Ready ready)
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
    : m_size(std::max(1, n_threads)), m_claims(new Claim[size_t(std::max(1, n_threads))])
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

bool ThreadPool::claimAndRun(int member, Claim& claim, uint32_t section)
{
    uint64_t word = claim.word.load(std::memory_order_acquire);
    for (;;) {
        if (sectionOf(word) != section || nextOf(word) >= endOf(word))
            return false;
        // Read after a word of `section` was seen, so they are at least that section's; if the
        // exchange succeeds the section was still open, so the caller had not moved on and they
        // are exactly its.
        const RangeJob* job = m_job.load(std::memory_order_relaxed);
        const int64_t n = m_n.load(std::memory_order_relaxed);
        const int64_t grain = m_grain.load(std::memory_order_relaxed);
        const int pieces = m_pieces.load(std::memory_order_relaxed);
        if (!claim.word.compare_exchange_weak(word, word + (uint64_t(1) << 16), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        // Counted as finished also when the job throws (only the caller's may), so that the
        // caller's wait for the others ends.
        struct Finish
        {
            ThreadPool& pool;
            int member, pieces;
            ~Finish()
            {
                if (pool.m_finished.fetch_add(1, std::memory_order_seq_cst) + 1 == pieces && member != 0 &&
                    pool.m_callerSleeping.load(std::memory_order_seq_cst)) {
                    // Taking the lock orders this with the caller's last check before it sleeps.
                    std::lock_guard lock(pool.m_mutex);
                    pool.m_done.notify_one();
                }
            }
        } finish{*this, member, pieces};
        const int64_t piece = nextOf(word);
        const int64_t chunks = (n + grain - 1) / grain;
        const int64_t begin = std::min(n, chunks * piece / pieces * grain);
        const int64_t end = std::min(n, chunks * (piece + 1) / pieces * grain);
        if (begin < end)
            (*job)(member, begin, end);
        return true;
    }
}

void ThreadPool::work(int member, uint32_t section)
{
    for (int offset = 0; offset < m_size; ++offset) {
        Claim& claim = m_claims[size_t((member + offset) % m_size)];
        while (claimAndRun(member, claim, section)) {
        }
    }
}

void ThreadPool::workerLoop(int member)
{
    const kernels::FlushDenormals flush;
    uint32_t seen = m_section.load(std::memory_order_acquire);
    for (;;) {
        if (!watch([&] { return m_section.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock lock(m_mutex);
            m_sleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
            m_wake.wait(lock, [&] { return m_stop || m_section.load(std::memory_order_seq_cst) != seen; });
            m_sleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
            if (m_stop)
                return;
        }
        seen = m_section.load(std::memory_order_acquire);
        work(member, seen);
    }
}

void ThreadPool::runSection(int64_t n, int64_t grain, int pieces, const RangeJob& job)
{
    m_job.store(&job, std::memory_order_relaxed);
    m_n.store(n, std::memory_order_relaxed);
    m_grain.store(grain, std::memory_order_relaxed);
    m_pieces.store(pieces, std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
    const uint32_t section = m_section.load(std::memory_order_relaxed) + 1;
    for (int m = 0; m < m_size; ++m) {
        const auto first = uint32_t(int64_t(pieces) * m / m_size);
        const auto end = uint32_t(int64_t(pieces) * (m + 1) / m_size);
        m_claims[size_t(m)].word.store(claimWord(section, first, end), std::memory_order_relaxed);
    }
    m_section.store(section, std::memory_order_seq_cst);
    if (m_sleepingWorkers.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(m_mutex); // a worker about to sleep either sees the section or is woken
        m_wake.notify_all();
    }

    std::exception_ptr failure;
    try {
        work(0, section);
    } catch (...) {
        failure = std::current_exception();
        // Close the section: nobody starts the pieces left, and they count as finished.
        for (int m = 0; m < m_size; ++m) {
            std::atomic<uint64_t>& word = m_claims[size_t(m)].word;
            uint64_t current = word.load(std::memory_order_acquire);
            while (sectionOf(current) == section && nextOf(current) < endOf(current)) {
                if (word.compare_exchange_weak(current, claimWord(section, endOf(current), endOf(current)),
                                               std::memory_order_acq_rel)) {
                    m_finished.fetch_add(int(endOf(current) - nextOf(current)), std::memory_order_seq_cst);
                    break;
                }
            }
        }
    }
    // Only pieces that a worker is running are left; wait for them.
    if (!watch([&] { return m_finished.load(std::memory_order_acquire) == pieces; })) {
        std::unique_lock lock(m_mutex);
        m_callerSleeping.store(true, std::memory_order_seq_cst);
        m_done.wait(lock, [&] { return m_finished.load(std::memory_order_seq_cst) == pieces; });
        m_callerSleeping.store(false, std::memory_order_relaxed);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ThreadPool::forRanges(int64_t n, int64_t grain, int piecesPerMember, const RangeJob& job)
{
    if (n <= 0)
        return;
    grain = std::max<int64_t>(1, grain);
    const int64_t chunks = (n + grain - 1) / grain;
    const int pieces = int(std::min({chunks, int64_t(m_size) * std::max(1, piecesPerMember), kMaxPieces}));
    if (m_size == 1 || pieces <= 1) {
        job(0, 0, n);
        return;
    }
    runSection(n, grain, pieces, job);
}

void ThreadPool::parallelFor(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& job)
{
    forRanges(n, grain, 1, [&](int, int64_t begin, int64_t end) { job(begin, end); });
}

void ThreadPool::run(const std::function<void(int, int)>& job)
{
    forRanges(m_size, 1, 1, [&](int, int64_t begin, int64_t end) {
        for (int64_t piece = begin; piece < end; ++piece)
            job(int(piece), m_size);
    });
}

} // namespace whisper
