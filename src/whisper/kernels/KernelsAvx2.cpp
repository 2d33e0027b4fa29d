// The kernels for processors with AVX2, FMA and F16C (x86-64 since Haswell and Zen). This file
// alone is compiled with those extensions; it shares no inline function with the rest of the
// engine, so nothing built for the baseline can end up running these instructions.

#include "whisper/KernelTable.h"
#include "whisper/Kernels.h"

#include <immintrin.h>
#include <math.h>
#include <string.h>

namespace whisper::kernels {

namespace {

// Values per quantised block, both for the Q8_0, Q5_0 and Q5_1 weights and for the int8
// activations of quantiseRowImpl. The block kernels assume k is a multiple of it.
constexpr int kBlock = 32;

inline float halfToFloat(uint16_t h)
{
    return _cvtsh_ss(h);
}

// Rounds to nearest, ties to even, the same rounding as the vector conversion in toHalfImpl.
inline uint16_t floatToHalf(float f)
{
    return uint16_t(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT));
}

// The upper 128 bits are folded onto the lower, then lanes 2–3 onto 0–1, then lane 1 onto 0. The
// additions form a tree rather than running left to right, so the result can differ from a scalar
// sum in the last bits.
inline float hsum(__m256 v)
{
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
    lo = _mm_add_ss(lo, _mm_movehdup_ps(lo));
    return _mm_cvtss_f32(lo);
}

// memcpy reads at any byte offset without breaking aliasing rules. Block fields sit at offsets
// such as 2, 22 or 34, so these loads are often unaligned.
inline uint16_t loadU16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline uint32_t loadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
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

// Reads 16 unaligned bytes (eight halves) and widens them to eight floats.
inline __m256 loadF16x8(const uint8_t* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// exp(x) for 8 lanes: 2^n * p(r) with r = x - n ln 2 in [-ln2/2, ln2/2]; relative error ~2 ulp.
inline __m256 exp8(__m256 x)
{
    // The clamp keeps n within [-126, 127], so n + 127 below is a valid biased exponent. 88.3 *
    // log2(e) ≈ 127.4 rounds to 127, and -87.3 * log2(e) ≈ -125.9 rounds to -126.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 is subtracted in two parts: a short constant whose product with n stays exact, then a
    // small correction. This lets r keep its low bits.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    // The last step forms 1 + r + r^2 * q, where q is the polynomial built in the steps above.
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // 2^n is built directly as float bits, with n + 127 shifted into the exponent field and a zero
    // mantissa.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

// erf for 8 lanes (Abramowitz & Stegun 7.1.26).
inline __m256 erf8(__m256 x)
{
    // erf is odd, so the approximation runs on |x| and the saved sign bit is ORed back into the
    // result at the end.
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 sign = _mm256_and_ps(x, signMask);
    const __m256 a = _mm256_andnot_ps(signMask, x);
    // t = 1 / (1 + p * a). y is then the degree-5 polynomial in t with no constant term, and the
    // result is 1 - y * e^(-a^2).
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
    // Signed bytes in element order, so byte i is element i of the block; q5_0 values are already
    // centred.
    __m256i q;
    // Block scale, converted from the half at the block's first two bytes.
    float d;
    // Offset added to every value. It is read from bytes 2–3 for q5_1 and is zero for q8_0 and
    // q5_0.
    float m;
};

// Layouts read here: q8_0 is a half scale then 32 bytes (34 in all); q5_0 is a half scale, the
// 32-bit fifth-bit word and 16 nibble bytes (22); q5_1 adds a half offset after the scale (24).
// These sizes match blockBytes.
inline QuantBlock loadBlock(TensorType type, const uint8_t* b)
{
    if (type == TensorType::Q8_0)
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2)), halfToFloat(loadU16(b)), 0.0f};
    const bool hasMin = type == TensorType::Q5_1;
    const uint8_t* p = b + (hasMin ? 4 : 2);
    const uint32_t qh = loadU32(p);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    // The low lane gets the low nibbles (elements 0–15) and the high lane the high nibbles
    // (16–31), so byte i of the vector is element i.
    const __m256i low4 =
        _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), nibble), _mm_and_si128(packed, nibble));
    // Byte i takes byte i / 8 of qh, keeps its bit i % 8 and turns it into 0x10.
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(qh)),
        _mm256_set_epi64x(0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0x0000000000000000));
    // In little-endian order this constant's bytes are 1, 2, 4, …, 128, so byte i is tested
    // against bit i % 8. cmpeq turns a set bit into 0xFF, and the AND keeps only 0x10.
    const __m256i bits = _mm256_set1_epi64x(int64_t(0x8040201008040201));
    const __m256i fifth =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits), _mm256_set1_epi8(0x10));
    __m256i q = _mm256_or_si256(low4, fifth);
    // q5_0 values 0..31 are shifted to -16..15. For example, nibble 3 with the fifth bit clear
    // gives 3 - 16 = -13.
    if (!hasMin)
        q = _mm256_sub_epi8(q, _mm256_set1_epi8(16));
    return {q, halfToFloat(loadU16(b)), hasMin ? halfToFloat(loadU16(b + 2)) : 0.0f};
}

// Sign-extends the 32 bytes to four vectors of eight floats in element order: out[j] holds
// elements 8j..8j+7.
inline void widenBytes(__m256i q, __m256 out[4])
{
    const __m128i lo = _mm256_castsi256_si128(q);
    const __m128i hi = _mm256_extracti128_si256(q, 1);
    out[0] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
    out[1] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)));
    out[2] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
    out[3] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)));
}

// Writes 32 floats, with value i = q[i] * d + m.
void dequantBlock(TensorType type, const uint8_t* b, float* out)
{
    const QuantBlock block = loadBlock(type, b);
    __m256 v[4];
    widenBytes(block.q, v);
    const __m256 d = _mm256_set1_ps(block.d), m = _mm256_set1_ps(block.m);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_ps(out + 8 * j, _mm256_fmadd_ps(v[j], d, m));
}

// Bytes per 32-value block. Any type other than Q8_0 and Q5_0 gets 24, the Q5_1 size.
size_t blockBytes(TensorType type)
{
    return type == TensorType::Q8_0 ? 34 : type == TensorType::Q5_0 ? 22 : 24;
}

// Two eight-lane accumulators cover 16 elements per iteration. The remainder below 16 is handled
// one element at a time, so k < 16 runs fully scalar.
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
        sum += halfToFloat(loadU16(w + 2 * i)) * x[i];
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
    // The prefetch distance is kPrefetchRows whole rows, measured from each of the four rows.
    const size_t ahead = kPrefetchRows * rowBytes;
    int i = 0;
    for (; i + 8 <= k; i += 8) {
        // Once every 32 elements (64 bytes of halves), each row requests the same offset that many
        // rows further on.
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
        s[0] += halfToFloat(loadU16(w0 + 2 * i)) * x[i];
        s[1] += halfToFloat(loadU16(w1 + 2 * i)) * x[i];
        s[2] += halfToFloat(loadU16(w2 + 2 * i)) * x[i];
        s[3] += halfToFloat(loadU16(w3 + 2 * i)) * x[i];
    }
    // The four row results go to y[0..3].
    memcpy(y, s, sizeof s);
}

// Same pattern as dotF16, for float rows whose address need not be 4-byte aligned. The tail reads
// each float through memcpy.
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
        memcpy(&v, w + 4 * i, 4);
        sum += v * x[i];
    }
    return sum;
}

// Sum over blocks of d * (q . x) + m * sum(x).
float dotQuantBlocks(TensorType type, const uint8_t* w, const float* x, int k)
{
    // Assumes k is a multiple of kBlock: each iteration reads one whole block and 32 floats of x.
    const size_t bb = blockBytes(type);
    __m256 acc = _mm256_setzero_ps(), accMin = _mm256_setzero_ps();
    for (int i = 0; i < k; i += kBlock, w += bb) {
        const QuantBlock block = loadBlock(type, w);
        __m256 v[4];
        widenBytes(block.q, v);
        const __m256 x0 = _mm256_loadu_ps(x + i), x1 = _mm256_loadu_ps(x + i + 8),
                     x2 = _mm256_loadu_ps(x + i + 16), x3 = _mm256_loadu_ps(x + i + 24);
        __m256 dotq = _mm256_mul_ps(v[0], x0);
        dotq = _mm256_fmadd_ps(v[1], x1, dotq);
        dotq = _mm256_fmadd_ps(v[2], x2, dotq);
        dotq = _mm256_fmadd_ps(v[3], x3, dotq);
        // The scale multiplies the block's integer-valued dot once, not each element.
        acc = _mm256_fmadd_ps(_mm256_set1_ps(block.d), dotq, acc);
        // Only q5_1 blocks can carry a non-zero offset. Skipping zero offsets spares the sum of x
        // for q8_0 and q5_0.
        if (block.m != 0.0f) {
            const __m256 sumx = _mm256_add_ps(_mm256_add_ps(x0, x1), _mm256_add_ps(x2, x3));
            accMin = _mm256_fmadd_ps(_mm256_set1_ps(block.m), sumx, accMin);
        }
    }
    return hsum(_mm256_add_ps(acc, accMin));
}

// Converts n elements of any tensor type to floats. Quantised types go block by block, so n is
// taken as a multiple of kBlock and each block writes 32 floats.
void toFloatImpl(TensorType type, const uint8_t* src, float* dst, int64_t n)
{
    switch (type) {
    case TensorType::F32:
        memcpy(dst, src, size_t(n) * sizeof(float));
        return;
    case TensorType::F16: {
        int64_t i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps(dst + i, loadF16x8(src + 2 * i));
        for (; i < n; ++i)
            dst[i] = halfToFloat(loadU16(src + 2 * i));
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

// float to half with round-to-nearest, eight at a time, then the rest one by one.
void toHalfImpl(const float* src, uint16_t* dst, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        dst[i] = floatToHalf(src[i]);
}

// Computes rows r0..r1-1 of w times x, each row rowBytes long and k elements wide. Row r is
// written to y[r - r0], so y covers only this range.
void gemvImpl(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0,
              int r1)
{
    const uint8_t* row = w + size_t(r0) * rowBytes;
    const size_t ahead = kPrefetchRows * rowBytes;
    // Requests every 64-byte line of the row kPrefetchRows rows ahead, before the current row's
    // dot product.
    auto prefetchRow = [&](const uint8_t* current) {
        for (size_t b = 0; b < rowBytes; b += 64)
            prefetch(current, ahead + b);
    };
    int r = r0;
    switch (type) {
    // F16 rows go four at a time through dotF16x4, which prefetches for itself. The up to three
    // leftover rows use dotF16 without prefetching.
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

// Dot product of two float arrays, using the same two-accumulator pattern as dotF16.
float dotImpl(const float* a, const float* b, int n)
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

// y += a * x, eight lanes at a time, then a scalar tail.
void axpyImpl(float a, const float* x, float* y, int n)
{
    const __m256 av = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(av, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

void addImpl(float* y, const float* x, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        y[i] += x[i];
}

// Computes y = (x - mean) / sqrt(var + 1e-5) * weight + bias over n values. n must be positive,
// since both means divide by n. Example: x = {1, 3} gives mean 2 and var 1, so y ≈ {bias[0] -
// weight[0], weight[1] + bias[1]}.
void layerNormImpl(const float* x, const float* weight, const float* bias, float* y, int n)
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
    const float inv = 1.0f / sqrtf(var + 1e-5f);
    const __m256 m = _mm256_set1_ps(mean), iv = _mm256_set1_ps(inv);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), m), iv);
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(v, _mm256_loadu_ps(weight + i), _mm256_loadu_ps(bias + i)));
    }
    for (; i < n; ++i)
        y[i] = (x[i] - mean) * inv * weight[i] + bias[i];
}

// GELU in place: x * (1 + erf(x / sqrt 2)) / 2. The vector part uses the erf8 approximation and
// the tail uses the library erff, so results can differ slightly by position.
void geluImpl(float* x, size_t n)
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
        x[i] = 0.5f * x[i] * (1.0f + erff(x[i] * 0.70710678118654752f));
}

// Replaces x with exp(x - max) and returns their sum; dividing by it is left to the caller.
// Example: {1, 2, 3} becomes {e^-2, e^-1, 1} and the call returns about 1.503. n <= 0 leaves x
// untouched and returns 0.
float softmaxUnnormalisedImpl(float* x, int n)
{
    if (n <= 0)
        return 0.0f;
    float maxValue = x[0];
    {
        // Seeding every lane with x[0] lets the lane reduction below work even when n < 8 and no
        // vector iteration runs.
        __m256 mv = _mm256_set1_ps(x[0]);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            mv = _mm256_max_ps(mv, _mm256_loadu_ps(x + i));
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, mv);
        for (float v : lanes)
            maxValue = v > maxValue ? v : maxValue;
        for (; i < n; ++i)
            maxValue = x[i] > maxValue ? x[i] : maxValue;
    }
    // Subtracting the maximum keeps every exponent at or below 0, so no term overflows and the
    // largest term is exactly 1.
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
        x[i] = expf(x[i] - maxValue);
        sum += x[i];
    }
    return sum;
}

void scaleImpl(float* y, float a, int n)
{
    const __m256 av = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(y + i), av));
    for (; i < n; ++i)
        y[i] *= a;
}

// Largest of n values; n == 0 returns -infinity. For n >= 8 the vector maximum is reduced across
// lanes in the same tree as hsum.
float maxOfImpl(const float* x, size_t n)
{
    size_t i = 0;
    float m = -INFINITY;
    if (n >= 8) {
        __m256 v = _mm256_set1_ps(-INFINITY);
        for (; i + 8 <= n; i += 8)
            v = _mm256_max_ps(v, _mm256_loadu_ps(x + i));
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        h = _mm_max_ss(h, _mm_movehdup_ps(h));
        m = _mm_cvtss_f32(h);
    }
    for (; i < n; ++i)
        m = x[i] > m ? x[i] : m;
    return m;
}

// e^x for x <= 0 (8 lanes): x = k ln2 + r with |r| <= ln2/2, e^r by its Taylor series to r^7
// (relative error below 1e-8 there), times 2^k built in the exponent bits.
inline __m256 expNonPositive(__m256 x)
{
    // Clamping at -87 keeps k at -126 or above, so k + 127 is at least 1 and the exponent field
    // stays normal. Inputs above 0 are not clamped and lie outside the function's range.
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.4426950408889634f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 split in two so that k * hi is exact.
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693145751953125f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(1.4286068203094172e-06f), r);
    __m256 p = _mm256_set1_ps(1.0f / 5040.0f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 720.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    const __m256i bits =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

// Sums exp(x[i] - max) for a max at or above every x[i]. Vector lanes holding -infinity are masked
// to 0, because the clamp in expNonPositive would otherwise turn them into a tiny positive term.
// The scalar tail gets 0 from expf directly.
float sumExpBelowImpl(const float* x, size_t n, float max)
{
    size_t i = 0;
    __m256 acc = _mm256_setzero_ps();
    const __m256 m = _mm256_set1_ps(max);
    const __m256 negInf = _mm256_set1_ps(-INFINITY);
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 e = expNonPositive(_mm256_sub_ps(v, m));
        acc = _mm256_add_ps(acc, _mm256_and_ps(e, _mm256_cmp_ps(v, negInf, _CMP_NEQ_OQ)));
    }
    float sum = hsum(acc);
    for (; i < n; ++i)
        sum += expf(x[i] - max);
    return sum;
}

// Symmetric int8 quantisation in blocks of 32: d[b] = max|x| / 127 and q = round(x / d[b]), so
// every q lies in [-127, 127]. Only k / kBlock full blocks are written. Example: a block whose
// largest magnitude is 2.54 has d = 0.02, and 1.0 becomes 50.
void quantiseRowImpl(const float* x, int k, int8_t* q, float* d)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    for (int b = 0; b < k / kBlock; ++b) {
        const float* v = x + b * kBlock;
        __m256 x0 = _mm256_loadu_ps(v), x1 = _mm256_loadu_ps(v + 8), x2 = _mm256_loadu_ps(v + 16),
               x3 = _mm256_loadu_ps(v + 24);
        __m256 a =
            _mm256_max_ps(_mm256_max_ps(_mm256_andnot_ps(signMask, x0), _mm256_andnot_ps(signMask, x1)),
                          _mm256_max_ps(_mm256_andnot_ps(signMask, x2), _mm256_andnot_ps(signMask, x3)));
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        h = _mm_max_ss(h, _mm_movehdup_ps(h));
        const float amax = _mm_cvtss_f32(h);
        d[b] = amax / 127.0f;
        // A multiplier of 0 for an all-zero block avoids dividing by zero; that block gets d = 0
        // and zero bytes.
        const __m256 inv = _mm256_set1_ps(amax > 0.0f ? 127.0f / amax : 0.0f);
        constexpr int round = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
        const __m256i i0 = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(x0, inv), round));
        const __m256i i1 = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(x1, inv), round));
        const __m256i i2 = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(x2, inv), round));
        const __m256i i3 = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(x3, inv), round));
        // The packs interleave the 128-bit lanes; the permutation restores the order.
        const __m256i w01 = _mm256_packs_epi32(i0, i1), w23 = _mm256_packs_epi32(i2, i3);
        // After the packs, each 128-bit lane holds four elements from each of the four vectors in
        // turn. Gathering dwords 0, 4, 1, 5, … puts elements 0..31 back in order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w01, w23),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + b * kBlock), bytes);
    }
}

// Products of 32 signed bytes: maddubs takes one unsigned operand, so the weights give up their
// sign to the activations (|w| * (x with the sign of w)); activations stay within [-127, 127],
// so no pair of products saturates the 16-bit sums.
inline __m256 blockProduct(__m256i w, __m256i x)
{
    // sign_epi8(w, w) is |w|, and sign_epi8(x, w) is x negated where w is negative and zeroed
    // where w is zero, so each byte product still equals w * x. madd with ones then sums the pairs
    // into eight 32-bit lanes.
    const __m256i products = _mm256_maddubs_epi16(_mm256_sign_epi8(w, w), _mm256_sign_epi8(x, w));
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(products, _mm256_set1_epi16(1)));
}

// Multiplies Q8_0 weights by m int8-quantised activation rows laid out as quantiseRowImpl makes
// them: xq holds m rows of k bytes, and xd holds m rows of k / kBlock scales. The 34-byte block
// stride is fixed, so w must be Q8_0.
void gemmQ8Impl(const uint8_t* w, size_t rowBytes, int k, int r0, int r1, const int8_t* xq, const float* xd,
                int m, float* y, size_t strideM, size_t strideN, bool accumulate)
{
    const int blocks = k / kBlock;
    const size_t ahead = kPrefetchRows * rowBytes;
    // The result for activation i and weight row r goes to y[i * strideM + (r - r0) * strideN]. It
    // is added to the value already there when accumulate is set. For example, strideM = r1 - r0
    // and strideN = 1 give one contiguous row per activation; strideM = 1 and strideN = m give the
    // transpose.
    auto store = [&](int i, int r, float v) {
        float& out = y[size_t(i) * strideM + size_t(r - r0) * strideN];
        out = accumulate ? out + v : v;
    };
    int r = r0;
    for (; r + 4 <= r1; r += 4) {
        const uint8_t* w0 = w + size_t(r) * rowBytes;
        // The lines kPrefetchRows rows ahead of the four current rows are requested once, before
        // the loop over the m activation rows, which all reread these same four weight rows.
        for (size_t b = 0; b < rowBytes; b += 64) {
            prefetch(w0, ahead + b);
            prefetch(w0 + rowBytes, ahead + b);
            prefetch(w0 + 2 * rowBytes, ahead + b);
            prefetch(w0 + 3 * rowBytes, ahead + b);
        }
        for (int i = 0; i < m; ++i) {
            const int8_t* xRow = xq + size_t(i) * size_t(k);
            const float* scales = xd + size_t(i) * size_t(blocks);
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
                   a3 = _mm256_setzero_ps();
            const uint8_t* blk = w0;
            // Each load of an activation block serves four weight rows. The combined scale d_w *
            // d_x multiplies each block's integer dot.
            for (int b = 0; b < blocks; ++b, blk += 34) {
                const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xRow + b * kBlock));
                const float dx = scales[b];
                const uint8_t* p0 = blk;
                const uint8_t* p1 = blk + rowBytes;
                const uint8_t* p2 = blk + 2 * rowBytes;
                const uint8_t* p3 = blk + 3 * rowBytes;
                a0 = _mm256_fmadd_ps(
                    blockProduct(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + 2)), xv),
                    _mm256_set1_ps(halfToFloat(loadU16(p0)) * dx), a0);
                a1 = _mm256_fmadd_ps(
                    blockProduct(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + 2)), xv),
                    _mm256_set1_ps(halfToFloat(loadU16(p1)) * dx), a1);
                a2 = _mm256_fmadd_ps(
                    blockProduct(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + 2)), xv),
                    _mm256_set1_ps(halfToFloat(loadU16(p2)) * dx), a2);
                a3 = _mm256_fmadd_ps(
                    blockProduct(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p3 + 2)), xv),
                    _mm256_set1_ps(halfToFloat(loadU16(p3)) * dx), a3);
            }
            store(i, r, hsum(a0));
            store(i, r + 1, hsum(a1));
            store(i, r + 2, hsum(a2));
            store(i, r + 3, hsum(a3));
        }
    }
    // Handles up to three leftover rows, one at a time and without prefetching.
    for (; r < r1; ++r) {
        const uint8_t* row = w + size_t(r) * rowBytes;
        for (int i = 0; i < m; ++i) {
            const int8_t* xRow = xq + size_t(i) * size_t(k);
            const float* scales = xd + size_t(i) * size_t(blocks);
            __m256 acc = _mm256_setzero_ps();
            for (int b = 0; b < blocks; ++b) {
                const uint8_t* blk = row + size_t(b) * 34;
                const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xRow + b * kBlock));
                acc = _mm256_fmadd_ps(
                    blockProduct(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blk + 2)), xv),
                    _mm256_set1_ps(halfToFloat(loadU16(blk)) * scales[b]), acc);
            }
            store(i, r, hsum(acc));
        }
    }
}

// The dispatch table of this variant. Its entries contain instructions that only processors with
// AVX2, FMA and F16C can execute.
constexpr KernelTable kTable = {
    .name = "avx2",
    .toFloat = toFloatImpl,
    .toHalf = toHalfImpl,
    .gemv = gemvImpl,
    .dot = dotImpl,
    .axpy = axpyImpl,
    .add = addImpl,
    .scale = scaleImpl,
    .layerNorm = layerNormImpl,
    .gelu = geluImpl,
    .softmaxUnnormalised = softmaxUnnormalisedImpl,
    .maxOf = maxOfImpl,
    .sumExpBelow = sumExpBelowImpl,
    .quantiseRow = quantiseRowImpl,
    .gemmQ8 = gemmQ8Impl,
};

} // namespace

// Returns the address of the constant table, which lives for the whole program.
const KernelTable* avx2Kernels()
{
    return &kTable;
}

} // namespace whisper::kernels
