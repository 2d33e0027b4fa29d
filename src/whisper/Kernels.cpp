/*
 * Public entry points of the numeric kernels. Most forward to the table that activeKernels()
 * chose. Some work is done here in baseline code: half-precision conversion, the OpenBLAS product,
 * the exp-then-quantise fallback, 34-byte block packing, the sizes of packed attention buffers,
 * and the denormal-flush guard. Optional table entries are handled in two ways. gemm and
 * expQuantiseRow fall back here when null. The attention functions forward unchecked, and
 * ownGemm(), attentionBytes() and batchedQ8() let callers see which entries a table has before
 * taking a route.
 */
#include "whisper/Kernels.h"

#include "whisper/KernelDispatch.h"
#include "whisper/KernelTable.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Built for the architecture's baseline: everything here runs on any processor, and the work
// goes to the table that activeKernels() chose.
namespace whisper::kernels {

// Saves this thread's floating-point control register and sets flush-to-zero; the destructor
// restores it, so the mode lasts exactly as long as the object.
FlushDenormals::FlushDenormals()
{
#if defined(__x86_64__)
    m_saved = __builtin_ia32_stmxcsr();
    __builtin_ia32_ldmxcsr(m_saved | 0x8040u); // FTZ and DAZ
#elif defined(__aarch64__)
    m_saved = __builtin_aarch64_get_fpcr();
    __builtin_aarch64_set_fpcr(m_saved | (1u << 24)); // FZ
#else
    // On other architectures neither the constructor nor the destructor changes anything.
    m_saved = 0;
#endif
}

FlushDenormals::~FlushDenormals()
{
#if defined(__x86_64__)
    __builtin_ia32_ldmxcsr(m_saved);
#elif defined(__aarch64__)
    __builtin_aarch64_set_fpcr(m_saved);
#endif
}

float fp16ToFloat(uint16_t h)
{
    // The sign moves from bit 15 to bit 31.
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    const uint32_t mantissa = h & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa * 2^-24, exact in float.
        const float magnitude = float(mantissa) * 5.9604644775390625e-8f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    // The exponent is rebiased from 15 to 127 (+112) and the 10 mantissa bits move up 13: 0x3c00
    // gives exponent 127, mantissa 0, which is 1.0f.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint16_t floatToFp16(float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // infinity, or NaN kept quiet with its upper payload
        return uint16_t(sign | 0x7c00u |
                        (magnitude > 0x7f800000u ? 0x200u | ((magnitude >> 13) & 0x3ffu) : 0u));
    if (magnitude >= 0x477ff000u) // 65520 and above round to infinity
        return uint16_t(sign | 0x7c00u);
    uint32_t half;
    uint32_t rest, halfway;
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a subnormal in units of 2^-24 (or zero).
        const uint32_t exponent = magnitude >> 23;
        // A float of exponent e equals its 24-bit significand times 2^(e-150), which is
        // significand >> (126 - e) units of 2^-24: 2^-24 itself (e = 103) shifts by 23 to give 1.
        const uint32_t shift = 126 - exponent;
        // Float subnormals, and values below 2^-25, round to a signed zero; exactly 2^-25 (shift
        // 24) ties to even and also gives zero.
        if (exponent == 0 || shift > 24)
            return sign;
        const uint32_t full = (magnitude & 0x7fffffu) | 0x800000u;
        half = full >> shift;
        rest = full & ((1u << shift) - 1);
        halfway = 1u << (shift - 1);
    } else {
        // Rebiases by -112 and keeps the top 10 mantissa bits; the 13 dropped bits decide the
        // rounding.
        half = ((magnitude >> 23) - 112) << 10 | ((magnitude >> 13) & 0x3ffu);
        rest = magnitude & 0x1fffu;
        halfway = 0x1000u;
    }
    // Round to nearest, ties to even; a carry runs into the exponent as it should.
    if (rest > halfway || (rest == halfway && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

void toFloat(TensorType type, const uint8_t* src, float* dst, int64_t n)
{
    activeKernels().toFloat(type, src, dst, n);
}

void toHalf(const float* src, uint16_t* dst, int64_t n)
{
    activeKernels().toHalf(src, dst, n);
}

void gemv(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0, int r1)
{
    activeKernels().gemv(type, w, rowBytes, k, x, y, r0, r1);
}

void gemm(int M, int N, int K, float alpha, const float* A, int lda, const void* B, int ldb, GemmB layout,
          float* C, int ldc, bool accumulate)
{
    // A table without its own gemm leaves dense products to OpenBLAS.
    if (const auto product = activeKernels().gemm)
        product(M, N, K, alpha, A, lda, B, ldb, layout, C, ldc, accumulate);
    else
        blasGemm(M, N, K, alpha, A, lda, B, ldb, layout, C, ldc, accumulate);
}

float expQuantiseRow(const float* x, int n, int padded, int8_t* q, float* d)
{
    const KernelTable& k = activeKernels();
    if (k.expQuantiseRow)
        return k.expQuantiseRow(x, n, padded, q, d);
    // Thread-local scratch reused between calls; x is copied so it stays unchanged, and the
    // padding is zeros.
    thread_local std::vector<float> row;
    row.assign(x, x + std::max(n, 0));
    row.resize(size_t(std::max(padded, 0)), 0.0f);
    // With n <= 0 the sum is 0 and a row of zeros is quantised.
    const float sum = n > 0 ? k.softmaxUnnormalised(row.data(), n) : 0.0f;
    k.quantiseRow(row.data(), padded, q, d);
    return sum;
}

bool ownGemm()
{
    return activeKernels().gemm != nullptr;
}

void blasGemm(int M, int N, int K, float alpha, const float* A, int lda, const void* B, int ldb, GemmB layout,
              float* C, int ldc, bool accumulate)
{
    // An empty output is a no-op.
    if (M <= 0 || N <= 0)
        return;
    // accumulate adds to C through beta 1; otherwise C is overwritten.
    const float beta = accumulate ? 1.0f : 0.0f;
    // Plain f32 B is K x N row-major; every other layout holds N rows of K values and is
    // multiplied transposed.
    if (layout == GemmB::F32Plain) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, M, N, K, alpha, A, lda,
                    static_cast<const float*>(B), ldb, beta, C, ldc);
        return;
    }
    const float* rows = static_cast<const float*>(B);
    int rowStride = ldb;
    // Half rows are widened into a contiguous N x K float buffer; max(K, 1) keeps the allocation
    // and the BLAS leading dimension at least 1 when K is 0.
    if (layout == GemmB::F16Rows) {
        // Widened into a buffer of this thread's that only ever grows.
        static thread_local std::unique_ptr<float[]> wide;
        static thread_local size_t capacity = 0;
        const size_t need = size_t(N) * size_t(std::max(K, 1));
        if (need > capacity) {
            wide = std::make_unique<float[]>(need);
            capacity = need;
        }
        const auto* half = static_cast<const uint8_t*>(B);
        for (int j = 0; j < N; ++j)
            toFloat(TensorType::F16, half + 2 * size_t(j) * size_t(ldb), wide.get() + size_t(j) * size_t(K),
                    K);
        rows = wide.get();
        rowStride = std::max(K, 1);
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, M, N, K, alpha, A, lda, rows, rowStride, beta, C,
                ldc);
}

float dot(const float* a, const float* b, int n)
{
    return activeKernels().dot(a, b, n);
}

void axpy(float a, const float* x, float* y, int n)
{
    activeKernels().axpy(a, x, y, n);
}

void add(float* y, const float* x, int n)
{
    activeKernels().add(y, x, n);
}

void layerNorm(const float* x, const float* weight, const float* bias, float* y, int n)
{
    activeKernels().layerNorm(x, weight, bias, y, n);
}

void gelu(float* x, size_t n)
{
    activeKernels().gelu(x, n);
}

float geluScalar(float x)
{
    // The exact erf form of GELU; the constant is 1/sqrt(2).
    return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f));
}

float softmaxUnnormalised(float* x, int n)
{
    return activeKernels().softmaxUnnormalised(x, n);
}

void softmax(float* x, int n)
{
    if (n <= 0)
        return;
    const KernelTable& k = activeKernels();
    // Normalises with one reciprocal multiply of the sum that softmaxUnnormalised returns.
    k.scale(x, 1.0f / k.softmaxUnnormalised(x, n), n);
}

float maxOf(const float* x, size_t n)
{
    return activeKernels().maxOf(x, n);
}

float sumExpBelow(const float* x, size_t n, float max)
{
    return activeKernels().sumExpBelow(x, n, max);
}

void quantiseRow(const float* x, int k, int8_t* q, float* d)
{
    activeKernels().quantiseRow(x, k, q, d);
}

void quantiseToBlocks(const float* x, int k, uint8_t* blocks)
{
    // Works in pieces of 256 so that the quantised values and scales fit on the stack.
    constexpr int kPiece = 256;
    int8_t q[kPiece];
    float d[kPiece / 32];
    for (int i0 = 0; i0 < k; i0 += kPiece) {
        const int n = std::min(kPiece, k - i0);
        activeKernels().quantiseRow(x + i0, n, q, d);
        // Each block is 34 bytes: the scale as half, then 32 int8 values. Only whole blocks are
        // written, so k = 320 gives 8 + 2 = 10 blocks (340 bytes), while a remainder below 32
        // writes none.
        for (int b = 0; b < n / 32; ++b, blocks += 34) {
            const uint16_t scale = floatToFp16(d[b]);
            std::memcpy(blocks, &scale, 2);
            std::memcpy(blocks + 2, q + 32 * b, 32);
        }
    }
}

void gemmQ8(const uint8_t* w, size_t rowBytes, int k, int r0, int r1, const int8_t* xq, const float* xd,
            int m, float* y, size_t strideM, size_t strideN, bool accumulate)
{
    activeKernels().gemmQ8(w, rowBytes, k, r0, r1, xq, xd, m, y, strideM, strideN, accumulate);
}

// Keys: per group of 16 keys, d / 4 vectors of 64 bytes whose lane c holds four consecutive bytes
// of key c, then the 16 keys' scales and -128 times each key's byte sum (the queries go in as
// q + 128). Values: per group of 16 features and block of 32 positions, eight such vectors (lane
// c: feature c at four consecutive positions), then the 16 features' scales for the block.
size_t packedKeysBytes(int n, int d)
{
    // Per group of 16 keys: d / 4 vectors, plus one vector of 16 float scales and one of 16 sums.
    // n = 20, d = 64 gives 2 * 18 * 64 = 2304 bytes.
    return size_t((n + 15) / 16) * size_t(d / 4 + 2) * 64;
}

size_t packedValuesBytes(int n, int d)
{
    // Nine vectors per group and block: eight of bytes and one of 16 float scales. n = 40, d = 64
    // gives 4 * 2 * 9 * 64 = 4608 bytes.
    return size_t(d / 16) * size_t((n + 31) / 32) * 9 * 64;
}

// The packed-attention entry points forward without a null check, so callers are expected to ask
// this first.
bool attentionBytes()
{
    return activeKernels().attentionScores != nullptr;
}

void packKeys(const float* k, size_t ld, int n, int d, uint8_t* out)
{
    activeKernels().packKeys(k, ld, n, d, out);
}

void packValues(const float* v, size_t ld, int n, int d, uint8_t* out)
{
    activeKernels().packValues(v, ld, n, d, out);
}

void attentionScores(const float* q, size_t ldq, int rows, float scale, const uint8_t* keys, int n, int d,
                     float* scores, size_t lds)
{
    activeKernels().attentionScores(q, ldq, rows, scale, keys, n, d, scores, lds);
}

float expToBytes(const float* x, int n, int padded, uint8_t* p, float* scales)
{
    return activeKernels().expToBytes(x, n, padded, p, scales);
}

void attentionValues(const uint8_t* p, size_t ldp, const float* scales, int rows, const uint8_t* values,
                     int n, int d, float* out, size_t ldo)
{
    activeKernels().attentionValues(p, ldp, scales, rows, values, n, d, out, ldo);
}

bool batchedQ8()
{
    return activeKernels().batchedQ8;
}

} // namespace whisper::kernels
