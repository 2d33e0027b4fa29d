// The kernels in plain C++ for the architecture's baseline: the path every processor can run,
// and the reference the vectorised paths are tested against.

#include "whisper/KernelTable.h"
#include "whisper/Kernels.h"

#include <math.h>
#include <string.h>

namespace whisper::kernels {

namespace {

// Values per quantised block; the quantised paths below step through rows and tensors 32 values at
// a time and take lengths to be multiples of it.
constexpr int kBlock = 32;

// memcpy reads the bytes at any alignment in host byte order without breaking aliasing rules;
// loadU32 and loadF32 work the same way.
uint16_t loadU16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

uint32_t loadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

float loadF32(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}

// Bytes per 32-value block: Q8_0 is a half scale plus 32 signed bytes (34); Q5_0 is a half scale,
// 4 bytes of fifth bits and 16 nibble bytes (22); any other type is taken as Q5_1, which adds a
// half minimum (24).
size_t blockBytes(TensorType type)
{
    return type == TensorType::Q8_0 ? 34 : type == TensorType::Q5_0 ? 22 : 24;
}

// Value i takes its low four bits from byte i % 16 (low nibble for i < 16, high nibble otherwise)
// and its fifth bit from bit i of qh; for example, i = 20 with high nibble 3 and qh bit 20 set
// gives q = 19, which is 3·d in Q5_0 (centred by 16) and 19·d + m in Q5_1.
void dequantBlock(TensorType type, const uint8_t* b, float* out)
{
    const float d = fp16ToFloat(loadU16(b));
    if (type == TensorType::Q8_0) {
        for (int i = 0; i < kBlock; ++i)
            out[i] = float(int8_t(b[2 + i])) * d;
        return;
    }
    const bool hasMin = type == TensorType::Q5_1;
    const float m = hasMin ? fp16ToFloat(loadU16(b + 2)) : 0.0f;
    const uint8_t* p = b + (hasMin ? 4 : 2);
    const uint32_t qh = loadU32(p);
    for (int i = 0; i < kBlock; ++i) {
        const uint8_t packed = p[4 + (i % 16)];
        const int low = i < 16 ? (packed & 0xf) : (packed >> 4);
        const int q = low | int(((qh >> i) & 1u) << 4);
        out[i] = hasMin ? float(q) * d + m : float(q - 16) * d;
    }
}

// For the block types n is taken as a multiple of 32 and each block writes 32 floats; F32 copies
// the raw bytes unchanged.
void toFloatImpl(TensorType type, const uint8_t* src, float* dst, int64_t n)
{
    switch (type) {
    case TensorType::F32:
        memcpy(dst, src, size_t(n) * sizeof(float));
        return;
    case TensorType::F16:
        for (int64_t i = 0; i < n; ++i)
            dst[i] = fp16ToFloat(loadU16(src + 2 * i));
        return;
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

void toHalfImpl(const float* src, uint16_t* dst, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        dst[i] = floatToFp16(src[i]);
}

// Dot product of one stored row of k values with x; block types decode one 32-value block at a
// time into a stack buffer, so k is taken as a multiple of 32.
float rowDot(TensorType type, const uint8_t* row, int k, const float* x)
{
    float sum = 0.0f;
    switch (type) {
    case TensorType::F32:
        for (int i = 0; i < k; ++i)
            sum += loadF32(row + 4 * i) * x[i];
        return sum;
    case TensorType::F16:
        for (int i = 0; i < k; ++i)
            sum += fp16ToFloat(loadU16(row + 2 * i)) * x[i];
        return sum;
    case TensorType::Q8_0:
    case TensorType::Q5_0:
    case TensorType::Q5_1: {
        const size_t bb = blockBytes(type);
        float values[kBlock];
        for (int i = 0; i < k; i += kBlock, row += bb) {
            dequantBlock(type, row, values);
            for (int j = 0; j < kBlock; ++j)
                sum += values[j] * x[i + j];
        }
        return sum;
    }
    }
    return sum;
}

// Computes rows r0 up to r1 of w times x; y[0] receives row r0, so each caller can pass its own
// slice of the output.
void gemvImpl(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0,
              int r1)
{
    for (int r = r0; r < r1; ++r)
        y[r - r0] = rowDot(type, w + size_t(r) * rowBytes, k, x);
}

float dotImpl(const float* a, const float* b, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void axpyImpl(float a, const float* x, float* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void addImpl(float* y, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] += x[i];
}

void scaleImpl(float* y, float a, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] *= a;
}

// Population variance (divided by n, not n - 1) with 1e-5 added before the square root; e.g. x =
// {1, 3} gives mean 2, var 1 and outputs ±1 scaled by weight and shifted by bias.
void layerNormImpl(const float* x, const float* weight, const float* bias, float* y, int n)
{
    float mean = 0.0f;
    for (int i = 0; i < n; ++i)
        mean += x[i];
    mean /= float(n);
    float var = 0.0f;
    for (int i = 0; i < n; ++i)
        var += (x[i] - mean) * (x[i] - mean);
    var /= float(n);
    const float inv = 1.0f / sqrtf(var + 1e-5f);
    for (int i = 0; i < n; ++i)
        y[i] = (x[i] - mean) * inv * weight[i] + bias[i];
}

// Exact erf form of GELU; the constant is 1/sqrt(2).
void geluImpl(float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + erff(x[i] * 0.70710678118654752f));
}

// A NaN among the values is the result (it marks broken logits for the caller).
float maxOfImpl(const float* x, size_t n)
{
    float m = -INFINITY;
    // m == m turns false once m is NaN, which stops the scan, and x[i] != x[i] lets a NaN replace
    // m; {1, NaN, 5} returns NaN, and n = 0 returns -infinity.
    for (size_t i = 0; i < n && m == m; ++i)
        m = x[i] > m || x[i] != x[i] ? x[i] : m;
    return m;
}

// With max at least every x[i], each term lies in (0, 1], so the sum cannot overflow for realistic
// n.
float sumExpBelowImpl(const float* x, size_t n, float max)
{
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i)
        sum += expf(x[i] - max);
    return sum;
}

// Replaces x by exp(x - max) and returns their sum, leaving division by that sum to the caller; n
// <= 0 leaves x alone and returns 0.
float softmaxUnnormalisedImpl(float* x, int n)
{
    if (n <= 0)
        return 0.0f;
    const float m = maxOfImpl(x, size_t(n));
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        x[i] = expf(x[i] - m);
        sum += x[i];
    }
    return sum;
}

// Symmetric int8 per block: d = amax / 127 and q = round(v · 127 / amax); with amax 2.54, d is
// 0.02 and v = -1.27 becomes -63.5, which rintf rounds to -64 in the default rounding mode. An
// all-zero block gets d = 0 and q = 0; values past the last whole block are not written.
void quantiseRowImpl(const float* x, int k, int8_t* q, float* d)
{
    for (int b = 0; b < k / kBlock; ++b) {
        const float* v = x + b * kBlock;
        float amax = 0.0f;
        for (int i = 0; i < kBlock; ++i)
            amax = fabsf(v[i]) > amax ? fabsf(v[i]) : amax;
        d[b] = amax / 127.0f;
        const float inv = amax > 0.0f ? 127.0f / amax : 0.0f;
        for (int i = 0; i < kBlock; ++i)
            q[b * kBlock + i] = int8_t(rintf(v[i] * inv));
    }
}

// Weights must be Q8_0 (the 34-byte stride is fixed); each block's 32 int8 products are summed in
// int32 (at most 32·128·128, well inside range) and scaled by the weight's half scale times the
// activation's block scale. The output lands at i·strideM + (r - r0)·strideN, so the strides
// choose the layout, and accumulate adds to what is already there.
void gemmQ8Impl(const uint8_t* w, size_t rowBytes, int k, int r0, int r1, const int8_t* xq, const float* xd,
                int m, float* y, size_t strideM, size_t strideN, bool accumulate)
{
    const int blocks = k / kBlock;
    for (int r = r0; r < r1; ++r) {
        const uint8_t* row = w + size_t(r) * rowBytes;
        for (int i = 0; i < m; ++i) {
            const int8_t* xRow = xq + size_t(i) * size_t(k);
            const float* scales = xd + size_t(i) * size_t(blocks);
            float sum = 0.0f;
            for (int b = 0; b < blocks; ++b) {
                const uint8_t* block = row + size_t(b) * 34;
                int32_t s = 0;
                for (int j = 0; j < kBlock; ++j)
                    s += int32_t(int8_t(block[2 + j])) * int32_t(xRow[b * kBlock + j]);
                sum += float(s) * (fp16ToFloat(loadU16(block)) * scales[b]);
            }
            float& out = y[size_t(i) * strideM + size_t(r - r0) * strideN];
            out = accumulate ? out + sum : sum;
        }
    }
}

// C++20 designated initialisers must follow the order in which KernelTable declares its members.
constexpr KernelTable kTable = {
    .name = "portable",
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

// Returns the address of a namespace-scope constant, so the table lives for the whole program.
const KernelTable* portableKernels()
{
    return &kTable;
}

} // namespace whisper::kernels
