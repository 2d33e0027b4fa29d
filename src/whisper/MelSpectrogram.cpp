/*
 * Turns audio samples into a log-mel matrix in three parallel passes. The first splits the live
 * frames into chunks of 64; each worker gathers its frames, reflecting at the edges, then
 * multiplies them by the shared windowed DFT basis. It squares the result to power and multiplies
 * that by the filter bank straight into the mel rows. The second pass takes log10 over a range of
 * rows per thread and collects one maximum per thread; the last clamps every value to that maximum
 * minus 8 and rescales.
 */
#include "whisper/MelSpectrogram.h"

#include "whisper/Kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace whisper {

namespace {

constexpr int kChunkFrames = 64;

// kFftSize rows by 2 * kFftBins columns: window[n] cos(2 pi k n / N) then -window[n] sin(...).
const std::vector<float>& dftBasis()
{
    static const std::vector<float> basis = [] {
        std::vector<float> b(size_t(kFftSize) * 2 * kFftBins);
        const double pi = 3.14159265358979323846;
        for (int n = 0; n < kFftSize; ++n) {
            const double window = 0.5 * (1.0 - std::cos(2.0 * pi * n / kFftSize));
            for (int k = 0; k < kFftBins; ++k) {
                // The product k * n is reduced modulo 400 before scaling, which keeps the angle in
                // [0, 2 pi) so cos and sin see small arguments; e.g. k = 3, n = 150 gives 450 %
                // 400 = 50.
                const double angle = 2.0 * pi * double((int64_t(k) * n) % kFftSize) / kFftSize;
                b[size_t(n) * 2 * kFftBins + size_t(k)] = float(window * std::cos(angle));
                b[size_t(n) * 2 * kFftBins + size_t(kFftBins + k)] = float(-window * std::sin(angle));
            }
        }
        return b;
    }();
    return basis;
}

} // namespace

Mel computeLogMel(const MelFilters& filters, std::span<const float> samples, ThreadPool& pool)
{
    const int64_t n = int64_t(samples.size());
    const int64_t padded = n + kWindowSamples; // audio then 30 s of zeros
    Mel mel;
    mel.n_mels = filters.n_mel;
    mel.n_frames = int(padded / kHopLength);
    const int64_t frames = mel.n_frames;
    mel.data.assign(size_t(mel.n_mels) * size_t(frames), 0.0f);

    // Sample j of the centred signal: the zero-padded audio reflected about both of its ends.
    auto sampleAt = [&](int64_t j) -> float {
        // Reflects about index 0 without repeating it, so j = -3 reads sample 3; the padded end
        // reflects the same way, and any index at or past n reads as silence.
        if (j < 0)
            j = -j;
        if (j >= padded)
            j = 2 * (padded - 1) - j;
        return j < n ? samples[size_t(j)] : 0.0f;
    };
    // Frames starting past the audio (and its reflection) see only zeros.
    const int64_t liveFrames = std::min<int64_t>(frames, (n + kFftSize / 2) / kHopLength + 1);
    const std::vector<float>& basis = dftBasis();
    const int64_t chunks = (liveFrames + kChunkFrames - 1) / kChunkFrames;

    // Grain 1 hands out whole chunks; chunks write disjoint column ranges of mel.data, so workers
    // never write the same value.
    pool.parallelFor(chunks, 1, [&](int64_t c0, int64_t c1) {
        // Kept per thread: fresh pages for every call would cost more than the transform.
        thread_local std::vector<float> frameBuf(size_t(kChunkFrames) * kFftSize);
        thread_local std::vector<float> spectrum(size_t(kChunkFrames) * 2 * kFftBins);
        thread_local std::vector<float> power(size_t(kChunkFrames) * kFftBins);
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t f0 = c * kChunkFrames;
            const int count = int(std::min<int64_t>(kChunkFrames, liveFrames - f0));
            for (int i = 0; i < count; ++i) {
                const int64_t start = (f0 + i) * kHopLength - kFftSize / 2;
                float* row = frameBuf.data() + size_t(i) * kFftSize;
                if (start >= 0 && start + kFftSize <= n) {
                    std::copy_n(samples.data() + start, kFftSize, row);
                } else {
                    for (int k = 0; k < kFftSize; ++k)
                        row[k] = sampleAt(start + k);
                }
            }
            // Frames (count by 400) times the basis (400 by 402) in plain layout: each spectrum
            // row holds 201 real parts, then 201 imaginary parts.
            kernels::gemm(count, 2 * kFftBins, kFftSize, 1.0f, frameBuf.data(), kFftSize, basis.data(),
                          2 * kFftBins, kernels::GemmB::F32Plain, spectrum.data(), 2 * kFftBins, false);
            for (int i = 0; i < count; ++i) {
                const float* s = spectrum.data() + size_t(i) * 2 * kFftBins;
                float* p = power.data() + size_t(i) * kFftBins;
                for (int k = 0; k < kFftBins; ++k)
                    p[k] = s[k] * s[k] + s[kFftBins + k] * s[kFftBins + k];
            }
            // Filters (n_mels rows of 201) times power read as rows, B(k, j) = bin k of frame j,
            // so C is n_mels by count; ldc = frames with the offset f0 lands frame j in column f0
            // + j of every mel row.
            kernels::gemm(mel.n_mels, count, kFftBins, 1.0f, filters.data.data(), filters.n_fft, power.data(),
                          kFftBins, kernels::GemmB::F32Rows, mel.data.data() + f0, int(frames), false);
        }
    });

    // log10 with the floor; all-zero frames end at the floor without a call to log10.
    const float floorLog = -10.0f;
    std::vector<float> partialMax(size_t(pool.size()), floorLog);
    pool.run([&](int index, int size) {
        const int64_t r0 = int64_t(mel.n_mels) * index / size, r1 = int64_t(mel.n_mels) * (index + 1) / size;
        float localMax = floorLog;
        for (int64_t r = r0; r < r1; ++r) {
            float* row = mel.data.data() + r * frames;
            for (int64_t f = 0; f < liveFrames; ++f) {
                // Clamping at 1e-10 bounds the log at -10, the same value the unlit frames receive
                // below.
                row[f] = std::log10(std::max(row[f], 1e-10f));
                localMax = std::max(localMax, row[f]);
            }
            std::fill(row + liveFrames, row + frames, floorLog);
        }
        partialMax[size_t(index)] = localMax;
    });
    // e.g. a largest value of 1.5 gives low = -6.5, and a floor value of -10 then ends as (-6.5 +
    // 4) / 4 = -0.625.
    const float low = *std::max_element(partialMax.begin(), partialMax.end()) - 8.0f;
    pool.parallelFor(int64_t(mel.data.size()), 4096, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i)
            mel.data[size_t(i)] = (std::max(mel.data[size_t(i)], low) + 4.0f) / 4.0f;
    });
    return mel;
}

} // namespace whisper
