#pragma once

#include "whisper/Kernels.h"
#include "whisper/Model.h"

#include <cstddef>
#include <cstdint>

namespace whisper::kernels {

// One instruction set's implementation of the functions declared in Kernels.h, which describes
// what each computes. Every table agrees with the portable one within float rounding; the
// integer products agree exactly up to the order of the float additions of block results.
struct KernelTable
{
    const char* name = nullptr;
    void (*toFloat)(TensorType type, const uint8_t* src, float* dst, int64_t n) = nullptr;
    void (*toHalf)(const float* src, uint16_t* dst, int64_t n) = nullptr;
    void (*gemv)(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0,
                 int r1) = nullptr;
    float (*dot)(const float* a, const float* b, int n) = nullptr;
    void (*axpy)(float a, const float* x, float* y, int n) = nullptr;
    void (*add)(float* y, const float* x, int n) = nullptr;
    void (*scale)(float* y, float a, int n) = nullptr;
    void (*layerNorm)(const float* x, const float* weight, const float* bias, float* y, int n) = nullptr;
    void (*gelu)(float* x, size_t n) = nullptr;
    float (*softmaxUnnormalised)(float* x, int n) = nullptr;
    float (*maxOf)(const float* x, size_t n) = nullptr;
    float (*sumExpBelow)(const float* x, size_t n, float max) = nullptr;
    void (*quantiseRow)(const float* x, int k, int8_t* q, float* d) = nullptr;
    void (*gemmQ8)(const uint8_t* w, size_t rowBytes, int k, int r0, int r1, const int8_t* xq,
                   const float* xd, int m, float* y, size_t strideM, size_t strideN,
                   bool accumulate) = nullptr;
    // Dense f32 products (Kernels.h); null where OpenBLAS does them better.
    void (*gemm)(int M, int N, int K, float alpha, const float* A, int lda, const void* B, int ldb,
                 GemmB layout, float* C, int ldc, bool accumulate) = nullptr;
    // softmaxUnnormalised of `n` values followed by quantiseRow of them padded with zeros to
    // `padded` (a multiple of 32), without storing the exponentials; null where the two run apart.
    float (*expQuantiseRow)(const float* x, int n, int padded, int8_t* q, float* d) = nullptr;
    // Whether gemmQ8 beats f32 products of the widened weights (OpenBLAS) for many activation rows
    // at once. Where each byte product takes several instructions (AVX2, the portable path) it
    // does not: the engine then widens q8_0 matrices for its batched products and keeps gemmQ8
    // for decoding steps, where the weights' size in memory is what counts.
    bool batchedQ8 = false;
    // The encoder's attention on packed bytes (Kernels.h); null where it takes gemmQ8.
    void (*packKeys)(const float* k, size_t ld, int n, int d, uint8_t* out) = nullptr;
    void (*packValues)(const float* v, size_t ld, int n, int d, uint8_t* out) = nullptr;
    void (*attentionScores)(const float* q, size_t ldq, int rows, float scale, const uint8_t* keys, int n,
                            int d, float* scores, size_t lds) = nullptr;
    float (*expToBytes)(const float* x, int n, int padded, uint8_t* p, float* scales) = nullptr;
    void (*attentionValues)(const uint8_t* p, size_t ldp, const float* scales, int rows,
                            const uint8_t* values, int n, int d, float* out, size_t ldo) = nullptr;
};

// The tables built for this architecture; each returns nullptr where it is not built.
const KernelTable* portableKernels();
const KernelTable* avx2Kernels();
const KernelTable* avx512Kernels();
const KernelTable* avx512VnniKernels();
const KernelTable* neonKernels();
const KernelTable* neonDotKernels();

} // namespace whisper::kernels
