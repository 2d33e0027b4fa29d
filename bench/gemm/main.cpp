// quillo-bench-gemm: the engine's dense products, one thread, on the shapes the encoder runs,
// against OpenBLAS's cblas_sgemm as the engine calls it (f16 weights widened to f32 first, as the
// engine does before sgemm).
//
//   quillo-bench-gemm [--rounds 7] [--seconds 0.05]
//
// Every method of a shape is timed in the same rounds, one after the other, and each keeps its
// best round, so that the ratios share the machine's conditions; times are the thread's CPU time.
// Prints a table: GFLOP/s of our kernel, of OpenBLAS with the widening, of OpenBLAS alone on
// weights already in f32, and the ratio of the first two. Which OpenBLAS kernels run depends on
// OPENBLAS_CORETYPE.

#include "whisper/KernelDispatch.h"
#include "whisper/KernelTable.h"
#include "whisper/Kernels.h"

#include <cblas.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace whisper;
using kernels::GemmB;

namespace {

struct Shape
{
    const char* name;
    int M, N, K;
    GemmB layout;
    int lda, ldb; // 0: packed (K, or N for plain B)
    float alpha;
};

const Shape kShapes[] = {
    {"base q/k/v/out  f16", 750, 512, 512, GemmB::F16Rows, 0, 0, 1.0f},
    {"base fc1        f16", 750, 2048, 512, GemmB::F16Rows, 0, 0, 1.0f},
    {"base fc2        f16", 750, 512, 2048, GemmB::F16Rows, 0, 0, 1.0f},
    {"tiny q/k/v/out  f16", 750, 384, 384, GemmB::F16Rows, 0, 0, 1.0f},
    {"small q/k/v/out f16", 750, 768, 768, GemmB::F16Rows, 0, 0, 1.0f},
    {"small fc1       f16", 750, 3072, 768, GemmB::F16Rows, 0, 0, 1.0f},
    {"small fc2       f16", 750, 768, 3072, GemmB::F16Rows, 0, 0, 1.0f},
    {"base fc1 band   f16", 128, 2048, 512, GemmB::F16Rows, 0, 0, 1.0f},
    {"base q/k/v/out  f32", 750, 512, 512, GemmB::F32Rows, 0, 0, 1.0f},
    {"base fc1        f32", 750, 2048, 512, GemmB::F32Rows, 0, 0, 1.0f},
    {"base fc2        f32", 750, 512, 2048, GemmB::F32Rows, 0, 0, 1.0f},
    {"attn scores base NT", 128, 1500, 64, GemmB::F32Rows, 512, 512, 0.125f},
    {"attn scores small  ", 128, 1500, 64, GemmB::F32Rows, 768, 768, 0.125f},
    {"attn output base NN", 128, 64, 1500, GemmB::F32Plain, 1500, 512, 1.0f},
    {"attn output small  ", 128, 64, 1500, GemmB::F32Plain, 1500, 768, 1.0f},
    {"conv1 base     f32", 3000, 512, 240, GemmB::F32Rows, 0, 0, 1.0f},
    {"conv2 base     f32", 1500, 512, 1536, GemmB::F32Rows, 0, 0, 1.0f},
};

// The calling thread's CPU time: on a shared machine, time spent waiting for the core is left out.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double bestSeconds(const std::function<void()>& run, double budget, int& reps)
{
    if (reps == 0) {
        // Enough repetitions for one round to take about `budget` seconds.
        const double t0 = threadSeconds();
        run();
        reps = std::max(1, int(budget / std::max(threadSeconds() - t0, 1e-7)));
    }
    const double t0 = threadSeconds();
    for (int r = 0; r < reps; ++r)
        run();
    return (threadSeconds() - t0) / reps;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    double budget = 0.05;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            budget = std::atof(argv[i + 1]);
    }
    openblas_set_num_threads(1);
    const kernels::KernelTable& table = kernels::activeKernels();
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    std::printf("kernels: %s (own gemm: %s); OpenBLAS core: %s (OPENBLAS_CORETYPE=%s); one thread\n",
                table.name, table.gemm ? "yes" : "no, OpenBLAS", openblas_get_corename(),
                coretype ? coretype : "unset");
    std::printf("%-20s %5s %5s %5s  %8s %8s %8s  %6s\n", "shape", "M", "N", "K", "ours", "blas", "blas-f32",
                "ours/blas");

    kernels::FlushDenormals flush;
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const Shape& s : kShapes) {
        const bool plain = s.layout == GemmB::F32Plain;
        const int lda = s.lda ? s.lda : s.K;
        const int ldb = s.ldb ? s.ldb : (plain ? s.N : s.K);
        const size_t bCount = size_t(plain ? s.K : s.N) * size_t(ldb);
        std::vector<float> a(size_t(s.M) * size_t(lda)), b(bCount), c(size_t(s.M) * size_t(s.N));
        for (float& v : a)
            v = normal(rng);
        for (float& v : b)
            v = 0.05f * normal(rng);
        std::vector<uint16_t> half(bCount);
        for (size_t n = 0; n < bCount; ++n)
            half[n] = kernels::floatToFp16(b[n]);
        const void* bArg = s.layout == GemmB::F16Rows ? static_cast<const void*>(half.data()) : b.data();

        auto ours = [&] {
            kernels::gemm(s.M, s.N, s.K, s.alpha, a.data(), lda, bArg, ldb, s.layout, c.data(), s.N, false);
        };
        auto blas = [&] {
            kernels::blasGemm(s.M, s.N, s.K, s.alpha, a.data(), lda, bArg, ldb, s.layout, c.data(), s.N,
                              false);
        };
        auto blasF32 = [&] {
            kernels::blasGemm(s.M, s.N, s.K, s.alpha, a.data(), lda, b.data(), ldb,
                              s.layout == GemmB::F16Rows ? GemmB::F32Rows : s.layout, c.data(), s.N, false);
        };
        const std::function<void()> methods[] = {ours, blas, blasF32};
        double best[3] = {1e30, 1e30, 1e30};
        int reps[3] = {0, 0, 0};
        for (int r = 0; r < rounds; ++r)
            for (int m = 0; m < 3; ++m)
                best[m] = std::min(best[m], bestSeconds(methods[m], budget, reps[m]));
        const double flops = 2.0 * s.M * s.N * s.K;
        std::printf("%-20s %5d %5d %5d  %8.1f %8.1f %8s  %6.2f\n", s.name, s.M, s.N, s.K,
                    flops / best[0] * 1e-9, flops / best[1] * 1e-9,
                    s.layout == GemmB::F16Rows ? std::to_string(int(flops / best[2] * 1e-9 + 0.5)).c_str()
                                               : "-",
                    best[1] / best[0]);
        std::fflush(stdout);
    }
    return 0;
}
