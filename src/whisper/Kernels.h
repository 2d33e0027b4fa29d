#pragma once

#include "whisper/Model.h"

#include <cstddef>
#include <cstdint>

// Building blocks of the encoder and decoder, run by the kernel table chosen for this processor
// (see KernelDispatch.h). Every function reads tensor data through unaligned loads, so rows may
// sit anywhere in the mapped file.
namespace whisper::kernels {

float fp16ToFloat(uint16_t h);
uint16_t floatToFp16(float f);

// Widens `n` values of a row of `type` starting at `src` (for quantised types `n` is a multiple of
// 32 and `src` starts a block).
void toFloat(TensorType type, const uint8_t* src, float* dst, int64_t n);
// Narrows `n` floats to f16 (round to nearest even).
void toHalf(const float* src, uint16_t* dst, int64_t n);

// y[r - r0] = dot(row r of W, x) for r in [r0, r1); rows are `rowBytes` apart and hold `k` values.
void gemv(TensorType type, const uint8_t* w, size_t rowBytes, int k, const float* x, float* y, int r0,
          int r1);

// While alive, the calling thread treats denormal floats as zero (FTZ and DAZ): attention
// probabilities far below the largest otherwise slow every product they enter. Restores the
// previous mode on destruction.
class FlushDenormals
{
public:
    FlushDenormals();
    ~FlushDenormals();
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned m_saved;
};

// The largest of `n` values (-inf for none); sum of exp(x - max) over them, where -inf adds 0.
float maxOf(const float* x, size_t n);
float sumExpBelow(const float* x, size_t n, float max);

// The integer path of q8_0 weights. quantiseRow turns `k` activations (a multiple of 32) into
// bytes per 32-value block with one scale each: x[i] ~ q[i] * d[i / 32], q in [-127, 127],
// rounded to nearest (ties to even).
void quantiseRow(const float* x, int k, int8_t* q, float* d);
// The same rounding stored as q8_0 blocks (a block's scale in f16, then its 32 bytes), the form
// gemv and gemmQ8 read as weights: x[i] ~ q[i] * scale, with quantiseRow's scale rounded to f16.
void quantiseToBlocks(const float* x, int k, uint8_t* blocks);
// For weight rows r in [r0, r1) (q8_0 blocks, `rowBytes` apart) and quantised activation rows i in
// [0, m) (`k` bytes and k / 32 scales apart): y[i * strideM + (r - r0) * strideN] (+)= the
// product, each block's byte products summed exactly, then scaled by both blocks' scales.
void gemmQ8(const uint8_t* w, size_t rowBytes, int k, int r0, int r1, const int8_t* xq, const float* xd,
            int m, float* y, size_t strideM, size_t strideN, bool accumulate);
// exp(x - max x) of `n` values, quantised as quantiseRow does after zeros to `padded` values (a
// multiple of 32); returns the sum of the exponentials. `x` is left as it was.
float expQuantiseRow(const float* x, int n, int padded, int8_t* q, float* d);
// The encoder's attention on bytes with both operands packed once per layer, where the active
// path has it (attentionBytes()); otherwise the engine takes gemmQ8 and expQuantiseRow. Keys are
// quantised per key over its d values (d a multiple of 16, at most 256), values per feature over blocks of 32
// positions, queries per row, and the probabilities per block of 32 as unsigned bytes, which the
// values' bytes multiply directly.
bool attentionBytes();
// Bytes that packKeys and packValues write for n positions of d values.
size_t packedKeysBytes(int n, int d);
size_t packedValuesBytes(int n, int d);
// n keys of d floats (rows `ld` apart), packed for attentionScores.
void packKeys(const float* k, size_t ld, int n, int d, uint8_t* out);
// n positions of d features (rows `ld` apart), packed for attentionValues; positions past n up to
// whole blocks read as zero.
void packValues(const float* v, size_t ld, int n, int d, uint8_t* out);
// scores[i * lds + j] = scale * (query i . key j) for `rows` queries of d floats (`ldq` apart)
// against the n packed keys; only the first n of each row are written.
void attentionScores(const float* q, size_t ldq, int rows, float scale, const uint8_t* keys, int n, int d,
                     float* scores, size_t lds);
// e = exp(x - max x) of `n` values as bytes p = round(255 e / max of e in its block of 32) and one
// scale per block (that max / 255), then zeros up to `padded` (a multiple of 32); returns the sum
// of the exponentials.
float expToBytes(const float* x, int n, int padded, uint8_t* p, float* scales);
// out[i * ldo + f] = sum over positions j of p[i * ldp + j] * scale(i, j / 32) * value(j, f), for
// `rows` rows of expToBytes's bytes (scales ldp / 32 apart) that cover the n positions padded to
// whole blocks of 32, and every feature f < d.
void attentionValues(const uint8_t* p, size_t ldp, const float* scales, int rows, const uint8_t* values,
                     int n, int d, float* out, size_t ldo);
// Whether products of q8_0 weights with many activation rows should take gemmQ8 (see
// KernelTable::batchedQ8) rather than f32 products of the widened weights.
bool batchedQ8();

// How gemm reads its right-hand operand B(k, j), k < K, j < N:
enum class GemmB
{
    F32Rows,  // N rows of K floats, `ldb` floats apart: B(k, j) = W[j * ldb + k] (X times W transposed,
              // as in a linear layer)
    F16Rows,  // the same rows in f16, `ldb` values apart
    F32Plain, // K rows of N floats, `ldb` floats apart: B(k, j) = B[k * ldb + j]
};

// C[i * ldc + j] = alpha * sum over k of A[i * lda + k] * B(k, j), for i < M and j < N; with
// `accumulate` added to what C holds, without it C is only written (whatever it held). One
// thread: callers split the rows of A among their threads. No pointer needs any alignment.
void gemm(int M, int N, int K, float alpha, const float* A, int lda, const void* B, int ldb, GemmB layout,
          float* C, int ldc, bool accumulate);
// Whether gemm runs a product of its own (else OpenBLAS, for which callers had better widen f16
// weights once and pass f32 rows).
bool ownGemm();
// The same product through OpenBLAS (f16 rows widened first), which gemm falls back on where
// the kernel table has no product of its own.
void blasGemm(int M, int N, int K, float alpha, const float* A, int lda, const void* B, int ldb, GemmB layout,
              float* C, int ldc, bool accumulate);

float dot(const float* a, const float* b, int n);
// y += a * x
void axpy(float a, const float* x, float* y, int n);
void add(float* y, const float* x, int n);

// `y` may be `x` (each value is read before it is written).
void layerNorm(const float* x, const float* weight, const float* bias, float* y, int n);

// GELU with the exact error function, 0.5 x (1 + erf(x / sqrt 2)), as the reference model
// defines it; erf comes from a rational approximation with absolute error below 2e-7.
void gelu(float* x, size_t n);
float geluScalar(float x);

// Softmax of `n` values in place.
void softmax(float* x, int n);
// exp(x - max x) in place; returns the sum, by which the caller divides later (or never).
float softmaxUnnormalised(float* x, int n);

} // namespace whisper::kernels
