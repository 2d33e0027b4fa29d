// The engine's kernels against plain loops, on every kernel path this processor can run:
// dequantisation, GEMV on every storage type (odd sizes, misaligned rows), the integer products of
// q8_0 weights, dense f32 products, the elementwise functions; the choice of path; the thread
// pool's partitioning and the log-mel spectrogram against a direct DFT.

#include "whisper/KernelDispatch.h"
#include "whisper/KernelTable.h"
#include "whisper/Kernels.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/ModelLoader.h"
#include "whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

namespace whisper {
namespace {

// Plain decoding of one 32-value block, written from the block layouts: q8_0 = {f16 d, int8 q[32]};
// q5_0 = {f16 d, u32 qh, u8 qs[16]}, value = (5-bit q - 16) * d; q5_1 = {f16 d, f16 m, u32 qh,
// u8 qs[16]}, value = q * d + m. Low nibbles are values 0..15, high nibbles 16..31, bit i of qh
// is the fifth bit of value i.
std::vector<float> plainDequantise(TensorType type, const std::vector<uint8_t>& bytes, int n)
{
    std::vector<float> out;
    size_t pos = 0;
    auto half = [&](size_t at) {
        uint16_t h;
        std::memcpy(&h, bytes.data() + at, 2);
        return kernels::fp16ToFloat(h);
    };
    for (int b = 0; b < n / 32; ++b) {
        if (type == TensorType::Q8_0) {
            const float d = half(pos);
            for (int i = 0; i < 32; ++i)
                out.push_back(float(int8_t(bytes[pos + 2 + size_t(i)])) * d);
            pos += 34;
            continue;
        }
        const bool withMin = type == TensorType::Q5_1;
        const float d = half(pos);
        const float m = withMin ? half(pos + 2) : 0.0f;
        const size_t qhAt = pos + (withMin ? 4 : 2);
        uint32_t qh = 0;
        for (int i = 0; i < 4; ++i)
            qh |= uint32_t(bytes[qhAt + size_t(i)]) << (8 * i);
        float values[32];
        for (int i = 0; i < 32; ++i) {
            const uint8_t packed = bytes[qhAt + 4 + size_t(i % 16)];
            const int low = i < 16 ? (packed & 0xf) : (packed >> 4);
            const int q = low | int(((qh >> i) & 1u) << 4);
            values[i] = withMin ? float(q) * d + m : float(q - 16) * d;
        }
        out.insert(out.end(), values, values + 32);
        pos += withMin ? 24 : 22;
    }
    return out;
}

// Random rows of `type`: f32/f16 values, or quantised blocks with sane scales and random quants.
// `count` activations drawn from a normal distribution around zero.
std::vector<float> normalValues(unsigned seed, float sigma, int count)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, sigma);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values)
        v = normal(rng);
    return values;
}

std::vector<uint8_t> randomRows(TensorType type, int rows, int k, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<uint8_t> bytes;
    const size_t rowBytes = tensorRowBytes(type, k);
    for (int r = 0; r < rows; ++r) {
        if (type == TensorType::F32 || type == TensorType::F16) {
            for (int i = 0; i < k; ++i) {
                const float v = u(rng);
                if (type == TensorType::F32) {
                    uint8_t b[4];
                    std::memcpy(b, &v, 4);
                    bytes.insert(bytes.end(), b, b + 4);
                } else {
                    const uint16_t h = kernels::floatToFp16(v);
                    bytes.push_back(uint8_t(h));
                    bytes.push_back(uint8_t(h >> 8));
                }
            }
            continue;
        }
        const size_t blockBytes = rowBytes / size_t(k / 32);
        for (int b = 0; b < k / 32; ++b) {
            const uint16_t d = kernels::floatToFp16(0.01f + 0.05f * std::abs(u(rng)));
            const uint16_t m = kernels::floatToFp16(u(rng) * 0.2f);
            bytes.push_back(uint8_t(d));
            bytes.push_back(uint8_t(d >> 8));
            size_t i = 2;
            if (type == TensorType::Q5_1) {
                bytes.push_back(uint8_t(m));
                bytes.push_back(uint8_t(m >> 8));
                i = 4;
            }
            for (; i < blockBytes; ++i)
                bytes.push_back(uint8_t(rng()));
        }
    }
    return bytes;
}

std::vector<float> plainRow(TensorType type, const std::vector<uint8_t>& bytes, size_t offset, int k)
{
    const size_t rowBytes = tensorRowBytes(type, k);
    std::vector<uint8_t> row(bytes.begin() + std::ptrdiff_t(offset),
                             bytes.begin() + std::ptrdiff_t(offset + rowBytes));
    if (type == TensorType::F32) {
        std::vector<float> out(static_cast<size_t>(k));
        std::memcpy(out.data(), row.data(), rowBytes);
        return out;
    }
    if (type == TensorType::F16) {
        std::vector<float> out;
        for (int i = 0; i < k; ++i)
            out.push_back(kernels::fp16ToFloat(uint16_t(row[size_t(2 * i)] | (row[size_t(2 * i + 1)] << 8))));
        return out;
    }
    return plainDequantise(type, row, k);
}

// Every table this processor runs (the portable one always).
std::vector<const kernels::KernelTable*> runnableTables()
{
    std::vector<const kernels::KernelTable*> tables;
    const kernels::CpuFeatures features = kernels::detectCpuFeatures();
    for (const std::string& name : kernels::kernelPathNames()) {
        std::string error;
        if (const kernels::KernelTable* t = kernels::chooseKernels(features, name, error))
            tables.push_back(t);
    }
    return tables;
}

const TensorType kAllTypes[] = {TensorType::F32, TensorType::F16, TensorType::Q8_0, TensorType::Q5_0,
                                TensorType::Q5_1};

TEST(Kernels, Fp16ConversionRoundTripsRepresentableValues)
{
    for (float v : {0.0f, 1.0f, -2.5f, 65504.0f, 0.000061035156f, -0.33325195f})
        EXPECT_EQ(kernels::fp16ToFloat(kernels::floatToFp16(v)), v);
    EXPECT_EQ(kernels::floatToFp16(1.0f), 0x3c00);
    std::vector<float> many;
    for (int i = 0; i < 21; ++i) // vector body and tail
        many.push_back(float(i) * 0.37f - 3.0f);
    // Halfway cases (ties to even), subnormals, overflow to infinity, NaN: the conversion in plain
    // code must round as the processors' conversion instructions do.
    for (float v : {1.00048828125f, 1.00146484375f, 65519.0f, 65520.0f, 1e6f, 5.9604644775390625e-8f,
                    2.98023223876953125e-8f, 8.940696716308594e-8f, 6.0975552e-5f, 1e-10f, -0.0f,
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        many.push_back(v);
    const std::vector<std::pair<float, uint16_t>> expected = {{1.00048828125f, 0x3c00},
                                                              {1.00146484375f, 0x3c02},
                                                              {65519.0f, 0x7bff},
                                                              {65520.0f, 0x7c00},
                                                              {5.9604644775390625e-8f, 0x0001},
                                                              {2.98023223876953125e-8f, 0x0000},
                                                              {8.940696716308594e-8f, 0x0002},
                                                              {-0.0f, 0x8000}};
    for (const auto& [value, bits] : expected)
        EXPECT_EQ(kernels::floatToFp16(value), bits) << value;
    for (const kernels::KernelTable* table : runnableTables()) {
        std::vector<uint16_t> halves(many.size());
        table->toHalf(many.data(), halves.data(), int64_t(many.size()));
        for (size_t i = 0; i < many.size(); ++i)
            EXPECT_EQ(halves[i], kernels::floatToFp16(many[i])) << table->name << ": " << many[i];
    }
    EXPECT_TRUE(std::isinf(kernels::fp16ToFloat(0x7c00)));
    EXPECT_TRUE(std::isnan(kernels::fp16ToFloat(0x7e00)));
    EXPECT_EQ(kernels::fp16ToFloat(0x0001), 5.9604644775390625e-8f);
    EXPECT_EQ(kernels::fp16ToFloat(0xfbff), -65504.0f);
}

TEST(Kernels, DequantisationMatchesThePlainBlockLayout)
{
    std::mt19937 rng(3);
    for (TensorType type : {TensorType::Q8_0, TensorType::Q5_0, TensorType::Q5_1}) {
        SCOPED_TRACE(tensorTypeName(type));
        const int k = 96;
        const auto bytes = randomRows(type, 1, k, rng);
        const auto expected = plainDequantise(type, bytes, k);
        for (const kernels::KernelTable* table : runnableTables()) {
            std::vector<float> got(k);
            table->toFloat(type, bytes.data(), got.data(), k);
            for (int i = 0; i < k; ++i)
                ASSERT_EQ(got[size_t(i)], expected[size_t(i)]) << table->name << ", value " << i;
        }
    }
    // A hand-made q5_0 block: d = 1, all fifth bits set, low nibbles 0..15 and high nibbles 15..0.
    std::vector<uint8_t> block = {0x00, 0x3c, 0xff, 0xff, 0xff, 0xff};
    for (int j = 0; j < 16; ++j)
        block.push_back(uint8_t(j | ((15 - j) << 4)));
    float values[32];
    kernels::toFloat(TensorType::Q5_0, block.data(), values, 32);
    EXPECT_EQ(values[0], 0.0f);   // (0 | 16) - 16
    EXPECT_EQ(values[15], 15.0f); // (15 | 16) - 16
    EXPECT_EQ(values[16], 15.0f); // high nibble of byte 0
    EXPECT_EQ(values[31], 0.0f);
}

TEST(Kernels, GemvMatchesPlainDotProductsOnEveryType)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (TensorType type : kAllTypes) {
        const bool quantised = type != TensorType::F32 && type != TensorType::F16;
        for (int k : quantised ? std::vector<int>{32, 96, 384} : std::vector<int>{5, 40, 384}) {
            SCOPED_TRACE(std::string(tensorTypeName(type)) + " k=" + std::to_string(k));
            const int rows = 11; // not a multiple of the kernels' row groups
            auto bytes = randomRows(type, rows, k, rng);
            bytes.insert(bytes.begin(), 3, 0); // misalign every row
            const size_t rowBytes = tensorRowBytes(type, k);
            std::vector<float> x(static_cast<size_t>(k));
            for (float& v : x)
                v = u(rng);
            for (const kernels::KernelTable* table : runnableTables()) {
                std::vector<float> y(rows, -1.0f);
                table->gemv(type, bytes.data() + 3, rowBytes, k, x.data(), y.data() + 2, 2, rows);
                EXPECT_EQ(y[0], -1.0f);
                EXPECT_EQ(y[1], -1.0f);
                for (int r = 2; r < rows; ++r) {
                    const auto w = plainRow(type, bytes, 3 + size_t(r) * rowBytes, k);
                    double expected = 0, magnitude = 0;
                    for (int i = 0; i < k; ++i) {
                        expected += double(w[size_t(i)]) * x[size_t(i)];
                        magnitude += std::abs(double(w[size_t(i)]) * x[size_t(i)]);
                    }
                    EXPECT_NEAR(y[size_t(r)], expected, 1e-5 * magnitude + 1e-6)
                        << table->name << ", row " << r;
                }
            }
        }
    }
}

TEST(Kernels, ElementwiseFunctionsMatchPlainFormulas)
{
    std::vector<float> xs;
    for (float v = -12.0f; v <= 12.0f; v += 0.013f)
        xs.push_back(v);
    std::vector<float> s = {1000.0f, 999.0f, -5.0f, 0.0f, 3.0f, 1000.0f, -1e30f, 2.0f, 7.0f, 8.0f, 1.5f};
    std::vector<double> expected(s.size());
    double sum = 0;
    for (size_t i = 0; i < s.size(); ++i)
        sum += expected[i] = std::exp(double(s[i]) - 1000.0);
    // A suppressed (-inf) entry adds nothing to the sum of exponentials.
    std::vector<float> logits = s;
    logits[3] = -std::numeric_limits<float>::infinity();
    const double logitsSum = sum - std::exp(-1000.0);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    const int n = 77;
    std::vector<float> x(n), w(n), b(n);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = 100.0f + u(rng); // a large mean must not cost precision
        w[size_t(i)] = u(rng);
        b[size_t(i)] = u(rng);
    }
    double mean = 0, var = 0;
    for (float v : x)
        mean += v;
    mean /= n;
    for (float v : x)
        var += (v - mean) * (v - mean);
    var /= n;

    for (const kernels::KernelTable* table : runnableTables()) {
        SCOPED_TRACE(table->name);
        std::vector<float> g = xs;
        table->gelu(g.data(), g.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            const double v = xs[i];
            ASSERT_NEAR(g[i], 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0))),
                        1e-6 * std::max(1.0, std::abs(v)))
                << "gelu(" << v << ")";
        }

        std::vector<float> p = s;
        const float total = table->softmaxUnnormalised(p.data(), int(p.size()));
        table->scale(p.data(), 1.0f / total, int(p.size()));
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_NEAR(p[i], expected[i] / sum, 1e-6);
        EXPECT_EQ(table->maxOf(s.data(), s.size()), 1000.0f);
        EXPECT_EQ(table->maxOf(s.data(), 0), -std::numeric_limits<float>::infinity());
        EXPECT_NEAR(table->sumExpBelow(logits.data(), logits.size(), 1000.0f), logitsSum, 1e-6 * logitsSum);

        std::vector<float> y(n);
        table->layerNorm(x.data(), w.data(), b.data(), y.data(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(y[size_t(i)],
                        (x[size_t(i)] - mean) / std::sqrt(var + 1e-5) * w[size_t(i)] + b[size_t(i)], 2e-4);

        std::vector<float> acc(19, 1.0f), v(19);
        for (int i = 0; i < 19; ++i)
            v[size_t(i)] = float(i);
        table->axpy(2.0f, v.data(), acc.data(), 19);
        table->add(acc.data(), v.data(), 19);
        for (int i = 0; i < 19; ++i)
            EXPECT_EQ(acc[size_t(i)], 1.0f + 3.0f * float(i));
        EXPECT_EQ(table->dot(v.data(), v.data(), 19), 2109.0f);
    }
}

// Activations quantised per 32-block: the largest magnitude maps to +-127, every value lies
// within half a step of its byte, and a block of zeros has scale 0.
TEST(IntegerPath, ActivationQuantisationIsTheSameOnEveryPath)
{
    const int k = 128;
    std::vector<float> x = normalValues(21, 2.0f, k);
    std::fill(x.begin() + 64, x.begin() + 96, 0.0f); // block 2 silent
    x[5] = -9.0f;
    std::vector<int8_t> reference(k);
    std::vector<float> referenceScales(k / 32);
    kernels::portableKernels()->quantiseRow(x.data(), k, reference.data(), referenceScales.data());
    EXPECT_EQ(reference[5], -127);
    EXPECT_EQ(referenceScales[2], 0.0f);
    for (int i = 0; i < k; ++i) {
        const float d = referenceScales[size_t(i / 32)];
        EXPECT_LE(std::abs(x[size_t(i)] - float(reference[size_t(i)]) * d), 0.5f * d + 1e-6f) << i;
        EXPECT_GE(reference[size_t(i)], -127);
    }
    for (const kernels::KernelTable* table : runnableTables()) {
        std::vector<int8_t> q(k);
        std::vector<float> d(k / 32);
        table->quantiseRow(x.data(), k, q.data(), d.data());
        EXPECT_EQ(q, reference) << table->name;
        EXPECT_EQ(d, referenceScales) << table->name;
    }
}

// The attention probabilities of the integer path: exponentials and their bytes in one pass agree
// with softmaxUnnormalised, zero padding and quantiseRow run one after the other, on rows that end
// inside a block, a whole block of padding, and a row of one value.
TEST(IntegerPath, ExponentialsQuantiseInOnePassAsSoftmaxThenQuantisation)
{
    struct Row
    {
        int n, padded;
    };
    for (const Row row : {Row{77, 96}, Row{1500, 1504}, Row{64, 96}, Row{1, 32}}) {
        SCOPED_TRACE(row.n);
        std::vector<float> x = normalValues(unsigned(row.n), 4.0f, row.n);
        x[size_t(row.n / 2)] = 12.0f; // one peak, as attention rows have
        std::vector<float> p = x;
        p.resize(size_t(row.padded), 0.0f);
        const double sum = kernels::portableKernels()->softmaxUnnormalised(p.data(), row.n);
        std::vector<int8_t> reference(size_t(row.padded));
        std::vector<float> referenceScales(size_t(row.padded / 32));
        kernels::portableKernels()->quantiseRow(p.data(), row.padded, reference.data(),
                                                referenceScales.data());
        // Tables without the fused kernel run the two apart (the engine's path, chosen at start).
        std::vector<std::pair<std::string, decltype(&kernels::expQuantiseRow)>> variants = {
            {"active path", &kernels::expQuantiseRow}};
        for (const kernels::KernelTable* table : runnableTables())
            if (table->expQuantiseRow)
                variants.emplace_back(table->name, table->expQuantiseRow);
        for (const auto& [name, expQuantise] : variants) {
            SCOPED_TRACE(name);
            std::vector<float> input = x;
            std::vector<int8_t> q(size_t(row.padded), 99);
            std::vector<float> d(size_t(row.padded / 32), -1.0f);
            const float total = expQuantise(input.data(), row.n, row.padded, q.data(), d.data());
            EXPECT_EQ(input, x) << "the scores must stay as they were";
            EXPECT_NEAR(total, sum, 1e-5 * sum);
            for (size_t i = 0; i < q.size(); ++i) // exponentials may differ in the last bit
                ASSERT_LE(std::abs(int(q[i]) - int(reference[i])), 1) << i;
            for (size_t b = 0; b < d.size(); ++b)
                EXPECT_NEAR(d[b], referenceScales[b], 1e-6f * referenceScales[b]) << b;
            EXPECT_EQ(q[size_t(row.n / 2)], 127);
            for (int i = row.n; i < row.padded; ++i)
                ASSERT_EQ(q[size_t(i)], 0) << "padding " << i;
        }
    }
}

// The encoder's attention on packed bytes, each step against plain float arithmetic within the
// error its quantisation allows (worked out per value from the operands): the scores of queries
// against keys, the exponentials as bytes per block, and the probabilities' weighted sum of the
// values. Positions past n are neither read (the rows there hold NaN) nor written (the scores
// there keep theirs); the packed buffers sit one byte off alignment.
TEST(IntegerPath, PackedAttentionMatchesFloatArithmeticWithinItsQuantisation)
{
    struct Shape
    {
        int n, rows, d;
    };
    std::vector<const kernels::KernelTable*> tables;
    for (const kernels::KernelTable* table : runnableTables())
        if (table->attentionScores)
            tables.push_back(table);
    if (tables.empty())
        GTEST_SKIP() << "no kernel path of this processor has the packed attention";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Shape shape :
         {Shape{1500, 13, 64}, Shape{17, 7, 64}, Shape{33, 1, 32}, Shape{2, 2, 64}, Shape{70, 6, 128}}) {
        const auto [n, rows, d] = shape;
        SCOPED_TRACE(testing::Message() << "n " << n << ", rows " << rows << ", d " << d);
        const int padded = (n + 31) / 32 * 32, ld = d + 8;
        std::vector<float> q = normalValues(1, 1.0f, rows * ld), k = normalValues(2, 1.0f, (n + 32) * ld),
                           v = normalValues(3, 1.0f, (n + 32) * ld);
        std::fill(k.begin() + std::ptrdiff_t(n) * ld, k.end(), nan);
        std::fill(v.begin() + std::ptrdiff_t(n) * ld, v.end(), nan);
        for (int i = 0; i < rows; ++i) // one key stands out for each query, as in attention
            for (int t = 0; t < d; ++t)
                q[size_t(i * ld + t)] += 2.0f * k[size_t((i * 7 % n) * ld + t)];
        const float scale = 1.0f / std::sqrt(float(d));
        auto amax = [&](const float* x, int count, size_t stride) {
            float m = 0.0f;
            for (int t = 0; t < count; ++t)
                m = std::max(m, std::abs(x[size_t(t) * stride]));
            return m;
        };
        for (const kernels::KernelTable* table : tables) {
            SCOPED_TRACE(table->name);
            std::vector<uint8_t> keys(kernels::packedKeysBytes(n, d) + 1),
                values(kernels::packedValuesBytes(n, d) + 1);
            table->packKeys(k.data(), size_t(ld), n, d, keys.data() + 1);
            table->packValues(v.data(), size_t(ld), n, d, values.data() + 1);

            std::vector<float> scores(size_t(rows) * size_t(padded), -7.0f);
            table->attentionScores(q.data(), size_t(ld), rows, scale, keys.data() + 1, n, d, scores.data(),
                                   size_t(padded));
            for (int i = 0; i < rows; ++i) {
                const float* qi = q.data() + size_t(i) * ld;
                for (int j = 0; j < padded; ++j) {
                    const float got = scores[size_t(i * padded + j)];
                    if (j >= n) {
                        ASSERT_EQ(got, -7.0f) << "written past n: row " << i << ", position " << j;
                        continue;
                    }
                    const float* kj = k.data() + size_t(j) * ld;
                    double exact = 0.0, qSum = 0.0, kSum = 0.0;
                    for (int t = 0; t < d; ++t) {
                        exact += double(qi[t]) * kj[t];
                        qSum += std::abs(qi[t]);
                        kSum += std::abs(kj[t]);
                    }
                    // Each byte is within half a step of its value: amax / 254.
                    const double bound = (kSum * amax(qi, d, 1) + qSum * amax(kj, d, 1)) / 254.0 * scale;
                    ASSERT_NEAR(got, exact * scale, bound * 1.01 + 1e-5) << "row " << i << ", position " << j;
                }
            }

            std::vector<uint8_t> p(size_t(rows) * size_t(padded), 99);
            std::vector<float> pScales(size_t(rows) * size_t(padded / 32), -1.0f);
            std::vector<double> sums(static_cast<size_t>(rows), 0.0);
            for (int i = 0; i < rows; ++i) {
                const float* row = scores.data() + size_t(i) * padded;
                const float top = *std::max_element(row, row + n);
                double exact = 0.0;
                for (int j = 0; j < n; ++j)
                    exact += std::exp(double(row[j]) - top);
                sums[size_t(i)] = table->expToBytes(row, n, padded, p.data() + size_t(i) * padded,
                                                    pScales.data() + size_t(i) * (padded / 32));
                EXPECT_NEAR(sums[size_t(i)], exact, 1e-5 * exact) << "row " << i;
                for (int b = 0; b < padded / 32; ++b) {
                    const float d8 = pScales[size_t(i * (padded / 32) + b)];
                    int largest = 0;
                    for (int j = b * 32; j < b * 32 + 32; ++j) {
                        const int byte = p[size_t(i * padded + j)];
                        largest = std::max(largest, byte);
                        if (j >= n) {
                            ASSERT_EQ(byte, 0) << "padding " << j;
                            continue;
                        }
                        ASSERT_NEAR(byte * d8, std::exp(double(row[j]) - top), 0.5 * d8 + 1e-5 * d8 * 255)
                            << "row " << i << ", position " << j;
                    }
                    EXPECT_EQ(largest, 255) << "block " << b << " is not scaled to its largest value";
                }
            }

            std::vector<float> out(size_t(rows) * size_t(ld), nan);
            table->attentionValues(p.data(), size_t(padded), pScales.data(), rows, values.data() + 1, n, d,
                                   out.data(), size_t(ld));
            for (int i = 0; i < rows; ++i)
                for (int f = 0; f < d; ++f) {
                    double exact = 0.0, bound = 0.0;
                    for (int j = 0; j < n; ++j) {
                        const double weight =
                            p[size_t(i * padded + j)] * double(pScales[size_t(i * (padded / 32) + j / 32)]);
                        exact += weight * v[size_t(j * ld + f)];
                        const int b0 = j / 32 * 32;
                        bound += weight *
                                 amax(v.data() + size_t(b0 * ld + f), std::min(32, n - b0), size_t(ld)) /
                                 254.0;
                    }
                    ASSERT_NEAR(out[size_t(i * ld + f)], exact, bound * 1.01 + 1e-5 * sums[size_t(i)])
                        << "row " << i << ", feature " << f;
                }
        }
    }
}

// The same rounding written as q8_0 blocks (the cross-attention caches of quantised models): the
// bytes of quantiseRow, its scale in f16, and every value read back within half a step plus the
// scale's f16 rounding; over a length that is not a whole number of the function's pieces.
TEST(IntegerPath, ActivationsAsQ8BlocksReadBackWithinAStep)
{
    const int k = 320;
    std::vector<float> x = normalValues(22, 3.0f, k);
    std::fill(x.begin() + 288, x.end(), 0.0f); // last block silent
    for (int i = 224; i < 256; ++i)            // a block whose f16 scale is subnormal
        x[size_t(i)] *= 1e-4f;
    std::vector<int8_t> q(k);
    std::vector<float> d(k / 32);
    kernels::quantiseRow(x.data(), k, q.data(), d.data());
    std::vector<uint8_t> blocks(tensorRowBytes(TensorType::Q8_0, k));
    kernels::quantiseToBlocks(x.data(), k, blocks.data());
    std::vector<float> back(k);
    kernels::toFloat(TensorType::Q8_0, blocks.data(), back.data(), k);
    for (int b = 0; b < k / 32; ++b) {
        uint16_t h;
        std::memcpy(&h, blocks.data() + size_t(b) * 34, 2);
        EXPECT_EQ(h, kernels::floatToFp16(d[size_t(b)])) << "block " << b;
        EXPECT_EQ(std::memcmp(blocks.data() + size_t(b) * 34 + 2, q.data() + 32 * b, 32), 0) << "block " << b;
        // The f16 scale is within 2^-11 of d, or within half the smallest subnormal step.
        const float scaleError = std::max(d[size_t(b)] / 2048.0f, std::ldexp(1.0f, -25));
        for (int i = 32 * b; i < 32 * b + 32; ++i)
            EXPECT_LE(std::abs(back[size_t(i)] - x[size_t(i)]), 0.5f * d[size_t(b)] + 127.0f * scaleError)
                << i;
    }
}

// The byte products are exact, so every path must give the plain integer sums, scaled per block,
// up to float rounding; shapes cover single and odd block counts, the row groups' tails, many
// activation rows, a transposed output and accumulation.
TEST(IntegerPath, Q8ProductsMatchExactIntegerSums)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    struct Shape
    {
        int k, rows, m;
        bool transposed, accumulate;
    };
    for (const Shape& shape :
         {Shape{32, 5, 1, false, false}, Shape{96, 11, 3, false, true}, Shape{384, 9, 7, true, false},
          Shape{64, 16, 16, false, true}, Shape{96, 38, 21, false, true}, Shape{64, 20, 9, true, false},
          // Decoding steps over more than 16 blocks, the last chunk odd.
          Shape{1536, 6, 1, false, true}, Shape{544, 7, 2, true, false},
          // Decoding steps read rows in 64-byte pieces whose pattern repeats every 32 blocks: rows
          // of exactly one and of two repeats, and of two blocks (the cross-attention keys).
          Shape{1024, 9, 3, false, false}, Shape{2048, 5, 1, false, true}, Shape{64, 37, 1, false, false}}) {
        const int k = shape.k, rows = shape.rows, m = shape.m, blocks = k / 32;
        auto bytes = randomRows(TensorType::Q8_0, rows, k, rng);
        for (int r = 0; r < rows; ++r) // extreme bytes: -128 weights against +-127 activations
            bytes[size_t(r) * size_t(blocks) * 34 + 2] = 0x80;
        bytes.insert(bytes.begin(), 1, 0); // misaligned rows
        const size_t rowBytes = tensorRowBytes(TensorType::Q8_0, k);
        std::vector<int8_t> xq(size_t(m) * size_t(k));
        std::vector<float> xd(size_t(m) * size_t(blocks));
        for (int i = 0; i < m; ++i) {
            std::vector<float> x(static_cast<size_t>(k));
            for (float& v : x)
                v = u(rng);
            x[0] = i % 2 ? 1.0f : -1.0f;
            kernels::portableKernels()->quantiseRow(x.data(), k, xq.data() + size_t(i) * size_t(k),
                                                    xd.data() + size_t(i) * size_t(blocks));
        }
        const int r0 = 1;
        std::vector<double> expected(size_t(m) * size_t(rows), 0.0);
        for (int r = r0; r < rows; ++r) {
            const uint8_t* row = bytes.data() + 1 + size_t(r) * rowBytes;
            for (int i = 0; i < m; ++i) {
                double sum = 0;
                for (int b = 0; b < blocks; ++b) {
                    int64_t s = 0;
                    for (int j = 0; j < 32; ++j)
                        s += int64_t(int8_t(row[size_t(b) * 34 + 2 + size_t(j)])) *
                             xq[size_t(i * k + b * 32 + j)];
                    uint16_t h;
                    std::memcpy(&h, row + size_t(b) * 34, 2);
                    sum += double(s) * kernels::fp16ToFloat(h) * xd[size_t(i * blocks + b)];
                }
                expected[size_t(i) * size_t(rows) + size_t(r)] = sum;
            }
        }
        const size_t strideM = shape.transposed ? 1 : size_t(rows),
                     strideN = shape.transposed ? size_t(m) : 1;
        for (const kernels::KernelTable* table : runnableTables()) {
            SCOPED_TRACE(std::string(table->name) + " k=" + std::to_string(k) + " m=" + std::to_string(m));
            std::vector<float> y(size_t(m) * size_t(rows), 0.5f);
            table->gemmQ8(bytes.data() + 1, rowBytes, k, r0, rows, xq.data(), xd.data(), m, y.data(), strideM,
                          strideN, shape.accumulate);
            for (int r = r0; r < rows; ++r) {
                for (int i = 0; i < m; ++i) {
                    const double want =
                        expected[size_t(i) * size_t(rows) + size_t(r)] + (shape.accumulate ? 0.5 : 0.0);
                    const float got = y[size_t(i) * strideM + size_t(r - r0) * strideN];
                    ASSERT_NEAR(got, want, 1e-5 * (std::abs(want) + 1.0))
                        << "row " << r << ", activation " << i;
                }
            }
        }
    }
}

// Dense products against a double-precision reference, on each table's own product and on the
// OpenBLAS one: every layout of B, with and without accumulation, remainders in every dimension,
// depths and widths over several of the kernel's blocks, strides wider than the rows and no
// pointer aligned. C holds NaN where it is only to be written, and its columns past N must stay.
TEST(Gemm, MatchesADoubleReference)
{
    using kernels::GemmB;
    struct Case
    {
        int M, N, K;
        GemmB layout;
        float alpha;
        bool accumulate;
        int pad; // extra floats (or halves) at the end of every row of A, B and C
        bool nonFinite = false;
    };
    const Case cases[] = {
        {1, 1, 1, GemmB::F32Rows, 1.0f, false, 0},
        {15, 33, 17, GemmB::F32Rows, 1.0f, true, 3},        // one row past a tile, one column past a panel
        {37, 75, 240, GemmB::F16Rows, 0.125f, false, 5},    // a convolution's depth
        {29, 1500, 64, GemmB::F32Rows, 0.125f, false, 136}, // attention scores: strided heads
        {30, 64, 1500, GemmB::F32Plain, 1.0f, true, 448},   // attention output: several depth blocks
        {20, 1000, 600, GemmB::F16Rows, -0.5f, true, 1},    // several depth and width blocks
        {28, 48, 520, GemmB::F32Plain, 2.0f, false, 0},
        {13, 40, 300, GemmB::F16Rows, 1.0f, false, 2, true},
        {17, 35, 70, GemmB::F32Rows, 1.0f, true, 1, true},
        {9, 50, 33, GemmB::F32Plain, 1.0f, false, 0, true},
        {3, 5, 0, GemmB::F32Rows, 1.0f, false, 1},
        {3, 5, 0, GemmB::F32Plain, 1.0f, true, 1},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Case& c : cases) {
        const bool half = c.layout == GemmB::F16Rows, plain = c.layout == GemmB::F32Plain;
        const int lda = c.K + c.pad, ldc = c.N + c.pad;
        const int ldb = (plain ? c.N : c.K) + c.pad, bRows = plain ? c.K : c.N;
        // One float (or three bytes) before every operand, so that none starts on a vector boundary.
        std::vector<float> a(1 + size_t(c.M) * size_t(lda));
        for (float& v : a)
            v = u(rng);
        std::vector<float> b(size_t(bRows) * size_t(ldb));
        for (float& v : b)
            v = half ? kernels::fp16ToFloat(kernels::floatToFp16(u(rng))) : u(rng);
        auto bAt = [&](int k, int j) -> float& {
            return plain ? b[size_t(k) * size_t(ldb) + size_t(j)] : b[size_t(j) * size_t(ldb) + size_t(k)];
        };
        if (c.nonFinite) {
            a[1 + size_t(c.M / 2) * size_t(lda) + size_t(c.K / 3)] = inf;
            bAt(c.K - 1, c.N - 2) = nan;
            bAt(c.K / 2, 0) = -inf;
        }
        std::vector<uint8_t> bBytes(3 + b.size() * (half ? 2 : 4));
        for (size_t n = 0; n < b.size(); ++n) {
            if (half) {
                const uint16_t h = kernels::floatToFp16(b[n]);
                std::memcpy(bBytes.data() + 3 + 2 * n, &h, 2);
            } else {
                std::memcpy(bBytes.data() + 3 + 4 * n, &b[n], 4);
            }
        }
        // f32 operands sit one float in (floats themselves stay 4-byte aligned), f16 rows at odd bytes.
        std::vector<float> bF32(1 + b.size());
        std::copy(b.begin(), b.end(), bF32.begin() + 1);
        const void* bArg = half ? static_cast<const void*>(bBytes.data() + 3) : bF32.data() + 1;

        std::vector<float> before(1 + size_t(c.M) * size_t(ldc));
        for (int i = 0; i < c.M; ++i)
            for (int j = 0; j < ldc; ++j)
                before[1 + size_t(i) * size_t(ldc) + size_t(j)] = j >= c.N       ? 7.0f
                                                                  : c.accumulate ? u(rng)
                                                                                 : nan;

        std::vector<double> want(size_t(c.M) * size_t(c.N)), magnitude(want.size());
        for (int i = 0; i < c.M; ++i) {
            for (int j = 0; j < c.N; ++j) {
                double sum = 0, abs = 0;
                for (int k = 0; k < c.K; ++k) {
                    const double p = double(a[1 + size_t(i) * size_t(lda) + size_t(k)]) * bAt(k, j);
                    sum += p;
                    abs += std::abs(p);
                }
                const float old = before[1 + size_t(i) * size_t(ldc) + size_t(j)];
                want[size_t(i) * size_t(c.N) + size_t(j)] = c.alpha * sum + (c.accumulate ? old : 0.0);
                magnitude[size_t(i) * size_t(c.N) + size_t(j)] =
                    std::abs(c.alpha) * abs + (c.accumulate ? std::abs(old) : 0.0);
            }
        }

        struct Path
        {
            std::string name;
            decltype(kernels::KernelTable::gemm) run;
        };
        std::vector<Path> paths = {{"OpenBLAS", kernels::blasGemm}};
        for (const kernels::KernelTable* table : runnableTables())
            if (table->gemm)
                paths.push_back({table->name, table->gemm});
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name + " M=" + std::to_string(c.M) + " N=" + std::to_string(c.N) +
                         " K=" + std::to_string(c.K) + " layout " + std::to_string(int(c.layout)) +
                         (c.accumulate ? " accumulating" : ""));
            std::vector<float> out = before;
            path.run(c.M, c.N, c.K, c.alpha, a.data() + 1, lda, bArg, ldb, c.layout, out.data() + 1, ldc,
                     c.accumulate);
            int wrong = 0;
            for (int i = 0; i < c.M && wrong < 5; ++i) {
                for (int j = 0; j < ldc && wrong < 5; ++j) {
                    const float got = out[1 + size_t(i) * size_t(ldc) + size_t(j)];
                    if (j >= c.N) {
                        wrong += got != 7.0f;
                        EXPECT_EQ(got, 7.0f) << "past N, row " << i << " column " << j;
                        continue;
                    }
                    const double w = want[size_t(i) * size_t(c.N) + size_t(j)];
                    const bool ok = std::isfinite(w)
                                        ? std::abs(got - w) <=
                                              1e-5 * magnitude[size_t(i) * size_t(c.N) + size_t(j)] + 1e-6
                                        : (std::isnan(w) ? std::isnan(got) : got == w);
                    wrong += !ok;
                    EXPECT_TRUE(ok) << "row " << i << " column " << j << ": " << got << ", expected " << w;
                }
            }
        }
    }
}

// Which path each processor gets, and the refusal of a forced path it cannot run.
TEST(KernelDispatch, ChoosesTheBestPathAndRefusesImpossibleOnes)
{
    using kernels::CpuFeatures;
    CpuFeatures none;
    CpuFeatures haswell;
    haswell.avx2 = true;
    CpuFeatures skylakeX = haswell;
    skylakeX.avx512 = true;
    CpuFeatures zen4 = skylakeX;
    zen4.avx512Vnni = zen4.avx512Bf16 = true;
    CpuFeatures cortexA53;
    cortexA53.neon = true;
    CpuFeatures cortexA76 = cortexA53;
    cortexA76.neonDot = true;
    struct Case
    {
        const CpuFeatures* features;
        const char* forced;
        const char* x86;   // expected table on x86-64 (nullptr: refused)
        const char* arm64; // on ARM64
    };
    const Case cases[] = {
        {&none, "", "portable", "portable"},
        {&haswell, "", "avx2", "portable"},
        {&skylakeX, "", "avx512", "portable"},
        {&zen4, "", "avx512-vnni", "portable"},
        {&zen4, "portable", "portable", "portable"},
        {&zen4, "avx2", "avx2", nullptr},
        {&haswell, "avx512", nullptr, nullptr},
        {&none, "avx2", nullptr, nullptr},
        {&cortexA53, "", "portable", "neon"},
        {&cortexA76, "", "portable", "neon-dotprod"},
        {&cortexA53, "neon-dotprod", nullptr, nullptr},
        {&zen4, "sse9", nullptr, nullptr},
    };
    for (const Case& c : cases) {
#if defined(__x86_64__)
        const char* want = c.x86;
#elif defined(__aarch64__)
        const char* want = c.arm64;
#else
        const char* want = std::string_view(c.forced).empty() || std::string_view(c.forced) == "portable"
                               ? "portable"
                               : nullptr;
#endif
        std::string error;
        const kernels::KernelTable* table = kernels::chooseKernels(*c.features, c.forced, error);
        if (want) {
            ASSERT_TRUE(table) << c.forced << ": " << error;
            EXPECT_STREQ(table->name, want) << "forced \"" << c.forced << "\"";
        } else {
            EXPECT_FALSE(table) << "forced \"" << c.forced << "\" gave " << table->name;
            EXPECT_NE(error.find(std::string("QUILLO_ENGINE_KERNELS=") + c.forced), std::string::npos)
                << error;
            EXPECT_NE(error.find("portable"), std::string::npos)
                << "the message names the paths to use: " << error;
        }
    }
}

TEST(ThreadPool, CoversEveryIndexOnceForAnySplit)
{
    for (int threads : {1, 2, 3}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (int64_t n : {0, 1, 5, 64, 1000, 1001}) {
            for (int64_t grain : {1, 16, 4096}) {
                std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
                pool.parallelFor(n, grain, [&](int64_t b, int64_t e) {
                    EXPECT_LE(0, b);
                    EXPECT_LT(b, e);
                    EXPECT_LE(e, n);
                    for (int64_t i = b; i < e; ++i)
                        hits[size_t(i)]++;
                });
                for (int64_t i = 0; i < n; ++i)
                    ASSERT_EQ(hits[size_t(i)].load(), 1)
                        << threads << " threads, n=" << n << ", grain=" << grain;
            }
        }
        std::vector<std::atomic<int>> members(static_cast<size_t>(threads));
        for (int round = 0; round < 200; ++round)
            pool.run([&](int index, int size) {
                EXPECT_EQ(size, threads);
                members[size_t(index)]++;
            });
        for (auto& m : members)
            EXPECT_EQ(m.load(), 200);
    }
}

// Pieces go to whichever member is free; the member index handed to a piece must never be in use
// by another piece at the same time, since it selects per-thread scratch space.
TEST(ThreadPool, MemberIndexIsNeverSharedByPiecesRunningAtOnce)
{
    ThreadPool pool(3);
    std::vector<std::atomic<int>> running(3);
    std::atomic<int> clashes{0}, calls{0};
    for (int round = 0; round < 300; ++round) {
        pool.forRanges(97, 1, 8, [&](int member, int64_t begin, int64_t end) {
            ASSERT_GE(member, 0);
            ASSERT_LT(member, 3);
            if (running[size_t(member)].fetch_add(1) != 0)
                clashes++;
            volatile double sink = 0;
            for (int64_t i = begin * 200; i < end * 200; ++i)
                sink = sink + double(i);
            running[size_t(member)].fetch_sub(1);
            calls++;
        });
    }
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(calls.load(), 300 * 24); // 97 items in at most 3 * 8 pieces
}

// A job that throws on the calling thread ends the section with the exception, without waiting for
// pieces nobody will run, and the pool keeps working.
TEST(ThreadPool, ExceptionFromTheCallersPiecePropagatesAndThePoolRecovers)
{
    ThreadPool pool(2);
    const auto caller = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        EXPECT_THROW(pool.forRanges(10000, 1, 5000,
                                    [&](int, int64_t, int64_t) {
                                        if (std::this_thread::get_id() == caller)
                                            throw std::runtime_error("piece failed");
                                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                                    }),
                     std::runtime_error);
        std::vector<std::atomic<int>> hits(100);
        pool.parallelFor(100, 1, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i)
                hits[size_t(i)]++;
        });
        for (auto& h : hits)
            ASSERT_EQ(h.load(), 1);
    }
}

// The log-mel spectrogram written out directly: reflect padding, periodic Hann window, a DFT by
// definition, the filter bank, log10 with its floors, scaled.
std::vector<double> plainLogMel(const std::vector<float>& audio, const MelFilters& filters)
{
    std::vector<double> x(audio.begin(), audio.end());
    x.resize(x.size() + kWindowSamples, 0.0);
    std::vector<double> padded;
    for (int i = 200; i >= 1; --i)
        padded.push_back(x[size_t(i)]);
    padded.insert(padded.end(), x.begin(), x.end());
    for (size_t i = 2; i <= 201; ++i)
        padded.push_back(x[x.size() - i]);
    const size_t frames = x.size() / kHopLength;
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> basis(201 * 400);
    for (int k = 0; k < 201; ++k) {
        for (int n = 0; n < 400; ++n) {
            const double window = 0.5 * (1 - std::cos(2 * pi * n / 400));
            basis[size_t(k) * 400 + size_t(n)] = window * std::polar(1.0, -2 * pi * k * n / 400);
        }
    }
    std::vector<double> mel(size_t(filters.n_mel) * frames, 0.0);
    for (size_t f = 0; f < frames; ++f) {
        const double* frame = padded.data() + f * kHopLength;
        if (std::all_of(frame, frame + 400, [](double v) { return v == 0.0; }))
            continue; // a silent frame has no energy in any bin
        std::vector<double> power(201);
        for (int k = 0; k < 201; ++k) {
            std::complex<double> sum = 0;
            for (int n = 0; n < 400; ++n)
                sum += frame[n] * basis[size_t(k) * 400 + size_t(n)];
            power[size_t(k)] = std::norm(sum);
        }
        for (int m = 0; m < filters.n_mel; ++m) {
            double acc = 0;
            for (int k = 0; k < 201; ++k)
                acc += double(filters.data[size_t(m) * 201 + size_t(k)]) * power[size_t(k)];
            mel[size_t(m) * frames + f] = acc;
        }
    }
    double top = -1e300;
    for (double& v : mel) {
        v = std::log10(std::max(v, 1e-10));
        top = std::max(top, v);
    }
    for (double& v : mel)
        v = (std::max(v, top - 8.0) + 4.0) / 4.0;
    return mel;
}

TEST(MelSpectrogram, MatchesADirectDft)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, 0.02f);
    MelFilters filters;
    filters.n_mel = 80;
    filters.n_fft = 201;
    filters.data.resize(80 * 201);
    for (float& v : filters.data)
        v = u(rng);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // 0.3 s: a tone plus noise, with a loud first sample so that the reflection at the start shows.
    std::vector<float> audio(4800);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.4f * std::sin(float(i) * 0.07f) + noise(rng);
    audio[1] = 0.9f;

    ThreadPool pool(2);
    const Mel mel = computeLogMel(filters, audio, pool);
    ASSERT_EQ(mel.n_mels, 80);
    ASSERT_EQ(mel.n_frames, (4800 + kWindowSamples) / kHopLength);
    const auto expected = plainLogMel(audio, filters);
    ASSERT_EQ(mel.data.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(double(mel.data[i]) - expected[i]));
    EXPECT_LT(worst, 2e-5);

    // Silence alone is flat at the floor: (log10(1e-10) + 4) / 4.
    const Mel silent = computeLogMel(filters, {}, pool);
    ASSERT_EQ(silent.n_frames, kWindowFrames);
    for (float v : silent.data)
        ASSERT_EQ(v, -1.5f);
}

} // namespace
} // namespace whisper
