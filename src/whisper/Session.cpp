// The Whisper encoder and decoder over a shared, memory-mapped Model.
//
// Numerics, which any reference of this computation must follow to agree with it:
// - GELU is the exact form 0.5 x (1 + erf(x / sqrt 2)) as in the original model (not the tanh
//   approximation); erf is evaluated with an approximation of absolute error below 1e-6.
// - LayerNorm uses eps 1e-5 and the biased variance; attention scores are scaled by 1/sqrt(d_head).
// - The encoder reads 2 * n_audio_ctx mel frames (3000 for the published models) from the
//   requested offset, zeros past the end of the spectrogram, with the convolutions' zero padding.
// - The decoder's logits are those of the last token only (of every token for decodeEach()):
//   final LayerNorm, then the product with the token embedding.
// - A decoder pass of fewer than 16 tokens computes each token's row on its own, with the
//   kernels and ranges a pass of that token alone uses: its values do not depend on the tokens fed
//   beside it, to the bit.
// - The cross-attention keys and values are kept in f16 (as whisper.cpp keeps its caches); the
//   logits move by about 1e-5 of their magnitude against an f32 cache. Quantised models keep them
//   as q8_0 blocks (up to 1/254 of a block's largest magnitude per value), and the query meets
//   the keys on the integer path like any other activation.
// Weights stay in their file type: f16 matrices are read as they stand by our own dense products
// where the processor has them (AVX-512; the panels they pack are widened on the way), else
// widened one matrix at a time into a scratch buffer for OpenBLAS, before each batched product
// (encoder, long prompts), and read directly by the GEMV kernels for the decoder's few-token
// steps. q8_0 matrices, and q5 ones through the q8_0 blocks
// the loader makes of them (Tensor::q8), take the integer path for decoding steps, and for
// batched products too where the processor has byte dot-product instructions (elsewhere they are
// widened like f16 ones):
// the activations are quantised per 32-value block to bytes (scale = largest magnitude / 127),
// and each block's byte products are summed exactly before both scales apply; against the
// widened weights this moves a product by well under 1 % of its magnitude. Where the layers take
// this path, so does the encoder's attention: its queries, keys, values and probabilities are
// quantised the same way. OpenBLAS runs single-threaded; our pool splits each product by rows.

#include "whisper/Session.h"

#include "whisper/DecodeOptions.h"
#include "whisper/Kernels.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/ModelLoader.h"
#include "whisper/PageBuffer.h"
#include "whisper/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

extern "C" void openblas_set_num_threads(int);

namespace whisper {

namespace {

// Below this many rows a product is a series of GEMVs straight from the stored weights.
constexpr int kGemmMinRows = 16;
// Rows of a weight matrix processed together by the GEMV path, so that a prompt's rows reuse
// them from cache.
constexpr int kGemvBlockRows = 64;

// The integer path's tiles: activation rows and weight rows of one piece of a batched product.
// The kernels may repack a piece's weight rows before they run (see KernelsAvx512.inc), which
// pays off only over many activation rows; both stay in the second-level cache.
constexpr int kIntegerRows = 256;
constexpr int kIntegerCols = 64;

// The encoder's feed-forward block and its second convolution run over this many positions at a
// time, so that their wide intermediate rows (4 x n_state, 3 x n_state) never exist for all 1500.
constexpr int kEncoderChunkRows = 512;
// The encoder's attention runs per head over bands of this many queries, whose scores against
// all keys stay in the second-level cache between its two products.
constexpr int kAttentionBand = 128;
// The cross-attention caches are filled this many encoder positions at a time.
constexpr int kCrossChunkRows = 256;
static_assert(kCrossChunkRows % 32 == 0, "a chunk of cached values starts a q8_0 block");
// Passes of few tokens compute every row on its own (see gemvProducts), which decodeEach() promises.
static_assert(Session::kMaxDecodeEach < kGemmMinRows, "decodeEach passes take the row-by-row path");
// Rows of one OpenBLAS call in the convolutions. OpenBLAS packs its operands into per-thread
// buffers whose pages stay resident for the life of the process; a whole thread's share of
// conv1's 3000 rows would touch about 1.6 MB of each, a band of 128 a third of that. Where the
// layers take the integer path the convolutions are the largest products left on OpenBLAS (the
// layers' own products, on f16 models, touch the buffers fully anyway).
constexpr int kConvolutionBlasRows = 128;

struct MatrixView
{
    TensorType type = TensorType::F32;
    const uint8_t* data = nullptr;
    int rows = 0; // output features
    int cols = 0; // input features
    size_t rowBytes = 0;
    const float* f32 = nullptr; // set when the rows can be used as floats in place

    bool integer() const { return type == TensorType::Q8_0 && cols % 32 == 0; }
};

// Activation rows quantised for the integer path: bytes `q` and block scales `d`, in `lent`
// space while it is given and large enough, else in the struct's own vectors.
struct QuantisedRows
{
    int8_t* q = nullptr;
    float* d = nullptr;

    struct Space
    {
        int8_t* q = nullptr;
        float* d = nullptr;
        size_t values = 0; // room for this many bytes and values / 32 scales
    } lent;
    std::vector<int8_t> ownQ;
    std::vector<float> ownD;
};

MatrixView viewOf(const Tensor* t)
{
    MatrixView m;
    m.type = t->type;
    m.data = t->data;
    m.cols = int(t->ne[0] * (t->n_dims == 3 ? t->ne[1] : 1));
    m.rows = int(t->elements() / m.cols);
    m.rowBytes = tensorRowBytes(t->type, m.cols);
    m.f32 = t->f32;
    if (t->q8) {
        m.type = TensorType::Q8_0;
        m.data = t->q8;
        m.rowBytes = tensorRowBytes(TensorType::Q8_0, m.cols);
    }
    return m;
}

void useSingleThreadedBlas()
{
    // Each product is split across our own workers; OpenBLAS's threads would spin beside them.
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

} // namespace

struct Session::Impl
{
    const Model& model;
    const Hparams& hp;
    const ModelWeights& w;
    mutable ThreadPool pool;

    int n_ctx; // encoder positions
    int n_state;
    int n_head; // encoder heads
    int d_head;
    int n_text_head; // decoder heads
    int d_text_head;
    int n_text_ctx;

    std::vector<std::vector<float>> scratch; // per thread: attention scores
    // Models whose layers take the integer path also run the encoder's attention products on
    // 8-bit blocks: keys per head along d_head, values transposed along the positions (zero-padded
    // to `attentionCtx`), queries and the unnormalised probabilities quantised per row.
    bool integerAttention = false;
    // Where the kernels have it, keys and values are packed once per layer for the byte products
    // and the probabilities are unsigned bytes with a scale per block (attentionBytes in Kernels.h).
    bool packedAttention = false;
    int attentionCtx = 0; // positions in a row of scores
    // The last two f16 matrices widened to f32 (the feed-forward block alternates between two
    // over its chunks), by the address of their stored data.
    struct Widened
    {
        const uint8_t* source = nullptr;
        std::vector<float> data;
    };
    Widened widened[2];
    int lastWidened = 0;
    QuantisedRows quantised[4]; // the activations of the current products, bytes

    // The encoder's buffers and the cross-attention caches share one allocation: each stage of an
    // encoding (the convolutions, the layers, the caches) lays its buffers over what the stage
    // before no longer needs, and the caches of the previous window are dead once the next one is
    // encoded. The encoder output sits at the end, where the layers' residual stream was.
    // Offsets in floats from the start of the arena.
    struct Layout
    {
        size_t im2col = 0, conv1Weights = 0, conv2Weights = 0, conv1Out = 0, unfolded = 0; // convolutions
        size_t q = 0, k = 0, v = 0, h = 0, mlp = 0, scores = 0, quantised = 0;             // layers
        size_t quantisedValues = 0;
        size_t attentionBlocks = 0; // keys and values as bytes (integer attention): q8_0 blocks or packed
        size_t crossTemp = 0;       // caches
        size_t x = 0, total = 0;
    } layout;
    // Once decoding starts, everything of the arena but the cross-attention caches is given back
    // to the system: the decoder's weights, the token embedding above all, come into memory then,
    // and the encoder's buffers would only add to them.
    PageBuffer arena;
    bool encoderBuffersReleased = false;
    float* arenaFloats() const { return static_cast<float*>(arena.data()); }

    // Per decoder layer: keys as [head][position][d_head], values transposed as
    // [head][d_head][position], so that both products of a decoding step are GEMVs over
    // contiguous rows. f16 to halve what each decoded token streams through; quantised models keep
    // them as q8_0 blocks (keys in blocks along d_head, values along positions, zero-padded to
    // whole blocks), which halves them once more. All keys lie at the start of the arena, then
    // all values.
    TensorType cacheType = TensorType::F16;
    size_t keyRowBytes = 0;   // one position of one head
    size_t valueRowBytes = 0; // one feature over every position
    int paddedCtx = 0;        // positions in a value row, whole blocks for q8_0
    size_t layerKeyBytes() const { return size_t(n_text_head) * size_t(n_ctx) * keyRowBytes; }
    size_t layerValueBytes() const { return size_t(n_state) * valueRowBytes; }
    size_t cacheBytes() const { return w.decoder.size() * (layerKeyBytes() + layerValueBytes()); }
    uint8_t* crossKeys(size_t layer) { return static_cast<uint8_t*>(arena.data()) + layer * layerKeyBytes(); }
    uint8_t* crossValues(size_t layer)
    {
        return static_cast<uint8_t*>(arena.data()) + w.decoder.size() * layerKeyBytes() +
               layer * layerValueBytes();
    }
    // The self-attention keys and values: per decoder layer, position x n_state, for every position
    // of the text context; their pages come into memory as decoding reaches the positions.
    PageBuffer selfCaches;
    float* selfKeys(size_t layer) const
    {
        return static_cast<float*>(selfCaches.data()) + 2 * layer * size_t(n_text_ctx) * n_state;
    }
    float* selfValues(size_t layer) const { return selfKeys(layer) + size_t(n_text_ctx) * n_state; }
    bool encoded = false;

    std::vector<float> dx, dh, dq, dattn, dmlp, logits;

    Impl(const Model& m, int threads)
        : model(m), hp(m.hparams()), w(m.weights()), pool(threads), n_ctx(hp.n_audio_ctx),
          n_state(hp.n_audio_state), n_head(hp.n_audio_head), d_head(hp.n_audio_state / hp.n_audio_head),
          n_text_head(hp.n_text_head), d_text_head(hp.n_text_state / hp.n_text_head),
          n_text_ctx(hp.n_text_ctx), scratch(size_t(pool.size()))
    {
        useSingleThreadedBlas();
        planCaches();
        planArena();
    }

    void planCaches()
    {
        // The query is quantised per block of one head for the scores, so the heads must be whole
        // blocks.
        const bool quantisedModel =
            !w.decoder.empty() && viewOf(w.decoder[0].cross_attn.key_w).integer() && d_text_head % 32 == 0;
        cacheType = quantisedModel ? TensorType::Q8_0 : TensorType::F16;
        paddedCtx = quantisedModel ? (n_ctx + 31) / 32 * 32 : n_ctx;
        keyRowBytes = tensorRowBytes(cacheType, d_text_head);
        valueRowBytes = tensorRowBytes(cacheType, paddedCtx);
    }

    size_t ctxState() const { return size_t(n_ctx) * n_state; }

    void planArena()
    {
        const size_t S = ctxState();
        const size_t state = size_t(n_state);
        const size_t frames = size_t(2 * n_ctx);
        const size_t chunk = size_t(std::min(n_ctx, kEncoderChunkRows));
        Layout& a = layout;
        // Convolutions: the input unfolded for conv1 and its weights as f32, then conv2's weights
        // over both; conv1's output; conv2's input unfolded a chunk at a time.
        a.im2col = 0;
        a.conv1Weights = frames * 3 * size_t(hp.n_mels);
        a.conv2Weights = 0;
        const size_t weights = std::max(a.conv1Weights + 3 * size_t(hp.n_mels) * state, 3 * state * state);
        a.conv1Out = weights;
        a.unfolded = a.conv1Out + frames * state;
        const size_t convEnd = a.unfolded + chunk * 3 * state;
        // Layers: queries, keys, values, the normalised rows, the feed-forward chunk, and each
        // worker's attention scores.
        a.q = 0;
        a.k = S;
        a.v = 2 * S;
        a.h = 3 * S;
        a.mlp = 4 * S;
        a.scores = a.mlp + chunk * 4 * state;
        // Quantised activations of the layers' products, when these take the integer path.
        const bool integer =
            !w.encoder.empty() && viewOf(w.encoder[0].mlp2_w).integer() && kernels::batchedQ8();
        integerAttention = integer && d_head % 32 == 0;
        packedAttention = integerAttention && kernels::attentionBytes() && d_head <= 256;
        attentionCtx = integerAttention ? (n_ctx + 31) / 32 * 32 : n_ctx;
        a.quantised = a.scores + size_t(pool.size()) * attentionScratch();
        a.quantisedValues = integer ? size_t(std::max(size_t(n_ctx), chunk * 4)) * state : 0;
        // The attention's blocks lie over the feed-forward chunk, which is dead while attention
        // runs, where they fit (they do unless the context is a position or two), else after the
        // quantised activations.
        const size_t quantisedEnd = a.quantised + (a.quantisedValues + 3) / 4 + a.quantisedValues / 32;
        const size_t blockFloats =
            packedAttention ? (size_t(n_head) * headBlockBytes() + 3) / 4
            : integerAttention
                ? (size_t(n_head) * n_ctx * attentionKeyRowBytes() + state * attentionValueRowBytes() + 3) / 4
                : 0;
        a.attentionBlocks = blockFloats <= chunk * 4 * state ? a.mlp : quantisedEnd;
        const size_t layersEnd = std::max(quantisedEnd, a.attentionBlocks + blockFloats);
        // Caches: keys and values of every decoder layer, and one chunk of positions of keys and
        // of transposed values in f32 on their way there.
        a.crossTemp = (cacheBytes() + sizeof(float) - 1) / sizeof(float);
        const size_t cacheEnd = a.crossTemp + 2 * size_t(kCrossChunkRows) * state;
        a.x = std::max({convEnd, layersEnd, cacheEnd});
        a.total = a.x + S;
    }

    // Floats of one worker's attention scratch: a band of queries against every key, and the
    // band's row sums; with integer attention also the band's quantised queries and probabilities
    // (bytes and block scales).
    size_t attentionScratch() const
    {
        const size_t band = kAttentionBand, scores = band * size_t(attentionCtx);
        if (!integerAttention)
            return scores + band;
        const size_t queries = band * size_t(d_head);
        return scores + band + (scores + queries + 3) / 4 + (scores + queries) / 32;
    }
    size_t attentionKeyRowBytes() const { return tensorRowBytes(TensorType::Q8_0, d_head); }
    size_t attentionValueRowBytes() const { return tensorRowBytes(TensorType::Q8_0, attentionCtx); }
    // One head's packed keys, then its packed values.
    size_t headBlockBytes() const
    {
        return kernels::packedKeysBytes(n_ctx, d_head) + kernels::packedValuesBytes(n_ctx, d_head);
    }

    float* scratchOf(int thread, size_t count)
    {
        auto& s = scratch[size_t(thread)];
        if (s.size() < count)
            s.resize(count);
        return s.data();
    }

    // The matrix as f32 rows: in place when the file holds aligned f32, else widened into one of
    // `widened` (unless it still holds them).
    const float* widen(const MatrixView& W)
    {
        if (W.f32)
            return W.f32;
        for (int s = 0; s < 2; ++s) {
            if (widened[s].source == W.data) {
                lastWidened = s;
                return widened[s].data.data();
            }
        }
        lastWidened = 1 - lastWidened;
        Widened& slot = widened[lastWidened];
        slot.source = W.data;
        slot.data.resize(size_t(W.rows) * size_t(W.cols));
        return widenInto(W, slot.data.data());
    }

    // M rows of K activations into `out` (parallel for many rows).
    const QuantisedRows& quantise(const float* X, int M, int K, QuantisedRows& out)
    {
        const size_t values = size_t(M) * K;
        if (values <= out.lent.values) {
            out.q = out.lent.q;
            out.d = out.lent.d;
        } else {
            out.ownQ.resize(values);
            out.ownD.resize(values / 32);
            out.q = out.ownQ.data();
            out.d = out.ownD.data();
        }
        auto body = [&](int64_t m0, int64_t m1) {
            for (int64_t m = m0; m < m1; ++m)
                kernels::quantiseRow(X + size_t(m) * K, K, out.q + size_t(m) * K,
                                     out.d + size_t(m) * (K / 32));
        };
        if (M < kGemmMinRows)
            body(0, M);
        else
            pool.parallelFor(M, 16, body);
        return out;
    }

    // `W` widened into `out` (rows x cols floats), or its rows in place when they are f32 already.
    const float* widenInto(const MatrixView& W, float* out)
    {
        if (W.f32)
            return W.f32;
        const int K = W.cols;
        pool.parallelFor(W.rows, 16, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r)
                kernels::toFloat(W.type, W.data + size_t(r) * W.rowBytes, out + size_t(r) * K, K);
        });
        return out;
    }

    // Y[M x N] (+)= X[M x K] W^T + bias, where W holds N rows of K values. `widenedWeights`, when
    // given, are W's rows as f32 (for products that take the f32 path). `blasRows`, when given,
    // caps the rows of X that one OpenBLAS call takes.
    // `quantisedX`, when given, is X already quantised (for products of one input that take the
    // integer path).
    void linear(const Tensor* weight, const Tensor* bias, const float* X, int M, float* Y, bool accumulate,
                const float* widenedWeights = nullptr, int blasRows = 0,
                const QuantisedRows* quantisedX = nullptr)
    {
        const MatrixView W = viewOf(weight);
        const int N = W.rows, K = W.cols;
        const float* b = bias ? bias->f32 : nullptr;
        if (M >= kGemmMinRows && W.integer() && kernels::batchedQ8()) {
            const QuantisedRows& xq = quantisedX ? *quantisedX : quantise(X, M, K, quantised[0]);
            const int64_t rowTiles = (M + kIntegerRows - 1) / kIntegerRows;
            const int64_t colTiles = (N + kIntegerCols - 1) / kIntegerCols;
            pool.forRanges(
                rowTiles * colTiles, 1, int(rowTiles * colTiles), [&](int, int64_t u0, int64_t u1) {
                    for (int64_t u = u0; u < u1; ++u) {
                        const int m0 = int(u % rowTiles) * kIntegerRows,
                                  n0 = int(u / rowTiles) * kIntegerCols;
                        const int rows = std::min(kIntegerRows, M - m0), n1 = std::min(N, n0 + kIntegerCols);
                        float* y = Y + size_t(m0) * N + n0;
                        kernels::gemmQ8(W.data, W.rowBytes, K, n0, n1, xq.q + size_t(m0) * K,
                                        xq.d + size_t(m0) * (K / 32), rows, y, size_t(N), 1, accumulate);
                        if (b) {
                            for (int m = 0; m < rows; ++m)
                                kernels::add(y + size_t(m) * N, b + n0, n1 - n0);
                        }
                    }
                });
            return;
        }
        if (M >= kGemmMinRows) {
            // Each thread takes a band of rows of X against all of W: this split runs the
            // products closer to their peak than splitting the output columns. Our own products
            // read f16 rows as they stand; for OpenBLAS the weights are widened once, together.
            const bool own = kernels::ownGemm();
            const void* B = widenedWeights;
            kernels::GemmB layout = kernels::GemmB::F32Rows;
            if (!B && own && W.type == TensorType::F16) {
                B = W.data;
                layout = kernels::GemmB::F16Rows;
            } else if (!B) {
                B = widen(W);
            }
            pool.parallelFor(M, 16, [&](int64_t m0, int64_t m1) {
                const int rows = int(m1 - m0);
                float* y = Y + size_t(m0) * N;
                const int band = blasRows > 0 && !own ? blasRows : rows;
                for (int i0 = 0; i0 < rows; i0 += band) {
                    kernels::gemm(std::min(band, rows - i0), N, K, 1.0f, X + size_t(m0 + i0) * K, K, B, K,
                                  layout, y + size_t(i0) * N, N, accumulate);
                }
                if (b) {
                    for (int m = 0; m < rows; ++m)
                        kernels::add(y + size_t(m) * N, b, N);
                }
            });
            return;
        }
        gemvProducts({Product{weight, bias, X, M, Y, accumulate}});
    }

    struct Product
    {
        const Tensor* weight;
        const Tensor* bias;
        const float* X;
        int M;
        float* Y;
        bool accumulate;
    };

    // Few-row products (decoding steps) as GEMVs straight from the stored weights, all of
    // `products` in one parallel section: each section costs a wake-up of the workers.
    void gemvProducts(std::initializer_list<Product> products)
    {
        struct Item
        {
            MatrixView W;
            const Product* p;
            int firstBlock;
            const QuantisedRows* xq = nullptr;
        };
        Item items[4]; // at most the three projections of an attention input
        int count = 0, blocks = 0;
        size_t bytes = 0;
        for (const Product& p : products) {
            items[count] = Item{viewOf(p.weight), &p, blocks, nullptr};
            if (items[count].W.integer()) {
                // Products of one input share its quantised rows.
                const Item* previous = count > 0 ? &items[count - 1] : nullptr;
                if (previous && previous->xq && previous->p->X == p.X &&
                    previous->W.cols == items[count].W.cols)
                    items[count].xq = previous->xq;
                else
                    items[count].xq = &quantise(p.X, p.M, items[count].W.cols, quantised[count]);
            }
            blocks += (items[count].W.rows + kGemvBlockRows - 1) / kGemvBlockRows;
            bytes += size_t(items[count].W.rows) * items[count].W.rowBytes * size_t(p.M);
            ++count;
        }
        auto body = [&](int64_t blk0, int64_t blk1) {
            float out[kGemvBlockRows * kGemmMinRows];
            int item = 0;
            for (int64_t blk = blk0; blk < blk1; ++blk) {
                while (item + 1 < count && blk >= items[item + 1].firstBlock)
                    ++item;
                const MatrixView& W = items[item].W;
                const Product& p = *items[item].p;
                const float* b = p.bias ? p.bias->f32 : nullptr;
                const int r0 = int(blk - items[item].firstBlock) * kGemvBlockRows;
                const int r1 = std::min(W.rows, r0 + kGemvBlockRows);
                if (W.integer()) {
                    // Row by row, so that a token's values never depend on the tokens beside it.
                    const QuantisedRows& xq = *items[item].xq;
                    for (int m = 0; m < p.M; ++m)
                        kernels::gemmQ8(W.data, W.rowBytes, W.cols, r0, r1, xq.q + size_t(m) * W.cols,
                                        xq.d + size_t(m) * (W.cols / 32), 1, out + size_t(m) * kGemvBlockRows,
                                        kGemvBlockRows, 1, false);
                }
                for (int m = 0; m < p.M; ++m) {
                    float* o = out + (W.integer() ? size_t(m) * kGemvBlockRows : 0);
                    if (!W.integer())
                        kernels::gemv(W.type, W.data, W.rowBytes, W.cols, p.X + size_t(m) * W.cols, o, r0,
                                      r1);
                    float* y = p.Y + size_t(m) * W.rows;
                    for (int r = r0; r < r1; ++r)
                        y[r] = (p.accumulate ? y[r] : 0.0f) + o[r - r0] + (b ? b[r] : 0.0f);
                }
            }
        };
        // A GEMV of a small matrix is over before a worker could wake up.
        if (bytes < 64 * 1024)
            body(0, blocks);
        else
            pool.forRanges(blocks, 1, 4, [&](int, int64_t blk0, int64_t blk1) { body(blk0, blk1); });
    }

    // Rows [r0, r1) of a positional embedding added onto as many rows of `out`. Read in place from
    // the mapped file (only the rows used come into memory); rows that are not aligned floats
    // there pass through `temp` (as many rows).
    void addPositions(const Tensor* embedding, int64_t r0, int64_t r1, float* out, float* temp)
    {
        const size_t count = size_t(r1 - r0) * n_state;
        if (embedding->f32) {
            kernels::add(out, embedding->f32 + size_t(r0) * n_state, int(count));
            return;
        }
        kernels::toFloat(TensorType::F32, embedding->data + size_t(r0) * n_state * sizeof(float), temp,
                         int64_t(count));
        kernels::add(out, temp, int(count));
    }

    void layerNormRows(const float* X, const LayerNormWeights& ln, float* Y, int M)
    {
        auto body = [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r)
                kernels::layerNorm(X + r * n_state, ln.w->f32, ln.b->f32, Y + r * n_state, n_state);
        };
        if (M < kGemmMinRows)
            body(0, M);
        else
            pool.parallelFor(M, 16, body);
    }

    void geluParallel(float* data, size_t count)
    {
        pool.parallelFor(int64_t(count), 4096,
                         [&](int64_t b, int64_t e) { kernels::gelu(data + b, size_t(e - b)); });
    }

    // A band's attention outputs (one head, `rows` rows n_state apart) divided by their rows' sums
    // of exponentials.
    void normaliseRows(float* out, const float* sums, int rows) const
    {
        for (int i = 0; i < rows; ++i) {
            const float inv = 1.0f / sums[i];
            for (int d = 0; d < d_head; ++d)
                out[size_t(i) * n_state + size_t(d)] *= inv;
        }
    }

    // Full (non-causal) attention of n_ctx queries over n_ctx keys, per head in bands of queries
    // whose scores stay in cache between the two products; rows are normalised after the second.
    // Each band's output replaces its queries in `q`, which no other band reads.
    void encoderAttention(float* q, const float* k, const float* v, float* scratchBase)
    {
        if (packedAttention) {
            encoderAttentionPacked(q, k, v, scratchBase);
            return;
        }
        if (integerAttention) {
            encoderAttentionQ8(q, k, v, scratchBase);
            return;
        }
        const float scale = 1.0f / std::sqrt(float(d_head));
        const int bands = (n_ctx + kAttentionBand - 1) / kAttentionBand;
        const int units = n_head * bands;
        pool.forRanges(units, 1, units, [&](int t, int64_t u0, int64_t u1) {
            float* scores = scratchBase + size_t(t) * attentionScratch();
            float* sums = scores + size_t(kAttentionBand) * n_ctx;
            for (int unit = int(u0); unit < int(u1); ++unit) {
                const int head = unit / bands, i0 = (unit % bands) * kAttentionBand;
                const int rows = std::min(kAttentionBand, n_ctx - i0);
                const size_t off = size_t(head) * d_head;
                kernels::gemm(rows, n_ctx, d_head, scale, q + size_t(i0) * n_state + off, n_state, k + off,
                              n_state, kernels::GemmB::F32Rows, scores, n_ctx, false);
                for (int i = 0; i < rows; ++i)
                    sums[i] = kernels::softmaxUnnormalised(scores + size_t(i) * n_ctx, n_ctx);
                float* out = q + size_t(i0) * n_state + off;
                kernels::gemm(rows, d_head, n_ctx, 1.0f, scores, n_ctx, v + off, n_state,
                              kernels::GemmB::F32Plain, out, n_state, false);
                normaliseRows(out, sums, rows);
            }
        });
    }

    // encoderAttention on 8-bit blocks. Keys and values are quantised once per layer; each band's
    // queries and, after the exponentials, its probabilities are quantised per row. The scale of
    // the scores rides on the queries' block scales.
    void encoderAttentionQ8(float* q, const float* k, const float* v, float* scratchBase)
    {
        const float scale = 1.0f / std::sqrt(float(d_head));
        const size_t keyRow = attentionKeyRowBytes(), valueRow = attentionValueRowBytes();
        uint8_t* const keys = reinterpret_cast<uint8_t*>(arenaFloats() + layout.attentionBlocks);
        uint8_t* const values = keys + size_t(n_head) * n_ctx * keyRow;
        const int ctx = attentionCtx, dBlocks = d_head / 32, ctxBlocks = ctx / 32;
        pool.parallelFor(n_ctx, 64, [&](int64_t j0, int64_t j1) {
            for (int64_t j = j0; j < j1; ++j)
                for (int head = 0; head < n_head; ++head)
                    kernels::quantiseToBlocks(k + size_t(j) * n_state + size_t(head) * d_head, d_head,
                                              keys + (size_t(head) * n_ctx + size_t(j)) * keyRow);
        });
        // Values transposed 16 features at a time through the worker's score rows.
        constexpr int kFeatures = 16;
        pool.forRanges((n_state + kFeatures - 1) / kFeatures, 1, 4, [&](int t, int64_t f0, int64_t f1) {
            float* rows = scratchBase + size_t(t) * attentionScratch();
            for (int64_t f = f0; f < f1; ++f) {
                const int n0 = int(f) * kFeatures, count = std::min(kFeatures, n_state - n0);
                for (int j = 0; j < n_ctx; ++j)
                    for (int c = 0; c < count; ++c)
                        rows[size_t(c) * ctx + size_t(j)] = v[size_t(j) * n_state + size_t(n0 + c)];
                for (int c = 0; c < count; ++c) {
                    float* row = rows + size_t(c) * ctx;
                    std::fill(row + n_ctx, row + ctx, 0.0f);
                    kernels::quantiseToBlocks(row, ctx, values + size_t(n0 + c) * valueRow);
                }
            }
        });
        const int bands = (n_ctx + kAttentionBand - 1) / kAttentionBand;
        const int units = n_head * bands;
        pool.forRanges(units, 1, units, [&](int t, int64_t u0, int64_t u1) {
            float* scores = scratchBase + size_t(t) * attentionScratch();
            const size_t scoreCount = size_t(kAttentionBand) * ctx,
                         queryCount = size_t(kAttentionBand) * d_head;
            float* sums = scores + scoreCount;
            auto* probabilities = reinterpret_cast<int8_t*>(sums + kAttentionBand);
            int8_t* queries = probabilities + scoreCount;
            float* probabilityScales = sums + kAttentionBand + (scoreCount + queryCount + 3) / 4;
            float* queryScales = probabilityScales + scoreCount / 32;
            for (int unit = int(u0); unit < int(u1); ++unit) {
                const int head = unit / bands, i0 = (unit % bands) * kAttentionBand;
                const int rows = std::min(kAttentionBand, n_ctx - i0);
                const size_t off = size_t(head) * d_head;
                for (int i = 0; i < rows; ++i) {
                    float* d = queryScales + size_t(i) * dBlocks;
                    kernels::quantiseRow(q + size_t(i0 + i) * n_state + off, d_head,
                                         queries + size_t(i) * d_head, d);
                    for (int b = 0; b < dBlocks; ++b)
                        d[b] *= scale;
                }
                kernels::gemmQ8(keys + size_t(head) * n_ctx * keyRow, keyRow, d_head, 0, n_ctx, queries,
                                queryScales, rows, scores, size_t(ctx), 1, false);
                for (int i = 0; i < rows; ++i)
                    sums[i] = kernels::expQuantiseRow(scores + size_t(i) * ctx, n_ctx, ctx,
                                                      probabilities + size_t(i) * ctx,
                                                      probabilityScales + size_t(i) * ctxBlocks);
                float* out = q + size_t(i0) * n_state + off;
                kernels::gemmQ8(values + off * valueRow, valueRow, ctx, 0, d_head, probabilities,
                                probabilityScales, rows, out, size_t(n_state), 1, false);
                normaliseRows(out, sums, rows);
            }
        });
    }

    // encoderAttention on packed bytes: each head's keys and values packed once per layer, each
    // band's probabilities as bytes per block; rows are normalised by their sums of exponentials.
    void encoderAttentionPacked(float* q, const float* k, const float* v, float* scratchBase)
    {
        const float scale = 1.0f / std::sqrt(float(d_head));
        uint8_t* const blocks = reinterpret_cast<uint8_t*>(arenaFloats() + layout.attentionBlocks);
        const size_t keyBytes = kernels::packedKeysBytes(n_ctx, d_head);
        auto keysOf = [&](int head) { return blocks + size_t(head) * headBlockBytes(); };
        pool.forRanges(2 * n_head, 1, 2 * n_head, [&](int, int64_t u0, int64_t u1) {
            for (int64_t u = u0; u < u1; ++u) {
                const int head = int(u / 2);
                const size_t off = size_t(head) * d_head;
                if (u % 2 == 0)
                    kernels::packKeys(k + off, n_state, n_ctx, d_head, keysOf(head));
                else
                    kernels::packValues(v + off, n_state, n_ctx, d_head, keysOf(head) + keyBytes);
            }
        });
        const int ctx = attentionCtx;
        const int bands = (n_ctx + kAttentionBand - 1) / kAttentionBand;
        const int units = n_head * bands;
        pool.forRanges(units, 1, units, [&](int t, int64_t u0, int64_t u1) {
            float* scores = scratchBase + size_t(t) * attentionScratch();
            float* sums = scores + size_t(kAttentionBand) * ctx;
            auto* probabilities = reinterpret_cast<uint8_t*>(sums + kAttentionBand);
            float* probabilityScales = sums + kAttentionBand + size_t(kAttentionBand) * ctx / 4;
            const int ctxBlocks = ctx / 32;
            for (int unit = int(u0); unit < int(u1); ++unit) {
                const int head = unit / bands, i0 = (unit % bands) * kAttentionBand;
                const int rows = std::min(kAttentionBand, n_ctx - i0);
                float* out = q + size_t(i0) * n_state + size_t(head) * d_head;
                kernels::attentionScores(out, n_state, rows, scale, keysOf(head), n_ctx, d_head, scores,
                                         size_t(ctx));
                for (int i = 0; i < rows; ++i)
                    sums[i] = kernels::expToBytes(scores + size_t(i) * ctx, n_ctx, ctx,
                                                  probabilities + size_t(i) * ctx,
                                                  probabilityScales + size_t(i) * ctxBlocks);
                kernels::attentionValues(probabilities, size_t(ctx), probabilityScales, rows,
                                         keysOf(head) + keyBytes, n_ctx, d_head, out, n_state);
                normaliseRows(out, sums, rows);
            }
        });
    }

    bool encode(const Mel& mel, int frameOffset, std::string& error, const std::atomic<bool>* cancel)
    {
        encoded = false;
        const auto cancelled = [&] {
            if (!cancel || !cancel->load(std::memory_order_relaxed))
                return false;
            error = kCancelledError;
            return true;
        };
        if (cancelled())
            return false;
        if (mel.n_mels != hp.n_mels) {
            error = "the spectrogram has " + std::to_string(mel.n_mels) + " mel bins but the model needs " +
                    std::to_string(hp.n_mels);
            return false;
        }
        if (frameOffset < 0 || size_t(mel.n_mels) * size_t(std::max(mel.n_frames, 0)) != mel.data.size()) {
            error = "the spectrogram or the frame offset is malformed";
            return false;
        }
        const int frames = 2 * n_ctx;
        const int n_mels = hp.n_mels;
        if (!arena.data()) {
            arena = PageBuffer(layout.total * sizeof(float));
            if (!arena.data()) {
                error = "not enough memory for the encoder's buffers";
                return false;
            }
        }
        if (encoderBuffersReleased)
            arena.reuse();
        encoderBuffersReleased = false;
        float* const base = arenaFloats();
        float* const x = base + layout.x;

        // conv1: kernel 3, padding 1, as a product with the unfolded input.
        float* const im2col = base + layout.im2col;
        pool.parallelFor(frames, 64, [&](int64_t t0, int64_t t1) {
            for (int64_t t = t0; t < t1; ++t) {
                float* row = im2col + size_t(t) * 3 * n_mels;
                for (int c = 0; c < n_mels; ++c) {
                    const float* melRow = mel.data.data() + size_t(c) * mel.n_frames;
                    for (int kk = 0; kk < 3; ++kk) {
                        const int64_t local = t + kk - 1;
                        const int64_t f = int64_t(frameOffset) + local;
                        row[c * 3 + kk] =
                            (local >= 0 && local < frames && f < mel.n_frames) ? melRow[f] : 0.0f;
                    }
                }
            }
        });
        float* const conv1Out = base + layout.conv1Out;
        linear(w.conv1_w, w.conv1_b, im2col, frames, conv1Out, false,
               widenInto(viewOf(w.conv1_w), base + layout.conv1Weights), kConvolutionBlasRows);
        geluParallel(conv1Out, size_t(frames) * n_state);

        // conv2: kernel 3, stride 2, padding 1, its input unfolded a chunk of positions at a time.
        const float* conv2Weights = widenInto(viewOf(w.conv2_w), base + layout.conv2Weights);
        for (int c0 = 0; c0 < n_ctx; c0 += kEncoderChunkRows) {
            const int rows = std::min(kEncoderChunkRows, n_ctx - c0);
            float* unfolded = base + layout.unfolded;
            pool.parallelFor(rows, 32, [&](int64_t t0, int64_t t1) {
                for (int64_t t = t0; t < t1; ++t) {
                    float* row = unfolded + size_t(t) * 3 * n_state;
                    for (int kk = 0; kk < 3; ++kk) {
                        const int64_t src = 2 * (c0 + t) + kk - 1;
                        const float* in =
                            (src >= 0 && src < frames) ? conv1Out + size_t(src) * n_state : nullptr;
                        for (int c = 0; c < n_state; ++c)
                            row[c * 3 + kk] = in ? in[c] : 0.0f;
                    }
                }
            });
            linear(w.conv2_w, w.conv2_b, unfolded, rows, x + size_t(c0) * n_state, false, conv2Weights,
                   kConvolutionBlasRows);
        }
        float* const q = base + layout.q;
        float* const k = base + layout.k;
        float* const v = base + layout.v;
        float* const h = base + layout.h;
        pool.parallelFor(n_ctx, 16, [&](int64_t t0, int64_t t1) {
            float* row = x + size_t(t0) * n_state;
            kernels::gelu(row, size_t(t1 - t0) * n_state);
            addPositions(w.encoder_positional_embedding, t0, t1, row, h + size_t(t0) * n_state);
        });
        float* const mlp = base + layout.mlp;
        quantised[0].lent = {reinterpret_cast<int8_t*>(base + layout.quantised),
                             base + layout.quantised + (layout.quantisedValues + 3) / 4,
                             layout.quantisedValues};
        for (const EncoderLayer& layer : w.encoder) {
            if (cancelled())
                return false;
            layerNormRows(x, layer.attn_ln, h, n_ctx);
            // The three projections of one input share its quantised rows.
            const QuantisedRows* hq = viewOf(layer.attn.query_w).integer() && kernels::batchedQ8()
                                          ? &quantise(h, n_ctx, n_state, quantised[0])
                                          : nullptr;
            linear(layer.attn.query_w, layer.attn.query_b, h, n_ctx, q, false, nullptr, 0, hq);
            linear(layer.attn.key_w, nullptr, h, n_ctx, k, false, nullptr, 0, hq);
            linear(layer.attn.value_w, layer.attn.value_b, h, n_ctx, v, false, nullptr, 0, hq);
            encoderAttention(q, k, v, base + layout.scores);
            linear(layer.attn.out_w, layer.attn.out_b, q, n_ctx, x, true);

            layerNormRows(x, layer.mlp_ln, h, n_ctx);
            for (int m0 = 0; m0 < n_ctx; m0 += kEncoderChunkRows) {
                const int rows = std::min(kEncoderChunkRows, n_ctx - m0);
                const size_t offset = size_t(m0) * n_state;
                linear(layer.mlp0_w, layer.mlp0_b, h + offset, rows, mlp, false);
                geluParallel(mlp, size_t(rows) * n_state * 4);
                linear(layer.mlp2_w, layer.mlp2_b, mlp, rows, x + offset, true);
            }
        }
        quantised[0].lent = {};
        // The encoder output replaces the residual stream (the norm reads each row before writing it).
        layerNormRows(x, w.ln_post, x, n_ctx);
        fillCrossCaches(x);
        encoded = true;
        return true;
    }

    // The cross-attention keys and values of every decoder layer from the encoder output, a chunk
    // of positions at a time.
    void fillCrossCaches(const float* encoderOut)
    {
        float* const keysTemp = arenaFloats() + layout.crossTemp;
        float* const valuesTemp = keysTemp + size_t(kCrossChunkRows) * n_state;
        for (size_t l = 0; l < w.decoder.size(); ++l) {
            const AttentionWeights& cross = w.decoder[l].cross_attn;
            uint8_t* const keys = crossKeys(l);
            uint8_t* const values = crossValues(l);
            const MatrixView W = viewOf(cross.value_w);
            const bool integer = W.integer() && kernels::batchedQ8();
            const float* bias = cross.value_b->f32;
            for (int j0 = 0; j0 < n_ctx; j0 += kCrossChunkRows) {
                const int rows = std::min(kCrossChunkRows, n_ctx - j0);
                const float* X = encoderOut + size_t(j0) * n_state;
                linear(cross.key_w, nullptr, X, rows, keysTemp, false);
                pool.parallelFor(rows, 64, [&](int64_t j1, int64_t j2) {
                    for (int64_t j = j1; j < j2; ++j) {
                        for (int head = 0; head < n_text_head; ++head) {
                            const float* key = keysTemp + size_t(j) * n_state + size_t(head) * d_text_head;
                            uint8_t* out = keys + (size_t(head) * n_ctx + size_t(j0 + j)) * keyRowBytes;
                            if (cacheType == TensorType::Q8_0)
                                kernels::quantiseToBlocks(key, d_text_head, out);
                            else
                                kernels::toHalf(key, reinterpret_cast<uint16_t*>(out), d_text_head);
                        }
                    }
                });
                // Values come out transposed straight from the product (W X^T), one row per
                // feature, which is the [head][d_head][position] layout.
                const float* Wf = integer ? nullptr : widen(W);
                const QuantisedRows* xq = integer ? &quantise(X, rows, n_state, quantised[0]) : nullptr;
                pool.parallelFor(W.rows, 16, [&](int64_t n0, int64_t n1) {
                    float* vt = valuesTemp + size_t(n0) * rows;
                    if (integer) {
                        kernels::gemmQ8(W.data, W.rowBytes, W.cols, int(n0), int(n1), xq->q, xq->d, rows, vt,
                                        1, size_t(rows), false);
                    } else {
                        kernels::gemm(int(n1 - n0), rows, W.cols, 1.0f, Wf + size_t(n0) * W.cols, W.cols, X,
                                      n_state, kernels::GemmB::F32Rows, vt, rows, false);
                    }
                    for (int64_t n = n0; n < n1; ++n) {
                        float* row = valuesTemp + size_t(n) * rows;
                        for (int j = 0; j < rows; ++j)
                            row[j] += bias[n];
                        uint8_t* out = values + size_t(n) * valueRowBytes;
                        if (cacheType == TensorType::Q8_0) {
                            // A chunk starts a block; the last one is padded with zeros.
                            float padded[kCrossChunkRows];
                            const int whole = (rows + 31) / 32 * 32;
                            std::copy(row, row + rows, padded);
                            std::fill(padded + rows, padded + whole, 0.0f);
                            kernels::quantiseToBlocks(padded, whole, out + tensorRowBytes(cacheType, j0));
                        } else {
                            kernels::toHalf(row, reinterpret_cast<uint16_t*>(out) + j0, rows);
                        }
                    }
                });
            }
        }
    }

    // One head of one query against `count` keys/values rows (row stride n_state), into `out`.
    void attendHead(const float* query, const float* keys, const float* values, int count, float* scores,
                    float* out)
    {
        const float scale = 1.0f / std::sqrt(float(d_text_head));
        for (int j = 0; j < count; ++j)
            scores[j] = kernels::dot(query, keys + size_t(j) * n_state, d_text_head) * scale;
        kernels::softmax(scores, count);
        std::fill(out, out + d_text_head, 0.0f);
        for (int j = 0; j < count; ++j)
            kernels::axpy(scores[j], values + size_t(j) * n_state, out, d_text_head);
    }

    // Attention of T queries (query i may see keys [0, visible(i))) for all heads.
    template <typename Visible>
    void decoderAttention(int T, const float* keys, const float* values, int maxVisible, Visible visible)
    {
        const int units = T * n_text_head;
        auto run = [&](int t, int64_t u0, int64_t u1) {
            float* scores = scratchOf(t, size_t(maxVisible));
            for (int unit = int(u0); unit < int(u1); ++unit) {
                const int i = unit / n_text_head, head = unit % n_text_head;
                const size_t off = size_t(head) * d_text_head;
                attendHead(dq.data() + size_t(i) * n_state + off, keys + off, values + off, visible(i),
                           scores, dattn.data() + size_t(i) * n_state + off);
            }
        };
        if (size_t(T) * size_t(maxVisible) * size_t(n_state) < 32 * 1024)
            run(0, 0, units);
        else
            pool.forRanges(units, 1, units, run);
    }

    // Attention of T queries over the encoder's positions, from the cross cache. With q8_0 caches
    // the scores are integer products of the keys with the query quantised per block, and the
    // probabilities weigh the values in f32 (a value row's padding meets zero probabilities).
    void crossAttention(int T, size_t layer)
    {
        const float scale = 1.0f / std::sqrt(float(d_text_head));
        const uint8_t* keys = crossKeys(layer);
        const uint8_t* values = crossValues(layer);
        const size_t headKeyBytes = size_t(n_ctx) * keyRowBytes;
        const size_t headValueBytes = size_t(d_text_head) * valueRowBytes;
        const bool integer = cacheType == TensorType::Q8_0;
        const QuantisedRows* query = integer ? &quantise(dq.data(), T, n_state, quantised[3]) : nullptr;
        const int units = T * n_text_head;
        pool.forRanges(units, 1, units, [&](int t, int64_t u0, int64_t u1) {
            float* scores = scratchOf(t, size_t(paddedCtx));
            for (int unit = int(u0); unit < int(u1); ++unit) {
                const int i = unit / n_text_head, head = unit % n_text_head;
                const size_t off = size_t(i) * n_state + size_t(head) * d_text_head;
                if (integer) {
                    kernels::gemmQ8(keys + head * headKeyBytes, keyRowBytes, d_text_head, 0, n_ctx,
                                    query->q + off, query->d + off / 32, 1, scores, 0, 1, false);
                } else {
                    kernels::gemv(cacheType, keys + head * headKeyBytes, keyRowBytes, d_text_head,
                                  dq.data() + off, scores, 0, n_ctx);
                }
                for (int j = 0; j < n_ctx; ++j)
                    scores[j] *= scale;
                kernels::softmax(scores, n_ctx);
                std::fill(scores + n_ctx, scores + paddedCtx, 0.0f);
                kernels::gemv(cacheType, values + head * headValueBytes, valueRowBytes, paddedCtx, scores,
                              dattn.data() + off, 0, d_text_head);
            }
        });
    }

    // `everyRow`: the logits of every token, row after row, else those of the last one.
    std::span<const float> decode(std::span<const int32_t> tokens, int n_past, bool everyRow)
    {
        const int T = int(tokens.size());
        if (!encoded || T == 0 || n_past < 0 || n_past > n_text_ctx - T)
            return {};
        for (int32_t token : tokens) {
            if (token < 0 || token >= hp.n_vocab)
                return {};
        }
        if (!encoderBuffersReleased) {
            const size_t caches = cacheBytes();
            arena.release(caches, arena.size() - caches);
            encoderBuffersReleased = true;
        }
        const size_t rows = size_t(T) * n_state;
        dx.resize(rows);
        dh.resize(rows);
        dq.resize(rows);
        dattn.resize(rows);
        dmlp.resize(rows * 4);
        if (!selfCaches.data()) {
            selfCaches = PageBuffer(2 * w.decoder.size() * size_t(n_text_ctx) * n_state * sizeof(float),
                                    PageBuffer::SmallPages);
            if (!selfCaches.data())
                return {};
        }

        const MatrixView embedding = viewOf(w.token_embedding);
        for (int i = 0; i < T; ++i) {
            float* row = dx.data() + size_t(i) * n_state;
            kernels::toFloat(embedding.type, embedding.data + size_t(tokens[size_t(i)]) * embedding.rowBytes,
                             row, n_state);
        }
        addPositions(w.decoder_positional_embedding, n_past, n_past + T, dx.data(), dh.data());

        for (size_t l = 0; l < w.decoder.size(); ++l) {
            const DecoderLayer& layer = w.decoder[l];
            float* cacheK = selfKeys(l);
            float* cacheV = selfValues(l);

            layerNormRows(dx.data(), layer.attn_ln, dh.data(), T);
            if (T >= kGemmMinRows) {
                linear(layer.attn.query_w, layer.attn.query_b, dh.data(), T, dq.data(), false);
                linear(layer.attn.key_w, nullptr, dh.data(), T, cacheK + size_t(n_past) * n_state, false);
                linear(layer.attn.value_w, layer.attn.value_b, dh.data(), T,
                       cacheV + size_t(n_past) * n_state, false);
            } else {
                gemvProducts(
                    {{layer.attn.query_w, layer.attn.query_b, dh.data(), T, dq.data(), false},
                     {layer.attn.key_w, nullptr, dh.data(), T, cacheK + size_t(n_past) * n_state, false},
                     {layer.attn.value_w, layer.attn.value_b, dh.data(), T, cacheV + size_t(n_past) * n_state,
                      false}});
            }
            decoderAttention(T, cacheK, cacheV, n_past + T, [&](int i) { return n_past + i + 1; });
            linear(layer.attn.out_w, layer.attn.out_b, dattn.data(), T, dx.data(), true);

            layerNormRows(dx.data(), layer.cross_attn_ln, dh.data(), T);
            linear(layer.cross_attn.query_w, layer.cross_attn.query_b, dh.data(), T, dq.data(), false);
            crossAttention(T, l);
            linear(layer.cross_attn.out_w, layer.cross_attn.out_b, dattn.data(), T, dx.data(), true);

            layerNormRows(dx.data(), layer.mlp_ln, dh.data(), T);
            linear(layer.mlp0_w, layer.mlp0_b, dh.data(), T, dmlp.data(), false);
            for (int i = 0; i < T; ++i)
                kernels::gelu(dmlp.data() + size_t(i) * n_state * 4, size_t(n_state) * 4);
            linear(layer.mlp2_w, layer.mlp2_b, dmlp.data(), T, dx.data(), true);
        }

        if (everyRow)
            return everyRowLogits(T, embedding);
        float* last = dh.data();
        kernels::layerNorm(dx.data() + size_t(T - 1) * n_state, w.decoder_ln.w->f32, w.decoder_ln.b->f32,
                           last, n_state);
        logits.resize(size_t(hp.n_vocab));
        if (embedding.integer()) {
            const QuantisedRows& xq = quantise(last, 1, n_state, quantised[0]);
            pool.forRanges(hp.n_vocab, 256, 4, [&](int, int64_t r0, int64_t r1) {
                kernels::gemmQ8(embedding.data, embedding.rowBytes, n_state, int(r0), int(r1), xq.q, xq.d, 1,
                                logits.data() + r0, 1, 1, false);
            });
            return logits;
        }
        pool.forRanges(hp.n_vocab, 256, 4, [&](int, int64_t r0, int64_t r1) {
            kernels::gemv(embedding.type, embedding.data, embedding.rowBytes, n_state, last,
                          logits.data() + r0, int(r0), int(r1));
        });
        return logits;
    }

    // The logits of each of the last pass's T rows, each computed exactly as a pass of that row's
    // token alone computes its own: the same kernels over the same ranges of the token embedding.
    // The ranges are walked in blocks, each block against all rows, so that the embedding streams
    // from memory once.
    std::span<const float> everyRowLogits(int T, const MatrixView& embedding)
    {
        layerNormRows(dx.data(), w.decoder_ln, dh.data(), T);
        const size_t n_vocab = size_t(hp.n_vocab);
        logits.resize(size_t(T) * n_vocab);
        const QuantisedRows* xq =
            embedding.integer() ? &quantise(dh.data(), T, n_state, quantised[0]) : nullptr;
        pool.forRanges(hp.n_vocab, 256, 4, [&](int, int64_t r0, int64_t r1) {
            for (int64_t b0 = r0; b0 < r1; b0 += kGemvBlockRows) {
                const int b1 = int(std::min(r1, b0 + kGemvBlockRows));
                for (int i = 0; i < T; ++i) {
                    float* y = logits.data() + size_t(i) * n_vocab + size_t(b0);
                    if (xq) {
                        kernels::gemmQ8(embedding.data, embedding.rowBytes, n_state, int(b0), b1,
                                        xq->q + size_t(i) * n_state, xq->d + size_t(i) * (n_state / 32), 1, y,
                                        1, 1, false);
                    } else {
                        kernels::gemv(embedding.type, embedding.data, embedding.rowBytes, n_state,
                                      dh.data() + size_t(i) * n_state, y, int(b0), b1);
                    }
                }
            }
        });
        return logits;
    }
};

Model::Model() = default;
Model::~Model() = default;

std::unique_ptr<Session> Model::acquireSession(int threads) const
{
    threads = std::max(1, threads);
    {
        std::lock_guard lock(m_idleMutex);
        if (m_idleSession && m_idleSession->threads() == threads)
            return std::move(m_idleSession);
    }
    return std::make_unique<Session>(*this, threads);
}

void Model::giveBackSession(std::unique_ptr<Session> session) const
{
    if (!session || &session->model() != this)
        return;
    std::unique_ptr<Session> replaced;
    std::lock_guard lock(m_idleMutex);
    replaced = std::exchange(m_idleSession, std::move(session));
}

void Model::releaseIdleSession() const
{
    std::unique_ptr<Session> released;
    std::lock_guard lock(m_idleMutex);
    released = std::move(m_idleSession);
}

Session::Session(const Model& model, int n_threads) : m_impl(std::make_unique<Impl>(model, n_threads)) {}

Session::~Session() = default;

const Model& Session::model() const
{
    return m_impl->model;
}

int Session::threads() const
{
    return m_impl->pool.size();
}

Mel Session::computeMel(std::span<const float> samples) const
{
    const kernels::FlushDenormals flush;
    return computeLogMel(m_impl->model.melFilters(), samples, m_impl->pool);
}

bool Session::encode(const Mel& mel, int frameOffset, std::string& error, const std::atomic<bool>* cancel)
{
    const kernels::FlushDenormals flush;
    return m_impl->encode(mel, frameOffset, error, cancel);
}

std::span<const float> Session::encoderOutput() const
{
    const Impl& impl = *m_impl;
    if (!impl.encoded || impl.encoderBuffersReleased)
        return {};
    return {impl.arenaFloats() + impl.layout.x, impl.ctxState()};
}

std::span<const float> Session::decode(std::span<const int32_t> tokens, int n_past)
{
    const kernels::FlushDenormals flush;
    return m_impl->decode(tokens, n_past, false);
}

std::span<const float> Session::decodeEach(std::span<const int32_t> tokens, int n_past)
{
    if (tokens.size() > size_t(kMaxDecodeEach))
        return {};
    const kernels::FlushDenormals flush;
    return m_impl->decode(tokens, n_past, true);
}

} // namespace whisper
