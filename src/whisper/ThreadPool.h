#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// A fixed team of threads for data-parallel sections. The calling thread is member 0 and works
// too. A section is cut into pieces that whichever member is free claims, so the caller never
// waits for a worker that has not started yet (still waking up, or descheduled by another busy
// process): it takes the pieces itself and waits only for pieces a worker is running.
//
// Between sections the workers watch for new work for a few tens of microseconds (decoding issues
// sections back to back, and a sleeping thread takes longer than that to wake), yielding the
// processor while they watch, then sleep on a condition variable: an idle pool costs nothing and
// a busy machine is not made busier by waiting threads. Sections are for one caller at a time.
class ThreadPool
{
public:
    // job(member, begin, end): `member` in [0, size()) is unique among the calls running at once,
    // so it can index per-thread scratch space.
    using RangeJob = std::function<void(int member, int64_t begin, int64_t end)>;

    explicit ThreadPool(int n_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return m_size; }

    // Cuts [0, n) into up to size() * piecesPerMember contiguous pieces whose bounds are multiples
    // of `grain` (except the end), calls job(member, begin, end) once for each non-empty piece and
    // returns when all have returned. More pieces balance the load better when the members run at
    // different speeds; fewer keep each call larger.
    void forRanges(int64_t n, int64_t grain, int piecesPerMember, const RangeJob& job);

    // forRanges() with one piece per member, for jobs that need no member index.
    void parallelFor(int64_t n, int64_t grain, const std::function<void(int64_t, int64_t)>& job);

    // Calls job(piece, size()) once for every piece in [0, size()), on whichever member is free.
    void run(const std::function<void(int, int)>& job);

private:
    void workerLoop(int member);
    void runSection(int64_t n, int64_t grain, int pieces, const RangeJob& job);

    int m_size;
    std::vector<std::thread> m_workers;

    // The open section: its parameters, written by the caller before it publishes the claims.
    std::atomic<const RangeJob*> m_job{nullptr};
    std::atomic<int64_t> m_n{0};
    std::atomic<int64_t> m_grain{1};
    std::atomic<int> m_pieces{0};
    // Each member first runs its own share of the pieces, in order (as a static split would, which
    // keeps each thread on the same rows from one section to the next), then takes what is left of
    // the others'. A claim word holds the section number (32 bits), the member's next piece and
    // the end of its share (16 bits each), so a stale word never matches an open section's.
    struct alignas(64) Claim
    {
        std::atomic<uint64_t> word{0};
    };
    std::unique_ptr<Claim[]> m_claims;

    // Claims and runs pieces of section `section` until none is left.
    void work(int member, uint32_t section);
    bool claimAndRun(int member, Claim& claim, uint32_t section);

    std::atomic<uint32_t> m_section{0};
    std::atomic<int> m_finished{0}; // pieces of the open section that have returned

    std::mutex m_mutex;
    std::condition_variable m_wake; // workers: a new section or stop
    std::condition_variable m_done; // caller: the last piece has returned
    std::atomic<int> m_sleepingWorkers{0};
    std::atomic<bool> m_callerSleeping{false};
    bool m_stop = false; // guarded by m_mutex
};

} // namespace whisper
