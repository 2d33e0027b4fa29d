/*
 * Parses a ggml Whisper file already in memory into a Model whose tensors point straight into that
 * memory. parseModel reads the header, mel filters and vocabulary in order through a
 * bounds-checked Reader. It then walks tensor records to the end of the data and matches each by
 * name against the table expectedTensors builds from the header; each match fills a pointer slot
 * in the model's ModelWeights. The first problem sets the error text and the partly built model is
 * discarded. Only after every check passes are q5 matrices recoded as q8_0 blocks and their
 * original pages released.
 */
#include "whisper/ModelLoader.h"

#include "whisper/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

namespace whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c; // "ggml"
constexpr int kQuantBlock = 32;
constexpr int kMaxDims = 4;
constexpr int kMaxNameLength = 256;
constexpr uint32_t kMaxTokenBytes = 4096;

// Formats into a fixed 512-byte buffer, so longer messages are cut short; names are capped at 256
// bytes, which leaves room for the rest of each message.
std::string fmt(const char* format, auto... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Sequential cursor over the file's bytes. need compares a length with what remains rather than
// computing m_pos + n, so a huge length cannot wrap around.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t offset() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos == m_size; }
    const uint8_t* here() const { return m_data + m_pos; }

    // Reads `n` bytes for `what`; on shortage sets `error` and returns false.
    bool read(void* out, size_t n, const std::string& what, std::string& error)
    {
        if (!need(n, what, error))
            return false;
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    bool need(size_t n, const std::string& what, std::string& error) const
    {
        if (n <= remaining())
            return true;
        error = fmt("model file is truncated in %s (needs %zu bytes at offset %zu, file has %zu)",
                    what.c_str(), n, m_pos, m_size);
        return false;
    }

    // Checks nothing: each caller first passes the same length to need.
    void skip(size_t n) { m_pos += n; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

enum class Kind
{
    Vector,    // norms and biases: f32
    Embedding, // positional embeddings: f32
    Conv,      // convolution kernels: f16 or f32
    Matrix,    // linear layers and the token embedding: f32, f16 or quantised
};

// One entry per tensor the header implies: the kind and shape it must have, the ModelWeights field
// to point at it, and a seen flag that catches both repeats and omissions.
struct Expected
{
    Kind kind;
    int n_dims;
    int64_t ne[kMaxDims];
    const Tensor** slot;
    bool alsoFlat = false; // conv biases may be stored as {1, n} (as published) or {n}
    bool seen = false;
};

std::string shapeText(int n_dims, const int64_t* ne)
{
    std::string s = "[";
    for (int i = 0; i < n_dims; ++i) {
        if (i)
            s += ", ";
        s += std::to_string(ne[i]);
    }
    return s + "]";
}

// The Model that parseModel fills. Tensor data, aligned f32 views and the vocabulary point into
// the buffer that m_keepAlive owns, so that owner must outlive them; aligned copies and widened
// blocks are owned here for the same lifetime.
class LoadedModel final : public Model
{
public:
    Hparams m_hparams;
    int m_quantVersion = 0;
    MelFilters m_filters;
    const uint8_t* m_vocabData = nullptr; // the stored entries, each its length then its bytes
    int32_t m_vocabStored = 0;
    std::vector<std::unique_ptr<Tensor>> m_tensors;
    // Keys view each Tensor's own name; Tensors live on the heap behind unique_ptr, so those views
    // stay valid however m_tensors grows.
    std::unordered_map<std::string_view, const Tensor*> m_byName;
    std::vector<std::unique_ptr<float[]>> m_alignedCopies;
    std::vector<std::unique_ptr<uint8_t[]>> m_widenedBlocks; // q5 matrices as q8_0 (Tensor::q8)
    ModelWeights m_weights;
    std::shared_ptr<void> m_keepAlive;

    const Hparams& hparams() const override { return m_hparams; }
    const MelFilters& melFilters() const override { return m_filters; }
    // Walks the stored entries afresh with no bounds checks, relying on parseModel having verified
    // every length prefix and byte range; ids from m_vocabStored up to n_vocab stay empty views.
    std::vector<std::string_view> vocab() const override
    {
        std::vector<std::string_view> tokens(size_t(m_hparams.n_vocab));
        const uint8_t* p = m_vocabData;
        for (int32_t i = 0; i < m_vocabStored; ++i) {
            uint32_t length = 0;
            // memcpy because a length prefix may sit at any byte offset.
            std::memcpy(&length, p, 4);
            tokens[size_t(i)] = std::string_view(reinterpret_cast<const char*>(p + 4), length);
            p += 4 + length;
        }
        return tokens;
    }
    const ModelWeights& weights() const override { return m_weights; }
    const Tensor* tensor(std::string_view name) const override
    {
        auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }
};

// Both bounds are inclusive.
bool checkRange(const char* name, int32_t value, int32_t lo, int32_t hi, std::string& error)
{
    if (value >= lo && value <= hi)
        return true;
    error = fmt("model header has %s = %d, outside the supported range %d..%d", name, value, lo, hi);
    return false;
}

// Checks that the header values lie within supported ranges, that each state width splits into
// whole heads (e.g. 384 / 6 = 64 values per head), and that encoder and decoder share one width.
// It runs before any size is derived from the header; the upper bounds keep later byte counts far
// from overflow.
bool checkHparams(const Hparams& h, std::string& error)
{
    if (!checkRange("n_vocab", h.n_vocab, 1, 1 << 20, error) ||
        !checkRange("n_audio_ctx", h.n_audio_ctx, 1, 1500, error) ||
        !checkRange("n_audio_state", h.n_audio_state, 1, 8192, error) ||
        !checkRange("n_audio_head", h.n_audio_head, 1, 256, error) ||
        !checkRange("n_audio_layer", h.n_audio_layer, 1, 256, error) ||
        !checkRange("n_text_ctx", h.n_text_ctx, 1, 4096, error) ||
        !checkRange("n_text_state", h.n_text_state, 1, 8192, error) ||
        !checkRange("n_text_head", h.n_text_head, 1, 256, error) ||
        !checkRange("n_text_layer", h.n_text_layer, 1, 256, error) ||
        !checkRange("ftype", h.ftype, 0, 999, error))
        return false;
    if (h.n_mels != 80 && h.n_mels != 128) {
        error = fmt("model header has n_mels = %d; Whisper models have 80 or 128", h.n_mels);
        return false;
    }
    if (h.n_audio_state % h.n_audio_head != 0) {
        error = fmt("model header has n_audio_state = %d, not divisible by n_audio_head = %d",
                    h.n_audio_state, h.n_audio_head);
        return false;
    }
    if (h.n_text_state % h.n_text_head != 0) {
        error = fmt("model header has n_text_state = %d, not divisible by n_text_head = %d", h.n_text_state,
                    h.n_text_head);
        return false;
    }
    if (h.n_audio_state != h.n_text_state) {
        error = fmt("model header has n_audio_state = %d but n_text_state = %d; they must be equal",
                    h.n_audio_state, h.n_text_state);
        return false;
    }
    return true;
}

std::map<std::string, Expected> expectedTensors(const Hparams& h, ModelWeights& w)
{
    std::map<std::string, Expected> out;
    const int64_t a = h.n_audio_state, t = h.n_text_state;
    auto vec = [&](const std::string& name, int64_t n, const Tensor** slot) {
        out.emplace(name, Expected{Kind::Vector, 1, {n, 1, 1, 1}, slot});
    };
    auto mat = [&](const std::string& name, int64_t in, int64_t outDim, const Tensor** slot) {
        out.emplace(name, Expected{Kind::Matrix, 2, {in, outDim, 1, 1}, slot});
    };
    auto norm = [&](const std::string& name, int64_t n, LayerNormWeights& ln) {
        vec(name + ".weight", n, &ln.w);
        vec(name + ".bias", n, &ln.b);
    };
    // The key projection gets no bias entry, so a file that stores one fails as an unknown tensor.
    auto attention = [&](const std::string& p, int64_t n, AttentionWeights& at) {
        mat(p + ".query.weight", n, n, &at.query_w);
        vec(p + ".query.bias", n, &at.query_b);
        mat(p + ".key.weight", n, n, &at.key_w);
        mat(p + ".value.weight", n, n, &at.value_w);
        vec(p + ".value.bias", n, &at.value_b);
        mat(p + ".out.weight", n, n, &at.out_w);
        vec(p + ".out.bias", n, &at.out_b);
    };

    out.emplace("encoder.positional_embedding",
                Expected{Kind::Embedding, 2, {a, h.n_audio_ctx, 1, 1}, &w.encoder_positional_embedding});
    // Kernel width 3 is the innermost dimension, then input channels, then output channels.
    out.emplace("encoder.conv1.weight", Expected{Kind::Conv, 3, {3, h.n_mels, a, 1}, &w.conv1_w});
    // alsoFlat lets this bias also arrive as a plain vector of a values; parseModel's shape check
    // reads the length from ne[1].
    out.emplace("encoder.conv1.bias", Expected{Kind::Vector, 2, {1, a, 1, 1}, &w.conv1_b, true});
    out.emplace("encoder.conv2.weight", Expected{Kind::Conv, 3, {3, a, a, 1}, &w.conv2_w});
    out.emplace("encoder.conv2.bias", Expected{Kind::Vector, 2, {1, a, 1, 1}, &w.conv2_b, true});
    w.encoder.resize(size_t(h.n_audio_layer));
    for (int i = 0; i < h.n_audio_layer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        EncoderLayer& l = w.encoder[size_t(i)];
        norm(p + ".attn_ln", a, l.attn_ln);
        attention(p + ".attn", a, l.attn);
        norm(p + ".mlp_ln", a, l.mlp_ln);
        mat(p + ".mlp.0.weight", a, 4 * a, &l.mlp0_w);
        vec(p + ".mlp.0.bias", 4 * a, &l.mlp0_b);
        mat(p + ".mlp.2.weight", 4 * a, a, &l.mlp2_w);
        vec(p + ".mlp.2.bias", a, &l.mlp2_b);
    }
    norm("encoder.ln_post", a, w.ln_post);

    out.emplace("decoder.positional_embedding",
                Expected{Kind::Embedding, 2, {t, h.n_text_ctx, 1, 1}, &w.decoder_positional_embedding});
    // A Matrix, so the token embedding may be stored in f16 or quantised like the linear layers.
    mat("decoder.token_embedding.weight", t, h.n_vocab, &w.token_embedding);
    w.decoder.resize(size_t(h.n_text_layer));
    for (int i = 0; i < h.n_text_layer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        DecoderLayer& l = w.decoder[size_t(i)];
        norm(p + ".attn_ln", t, l.attn_ln);
        attention(p + ".attn", t, l.attn);
        norm(p + ".cross_attn_ln", t, l.cross_attn_ln);
        attention(p + ".cross_attn", t, l.cross_attn);
        norm(p + ".mlp_ln", t, l.mlp_ln);
        mat(p + ".mlp.0.weight", t, 4 * t, &l.mlp0_w);
        vec(p + ".mlp.0.bias", 4 * t, &l.mlp0_b);
        mat(p + ".mlp.2.weight", 4 * t, t, &l.mlp2_w);
        vec(p + ".mlp.2.bias", t, &l.mlp2_b);
    }
    norm("decoder.ln", t, w.decoder_ln);
    return out;
}

// Matrices accept every known type; convolutions accept f32 or f16; norms, biases and positional
// embeddings must be f32. The last return is reached only for a Kind outside the enum.
bool typeAllowed(Kind kind, TensorType type)
{
    switch (kind) {
    case Kind::Vector:
    case Kind::Embedding:
        return type == TensorType::F32;
    case Kind::Conv:
        return type == TensorType::F32 || type == TensorType::F16;
    case Kind::Matrix:
        return true;
    }
    return false;
}

// A q5_0 or q5_1 matrix as q8_0 blocks. q5_0 values are (q - 16) * d, so each block keeps its
// scale and its bytes exactly; q5_1 values q * d + m are scaled anew per block (largest magnitude
// / 127), which moves each by at most half a step of the new scale.
std::unique_ptr<uint8_t[]> widenToQ8(const Tensor& t)
{
    // Rows count every dimension past the first. Each row is widened to floats, then re-encoded
    // block by block into 34-byte q8_0 blocks (f16 scale, then 32 signed bytes); cols is a whole
    // number of blocks because parseModel refused any other row length.
    const size_t rows = size_t(t.ne[1] * t.ne[2] * t.ne[3]);
    const int64_t cols = t.ne[0];
    const size_t q8RowBytes = tensorRowBytes(TensorType::Q8_0, cols);
    auto out = std::make_unique<uint8_t[]>(rows * q8RowBytes);
    std::vector<float> values(static_cast<size_t>(cols));
    for (size_t r = 0; r < rows; ++r) {
        kernels::toFloat(t.type, t.data + r * t.rowBytes(), values.data(), cols);
        uint8_t* block = out.get() + r * q8RowBytes;
        for (int64_t b = 0; b < cols; b += kQuantBlock, block += 2 + kQuantBlock) {
            const float* v = values.data() + b;
            float scale = 0.0f;
            if (t.type == TensorType::Q5_0) {
                uint16_t d;
                // A q5_0 block is 22 bytes with its f16 scale first, so block b's scale starts b *
                // 22 bytes into the row.
                std::memcpy(&d, t.data + r * t.rowBytes() + size_t(b / kQuantBlock) * 22, 2);
                scale = kernels::fp16ToFloat(d);
            } else {
                float largest = 0.0f;
                for (int i = 0; i < kQuantBlock; ++i)
                    largest = std::max(largest, std::fabs(v[i]));
                // Rounded through f16 here so that quantising divides by exactly the scale that
                // will be stored; e.g. a largest magnitude of 2.54 gives about 0.02 before that
                // rounding.
                scale = kernels::fp16ToFloat(kernels::floatToFp16(largest / 127.0f));
            }
            // For q5_0 the scale already came from f16, so this round trip keeps the same bits.
            const uint16_t stored = kernels::floatToFp16(scale);
            std::memcpy(block, &stored, 2);
            for (int i = 0; i < kQuantBlock; ++i) {
                // nearbyint rounds in the current mode, by default to nearest with ties to even; a
                // zero scale yields an all-zero block without dividing. The clamp holds each byte
                // in [-127, 127] even where f16 rounding shrank the scale slightly.
                const float q = scale != 0.0f ? std::nearbyint(v[i] / scale) : 0.0f;
                block[2 + i] = uint8_t(int8_t(std::clamp(q, -127.0f, 127.0f)));
            }
        }
    }
    return out;
}

// Drops the pages wholly inside [data, data + size) of the read-only file mapping from this
// process's resident memory; the q5 originals of widened matrices are not read again.
void releasePages(const uint8_t* data, size_t size)
{
    // begin rounds up and end rounds down to page boundaries, so pages shared with neighbouring
    // tensors stay; e.g. with 4096-byte pages, data at 5000 and size 10000 give 8192..12288, one
    // page dropped. The mapping is private and read-only, so a dropped page is read again from the
    // file if touched.
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The types whose presence makes the quantisation version matter.
bool isQuantised(TensorType type)
{
    return type == TensorType::Q5_0 || type == TensorType::Q5_1 || type == TensorType::Q8_0;
}

} // namespace

// Checked on the raw integer before it is cast, so a TensorType never holds a value outside its
// list.
bool isKnownTensorType(int32_t type)
{
    switch (type) {
    case int32_t(TensorType::F32):
    case int32_t(TensorType::F16):
    case int32_t(TensorType::Q5_0):
    case int32_t(TensorType::Q5_1):
    case int32_t(TensorType::Q8_0):
        return true;
    default:
        return false;
    }
}

const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::F32:
        return "f32";
    case TensorType::F16:
        return "f16";
    case TensorType::Q5_0:
        return "q5_0";
    case TensorType::Q5_1:
        return "q5_1";
    case TensorType::Q8_0:
        return "q8_0";
    }
    return "unknown";
}

// Bytes in one row, with 0 standing for refusal: a negative count, an f32 or f16 size that
// overflows, or a quantised count that is not whole 32-value blocks. E.g. 384 values take 1536
// bytes in f32, 12 blocks of 34 = 408 in q8_0, 264 in q5_0 and 288 in q5_1.
size_t tensorRowBytes(TensorType type, int64_t elements)
{
    if (elements < 0)
        return 0;
    const uint64_t n = uint64_t(elements);
    uint64_t bytes = 0;
    switch (type) {
    case TensorType::F32:
        if (__builtin_mul_overflow(n, uint64_t(4), &bytes))
            return 0;
        return size_t(bytes);
    case TensorType::F16:
        if (__builtin_mul_overflow(n, uint64_t(2), &bytes))
            return 0;
        return size_t(bytes);
    case TensorType::Q8_0:
    case TensorType::Q5_0:
    case TensorType::Q5_1: {
        if (n % kQuantBlock != 0)
            return 0;
        const uint64_t blockBytes = type == TensorType::Q8_0 ? 34 : type == TensorType::Q5_0 ? 22 : 24;
        return size_t((n / kQuantBlock) * blockBytes); // n < 2^63 so this cannot overflow
    }
    }
    return 0;
}

// Validates and indexes the whole buffer in one forward pass. keepAlive is stored first, so every
// pointer into data that the model keeps lives as long as the model; every byte after the
// vocabulary must belong to a tensor record.
std::unique_ptr<Model> parseModel(const uint8_t* data, size_t size, std::shared_ptr<void> keepAlive,
                                  std::string& error)
{
    auto model = std::make_unique<LoadedModel>();
    model->m_keepAlive = std::move(keepAlive);
    Reader r(data, size);

    uint32_t magic = 0;
    if (!r.read(&magic, 4, "the header", error))
        return nullptr;
    if (magic != kMagic) {
        error = fmt("not a ggml Whisper model file (magic 0x%08x, expected 0x%08x)", magic, kMagic);
        return nullptr;
    }
    int32_t hp[11];
    // The eleven header fields, in Hparams' declaration order.
    if (!r.read(hp, sizeof hp, "the header", error))
        return nullptr;
    Hparams& h = model->m_hparams;
    h = Hparams{hp[0], hp[1], hp[2], hp[3], hp[4], hp[5], hp[6], hp[7], hp[8], hp[9], hp[10]};
    // Checked before the split below, because C++ division and remainder of a negative ftype would
    // both come out negative.
    if (h.ftype < 0) {
        error = fmt("model header has ftype = %d, which is negative", h.ftype);
        return nullptr;
    }
    // e.g. a stored 2008 gives quantisation version 2 and ftype 8.
    model->m_quantVersion = h.ftype / 1000;
    h.ftype %= 1000;
    if (!checkHparams(h, error))
        return nullptr;

    int32_t melHeader[2];
    if (!r.read(melHeader, sizeof melHeader, "the mel filters", error))
        return nullptr;
    // The bank must be the header's mel count by 201 bins, the row length of computeLogMel's power
    // spectrum.
    if (melHeader[0] != h.n_mels || melHeader[1] != 201) {
        error = fmt("model file has mel filters of %d x %d; this model needs %d x 201", melHeader[0],
                    melHeader[1], h.n_mels);
        return nullptr;
    }
    MelFilters& filters = model->m_filters;
    filters.n_mel = melHeader[0];
    filters.n_fft = melHeader[1];
    filters.data.resize(size_t(filters.n_mel) * size_t(filters.n_fft));
    if (!r.read(filters.data.data(), filters.data.size() * sizeof(float), "the mel filters", error))
        return nullptr;

    int32_t vocabCount = 0;
    if (!r.read(&vocabCount, 4, "the vocabulary", error))
        return nullptr;
    // More entries than n_vocab are refused; fewer are allowed, and the missing ones come out of
    // vocab() empty.
    if (vocabCount < 0 || vocabCount > h.n_vocab) {
        error = fmt("model file stores %d vocabulary entries but n_vocab is %d", vocabCount, h.n_vocab);
        return nullptr;
    }
    // Only the start is kept; vocab() later re-walks the entries this loop checks.
    model->m_vocabData = r.here();
    model->m_vocabStored = vocabCount;
    for (int32_t i = 0; i < vocabCount; ++i) {
        uint32_t length = 0;
        const std::string what = "vocabulary entry " + std::to_string(i);
        if (!r.read(&length, 4, what, error))
            return nullptr;
        if (length > kMaxTokenBytes) {
            error = fmt("model file has vocabulary entry %d of %u bytes (at most %u are allowed)", i, length,
                        kMaxTokenBytes);
            return nullptr;
        }
        if (!r.need(length, what, error))
            return nullptr;
        r.skip(length);
    }

    // Tensors may come in any order: the table, not the position, says what each record is.
    auto expected = expectedTensors(h, model->m_weights);
    bool anyQuantised = false;
    // Records continue up to the last byte; a trailing partial record fails as truncated.
    while (!r.atEnd()) {
        const std::string where = "tensor header " + std::to_string(model->m_tensors.size());
        int32_t head[3];
        if (!r.read(head, sizeof head, where, error))
            return nullptr;
        const int32_t n_dims = head[0], nameLength = head[1], ttype = head[2];
        if (n_dims < 1 || n_dims > kMaxDims) {
            error =
                fmt("model file has %s with %d dimensions (1..%d allowed)", where.c_str(), n_dims, kMaxDims);
            return nullptr;
        }
        if (nameLength < 1 || nameLength > kMaxNameLength) {
            error = fmt("model file has %s with a name of %d bytes (1..%d allowed)", where.c_str(),
                        nameLength, kMaxNameLength);
            return nullptr;
        }
        // Only n_dims sizes are read; the rest stay 1, which the shape comparison and byte counts
        // expect.
        int32_t ne32[kMaxDims] = {1, 1, 1, 1};
        if (!r.read(ne32, size_t(n_dims) * 4, where, error))
            return nullptr;
        std::string name(size_t(nameLength), '\0');
        if (!r.read(name.data(), name.size(), where, error))
            return nullptr;
        // Control bytes and bytes at or above 0x7f are refused, so that every name can be printed
        // into error messages as text.
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
                error = fmt("model file has %s whose name is not printable text", where.c_str());
                return nullptr;
            }
        }
        if (!isKnownTensorType(ttype)) {
            error = fmt("tensor '%s' has unknown type %d", name.c_str(), ttype);
            return nullptr;
        }
        const auto type = TensorType(ttype);
        int64_t ne[kMaxDims] = {1, 1, 1, 1};
        uint64_t count = 1;
        for (int i = 0; i < n_dims; ++i) {
            if (ne32[i] < 1) {
                error = fmt("tensor '%s' has dimension %d of size %d", name.c_str(), i, ne32[i]);
                return nullptr;
            }
            ne[i] = ne32[i];
        }
        for (int i = 0; i < n_dims; ++i) {
            // The running element count may not pass 2^62; with sizes below 2^31, three dimensions
            // near that size already overflow at the third product.
            if (__builtin_mul_overflow(count, uint64_t(ne[i]), &count) || count > (uint64_t(1) << 62)) {
                error = fmt("tensor '%s' has dimensions %s whose size overflows", name.c_str(),
                            shapeText(n_dims, ne).c_str());
                return nullptr;
            }
        }
        auto it = expected.find(name);
        if (it == expected.end()) {
            error = fmt("model file has an unknown tensor '%s'", name.c_str());
            return nullptr;
        }
        Expected& want = it->second;
        if (want.seen) {
            error = fmt("model file has tensor '%s' twice", name.c_str());
            return nullptr;
        }
        want.seen = true;
        // Unused dimensions are 1 on both sides, so comparing all four is exact once n_dims
        // agrees. Where alsoFlat is set, a one-dimensional {n} also matches an expected {1, n}.
        bool shapeOk = n_dims == want.n_dims && std::equal(ne, ne + kMaxDims, want.ne);
        if (!shapeOk && want.alsoFlat)
            shapeOk = n_dims == 1 && ne[0] == want.ne[1];
        if (!shapeOk) {
            error = fmt("tensor '%s' has shape %s but this model needs %s", name.c_str(),
                        shapeText(n_dims, ne).c_str(), shapeText(want.n_dims, want.ne).c_str());
            return nullptr;
        }
        if (!typeAllowed(want.kind, type)) {
            error = fmt("tensor '%s' has type %s, which is not allowed for it", name.c_str(),
                        tensorTypeName(type));
            return nullptr;
        }
        // Dimensions are at least 1 and within the header ranges, so only a quantised row that is
        // not whole blocks gives 0 here.
        const size_t rowBytes = tensorRowBytes(type, ne[0]);
        if (rowBytes == 0) {
            error = fmt("tensor '%s' has rows of %lld values, not whole %s blocks of %d", name.c_str(),
                        static_cast<long long>(ne[0]), tensorTypeName(type), kQuantBlock);
            return nullptr;
        }
        // Shapes match the header, whose ranges keep this product far from overflowing.
        const size_t nbytes = rowBytes * size_t(ne[1] * ne[2] * ne[3]);
        // The whole extent must lie inside the file before any pointer to it is kept.
        if (!r.need(nbytes, "tensor '" + name + "'", error))
            return nullptr;

        auto tensor = std::make_unique<Tensor>();
        tensor->name = name;
        tensor->type = type;
        tensor->n_dims = n_dims;
        std::copy(ne, ne + kMaxDims, tensor->ne);
        tensor->data = r.here();
        tensor->nbytes = nbytes;
        if (type == TensorType::F32) {
            // Values the compute code reads one by one need alignment; the mapping packs tensors
            // back to back, so norms and biases are copied when they happen to be misaligned.
            // Matrices and the positional embeddings are always read through the kernels, which
            // cope with any alignment.
            const bool small = want.kind == Kind::Vector;
            // f32 tensors of other kinds with misaligned data keep f32 null; their readers go
            // through data.
            if (reinterpret_cast<uintptr_t>(tensor->data) % alignof(float) == 0) {
                tensor->f32 = reinterpret_cast<const float*>(tensor->data);
            } else if (small) {
                auto copy = std::make_unique<float[]>(nbytes / sizeof(float));
                std::memcpy(copy.get(), tensor->data, nbytes);
                tensor->f32 = copy.get();
                model->m_alignedCopies.push_back(std::move(copy));
            }
        }
        anyQuantised = anyQuantised || isQuantised(type);
        r.skip(nbytes);
        *want.slot = tensor.get();
        // From here m_tensors owns the Tensor; the slot already points at it, and heap allocation
        // keeps that address fixed.
        model->m_tensors.push_back(std::move(tensor));
    }

    // std::map iterates by name, so the missing tensor reported is the first in name order.
    for (const auto& [name, want] : expected) {
        if (!want.seen) {
            error = fmt("model file lacks tensor '%s'", name.c_str());
            return nullptr;
        }
    }
    // Older quantisation versions laid out the blocks differently; reading them as the current
    // layout would give garbage rather than an error.
    if (anyQuantised && model->m_quantVersion != 2) {
        error = fmt("model file uses quantisation version %d; only version 2 is supported",
                    model->m_quantVersion);
        return nullptr;
    }
    // Widening runs only once every check has passed, so no work is spent on a refused file. Each
    // original's pages are released after its q8_0 copy exists; its data pointer stays set.
    for (const auto& t : model->m_tensors) {
        if ((t->type == TensorType::Q5_0 || t->type == TensorType::Q5_1) && t->n_dims == 2) {
            model->m_widenedBlocks.push_back(widenToQ8(*t));
            t->q8 = model->m_widenedBlocks.back().get();
            releasePages(t->data, t->nbytes);
        }
        // The name index is built last, from the finished Tensors.
        model->m_byName.emplace(t->name, t.get());
    }
    return model;
}

} // namespace whisper
