#include "whisper/Kernels.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace whisper::kernels {

namespace {

constexpr int kBlock = 32;

inline float hsum(__m256 v)
{
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
    lo = _mm_add_ss(lo, _mm_movehdup_ps(lo));
    return _mm_cvtss_f32(lo);
}

inline uint16_t loadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t loadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Decoding streams every weight once per token, and one core alone keeps too few cache misses in
// flight to use the memory's bandwidth: asking for the rows a few groups ahead roughly doubles
// the throughput of the GEMV kernels. Prefetches never fault, so running past the end is harmless;
// the address is formed as an integer so no pointer leaves its array.
constexpr size_t kPrefetchRows = 8;

inline void prefetch(const uint8_t* base, size_t offset)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(base) + offset), _MM_HINT_T0);
}

inline __m256 loadF16x8(const uint8_t* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// exp(x) for 8 lanes: 2^n * p(r) with r = x - n ln 2 in [-ln2/2, ln2/2]; relative error ~2 ulp.
inline __m256 exp8(__m256 x)
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

// erf for 8 lanes (Abramowitz & Stegun 7.1.26).
inline __m256 erf8(__m256 x)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 sign = _mm256_and_ps(x, signMask);
    const __m256 a = _mm256_andnot_ps(signMask, x);
    const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f),
                                   _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), a, _mm256_set1_ps(1.0f)));
    __m256 y = _mm256_set1_ps(1.061405429f);
    y = _mm256_fmadd_ps(y, t, _mm256_set1_ps(-1.453152027f));
    y = _mm256_fmadd_ps(y, t, _mm256_set1_ps(1.421413741f));
    y = _mm256_fmadd_ps(y, t, _mm256_set1_ps(-0.284496736f));
    y = _mm256_fmadd_ps(y, t, _mm256_set1_ps(0.254829592f));
    y = _mm256_mul_ps(y, t);
    const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
    const __m256 r = _mm256_fnmadd_ps(y, e, _mm256_set1_ps(1.0f));
    return _mm256_or_ps(r, sign);
}

// The 32 values of a quantised block as signed bytes, with the block's scale and offset: value i
// is q[i] * d + m. q8_0 stores the bytes; q5_0 and q5_1 store low nibbles (values 0..15 in the
// low nibbles of 16 bytes, 16..31 in the high ones) and the fifth bits in a 32-bit word, q5_0
// centred on 16.
struct QuantBlock
{
    __m256i q;
    float d;
    float m;
};

inline QuantBlock loadBlock(TensorType type, const uint8_t* b)
{
    if (type == TensorType::Q8_0)
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2)), fp16ToFloat(loadU16(b)), 0.0f};
    const bool hasMin = type == TensorType::Q5_1;
    const uint8_t* p = b + (hasMin ? 4 : 2);
    const uint32_t qh = loadU32(p);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m256i low4 = _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), nibble), _mm_and_si128(packed, nibble));
    // Byte i takes byte i / 8 of qh, keeps its bit i % 8 and turns it into 0x10.
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(qh)),
        _mm256_set_epi64x(0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0x0000000000000000));
    const __m256i bits = _mm256_set1_epi64x(int64_t(0x8040201008040201));
    const __m256i fifth = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits), _mm256_set1_epi8(0x10));
    __m256i q = _mm256_or_si256(low4, fifth);
    if (!hasMin)
        q = _mm256_sub_epi8(q, _mm256_set1_epi8(16));
    return {q, fp16ToFloat(loadU16(b)), hasMin ? fp16ToFloat(loadU16(b + 2)) : 0.0f};
}

inline void widenBytes(__m256i q, __m256 out[4])
{
    const __m128i lo = _mm256_castsi256_si128(q);
    const __m128i hi = _mm256_extracti128_si256(q, 1);
    out[0] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
    out[1] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)));
    out[2] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
    out[3] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)));
}

void dequantBlock(TensorType type, const uint8_t* b, float* out)
{
    const QuantBlock block = loadBlock(type, b);
    __m256 v[4];
    widenBytes(block.q, v);
    const __m256 d = _mm256_set1_ps(block.d), m = _mm256_set1_ps(block.m);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_ps(out + 8 * j, _mm256_fmadd_ps(v[j], d, m));
}

size_t blockBytes(TensorType type)
{
    return type == TensorType::Q8_0 ? 34 : type == TensorType::Q5_0 ? 22 : 24;
}

float dotF16(const uint8_t* w, const float* x, int k)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= k; i += 16) {
        acc0 = _mm256_fmadd_ps(loadF16x8(w + 2 * i), _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(loadF16x8(w + 2 * i + 16), _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = hsum(_mm256_add_ps(acc0, acc1));
    for (; i < k; ++i)
        sum += fp16ToFloat(loadU16(w + 2 * i)) * x[i];
    return sum;
}

// Four rows at once so each load of x serves four FMAs.
void dotF16x4(const uint8_t* w, size_t rowBytes, const float* x, int k, float* y)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps();
    const uint8_t* w0 = w;
    const uint8_t* w1 = w + rowBytes;
    const uint8_t* w2 = w + 2 * rowBytes;
    const uint8_t* w3 = w + 3 * rowBytes;
    const size_t ahead = kPrefetchRows * rowBytes;
    int i = 0;
    for (; i + 8 <= k; i += 8) {
        if ((i & 31) == 0) {
            prefetch(w0, ahead + 2 * size_t(i));
            prefetch(w1, ahead + 2 * size_t(i));
            prefetch(w2, ahead + 2 * size_t(i));
            prefetch(w3, ahead + 2 * size_t(i));
        }
        const __m256 xv = _mm256_loadu_ps(x + i);
        a0 = _mm256_fmadd_ps(loadF16x8(w0 + 2 * i), xv, a0);
        a1 = _mm256_fmadd_ps(loadF16x8(w1 + 2 * i), xv, a1);
        a2 = _mm256_fmadd_ps(loadF16x8(w2 + 2 * i), xv, a2);
        a3 = _mm256_fmadd_ps(loadF16x8(w3 + 2 * i), xv, a3);
    }
    float s[4] = {hsum(a0), hsum(a1), hsum(a2), hsum(a3)};
    for (; i < k; ++i) {
        s[0] += fp16ToFloat(loadU16(w0 + 2 * i)) * x[i];
        s[1] += fp16ToFloat(loadU16(w1 + 2 * i)) * x[i];
        s[2] += fp16ToFloat(loadU16(w2 + 2 * i)) * x[i];
        s[3] += fp16ToFloat(loadU16(w3 + 2 * i)) * x[i];
    }
    std::memcpy(y, s, sizeof s);
}

float dotF32Unaligned(const uint8_t* w, const float* x, int k)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= k; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(w + 4 * i)),
                               _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(w + 4 * i + 32)),
                               _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = hsum(_mm256_add_ps(acc0, acc1));
    for (; i < k; ++i) {
        float v;
        std::memcpy(&v, w + 4 * i, 4);
        sum += v * x[i];
    }
    return sum;
}

// Sum over blocks of d * (q . x) + m * sum(x).
float dotQuantBlocks(TensorType type, const uint8_t* w, const float* x, int k)
{
    const size_t bb = blockBytes(type);
    __m256 acc = _mm256_setzero_ps(), accMin = _mm256_setzero_ps();
    for (int i = 0; i < k; i += kBlock, w += bb) {
        const QuantBlock block = loadBlock(type, w);
        __m256 v[4];
        widenBytes(block.q, v);
        const __m256 x0 = _mm256_loadu_ps(x + i), x1 = _mm256_loadu_ps(x + i + 8), x2 = _mm256_loadu_ps(x + i + 16),
                     x3 = _mm256_loadu_ps(x + i + 24);
        __m256 dotq = _mm256_mul_ps(v[0], x0);
        dotq = _mm256_fmadd_ps(v[1], x1, dotq);
        dotq = _mm256_fmadd_ps(v[2], x2, dotq);
        dotq = _mm256_fmadd_ps(v[3], x3, dotq);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(block.d), dotq, acc);
        if (block.m != 0.0f) {
            const __m256 sumx = _mm256_add_ps(_mm256_add_ps(x0, x1), _mm256_add_ps(x2, x3));
            accMin = _mm256_fmadd_ps(_mm256_set1_ps(block.m), sumx, accMin);
        }
    }
    return hsum(_mm256_add_ps(acc, accMin));
}

} // namespace

FlushDenormals::FlushDenormals()
    : m_saved(_mm_getcsr())
{
    _mm_setcsr(m_saved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
}

FlushDenormals::~FlushDenormals()
{
    _mm_setcsr(m_saved);
}

float fp16ToFloat(uint16_t h)
{
    return _cvtsh_ss(h);
}

uint16_t floatToFp16(float f)
{
    return _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT);
}

void toFloat(TensorType type, const uint8_t* src, float* dst, int64_t n)
{
    switch (type) {
    case TensorType::F32:
        std::memcpy(dst, src, size_t(n) * sizeof(float));
        return;
    case TensorType::F16: {
        int64_t i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps(dst + i, loadF16x8(src + 2 * i));
        for (; i < n; ++i)
            dst[i] = fp16ToFloat(loadU16(src + 2 * i));
        return;
    }
    case TensorType::Q8_0:
    case TensorType::Q5_0:
    case TensorType::Q5_1: {
        const size_t bb = blockBytes(type);
        for (int64_t i = 0; i < n; i += kBlock, src += bb)
            dequantBlock(type, src, dst + i);
        return;
    }
    }
}

void toHalf(const float* src, uint16_t* dst, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        dst[i] = floatToFp16(src[i]);
}

void gemv(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0,
          int r1)
{
    const uint8_t* row = w + size_t(r0) * rowBytes;
    const size_t ahead = kPrefetchRows * rowBytes;
    auto prefetchRow = [&](const uint8_t* current) {
        for (size_t b = 0; b < rowBytes; b += 64)
            prefetch(current, ahead + b);
    };
    int r = r0;
    switch (type) {
    case TensorType::F16:
        for (; r + 4 <= r1; r += 4, row += 4 * rowBytes)
            dotF16x4(row, rowBytes, x, k, y + (r - r0));
        for (; r < r1; ++r, row += rowBytes)
            y[r - r0] = dotF16(row, x, k);
        return;
    case TensorType::F32:
        for (; r < r1; ++r, row += rowBytes) {
            prefetchRow(row);
            y[r - r0] = dotF32Unaligned(row, x, k);
        }
        return;
    case TensorType::Q8_0:
    case TensorType::Q5_0:
    case TensorType::Q5_1:
        for (; r < r1; ++r, row += rowBytes) {
            prefetchRow(row);
            y[r - r0] = dotQuantBlocks(type, row, x, k);
        }
        return;
    }
}

float dot(const float* a, const float* b, int n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
    }
    float sum = hsum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void axpy(float a, const float* x, float* y, int n)
{
    const __m256 av = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(av, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

void add(float* y, const float* x, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        y[i] += x[i];
}

void layerNorm(const float* x, const float* weight, const float* bias, float* y, int n)
{
    // Two passes (mean, then variance of the deviations) keep precision for large activations.
    float mean = 0.0f;
    {
        __m256 acc = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= n; i += 8)
            acc = _mm256_add_ps(acc, _mm256_loadu_ps(x + i));
        float s = hsum(acc);
        for (; i < n; ++i)
            s += x[i];
        mean = s / float(n);
    }
    float var = 0.0f;
    {
        const __m256 m = _mm256_set1_ps(mean);
        __m256 acc = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), m);
            acc = _mm256_fmadd_ps(d, d, acc);
        }
        float s = hsum(acc);
        for (; i < n; ++i)
            s += (x[i] - mean) * (x[i] - mean);
        var = s / float(n);
    }
    const float inv = 1.0f / std::sqrt(var + 1e-5f);
    const __m256 m = _mm256_set1_ps(mean), iv = _mm256_set1_ps(inv);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), m), iv);
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(v, _mm256_loadu_ps(weight + i), _mm256_loadu_ps(bias + i)));
    }
    for (; i < n; ++i)
        y[i] = (x[i] - mean) * inv * weight[i] + bias[i];
}

float geluScalar(float x)
{
    return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f));
}

void gelu(float* x, size_t n)
{
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f),
                 invSqrt2 = _mm256_set1_ps(0.70710678118654752f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 e = erf8(_mm256_mul_ps(v, invSqrt2));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(one, e)));
    }
    for (; i < n; ++i)
        x[i] = geluScalar(x[i]);
}

float softmaxUnnormalised(float* x, int n)
{
    if (n <= 0)
        return 0.0f;
    float maxValue = x[0];
    {
        __m256 mv = _mm256_set1_ps(x[0]);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            mv = _mm256_max_ps(mv, _mm256_loadu_ps(x + i));
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, mv);
        for (float v : lanes)
            maxValue = std::max(maxValue, v);
        for (; i < n; ++i)
            maxValue = std::max(maxValue, x[i]);
    }
    const __m256 m = _mm256_set1_ps(maxValue);
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), m));
        _mm256_storeu_ps(x + i, e);
        acc = _mm256_add_ps(acc, e);
    }
    float sum = hsum(acc);
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - maxValue);
        sum += x[i];
    }
    return sum;
}

void softmax(float* x, int n)
{
    if (n <= 0)
        return;
    const float invSum = 1.0f / softmaxUnnormalised(x, n);
    const __m256 inv = _mm256_set1_ps(invSum);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv));
    for (; i < n; ++i)
        x[i] *= invSum;
}

} // namespace whisper::kernels
