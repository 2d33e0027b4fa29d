/*
 * Writes a synthetic Whisper model in the ggml layout: a magic number, eleven hyperparameters, a
 * Slaney mel filter bank, a length-prefixed vocabulary, then every tensor with seeded random
 * values stored as f32, f16 or a 32-value block quantisation. writeModel checks the
 * hyperparameters, builds or takes a vocabulary, and for a scripted model tokenises the phrase and
 * builds a table of token transitions that ScriptedDecoder turns into decoder weights, so that
 * greedy decoding follows the phrase between two timestamps. The file is written to a ".part" path
 * and renamed only once all of it has been written. readVocabulary reads the token list back from
 * such a file, skipping the header and filters.
 */
#include "whisper/writer/ModelWriter.h"

#include "whisper/Tokenizer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c; // "ggml"
constexpr int kFftBins = 201;           // 400-point FFT
constexpr int kTimestamps = 1501;       // <|0.00|> .. <|30.00|>
constexpr int kQuantVersion = 2;        // ggml's quantisation format version, stored in ftype's thousands

// ---- numbers -------------------------------------------------------------------------------------

uint16_t toHalf(float value)
{
    // Float to IEEE half with round-to-nearest-even, handling NaN/infinity, overflow, subnormal
    // and normal results in turn.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) // inf or nan
        return uint16_t(sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u));
    // 0x477ff000 is 65520, halfway between the largest half (65504) and 65536, so it and anything
    // above round to infinity.
    if (absBits >= 0x477ff000u) // rounds to beyond the largest half
        return uint16_t(sign | 0x7c00u);
    // 0x38800000 is 2^-14, the smallest normal half; smaller magnitudes become subnormal halves
    // counted in units of 2^-24.
    if (absBits < 0x38800000u) { // subnormal half (or zero)
        // Below 2^-25 (half the smallest subnormal) the result is a signed zero; exactly 2^-25
        // continues and ties to the even value 0.
        if (absBits < 0x33000000u)
            return uint16_t(sign);
        const uint32_t exponent = absBits >> 23;
        const uint32_t mantissa = (absBits & 0x7fffffu) | 0x800000u;
        // exponent is 102 to 112 here, so the implicit-one mantissa shifts right by 14 to 24 bits
        // to reach units of 2^-24.
        const uint32_t shift = 126 - exponent; // 14 .. 24
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return uint16_t(sign | half);
    }
    // Dropping 13 mantissa bits and subtracting 112 << 10 rebiases the exponent from 127 to 15:
    // 1.0f (0x3f800000) gives 0x1fc00 - 0x1c000 = 0x3c00. A rounding carry may run into the
    // exponent, which is correct, and cannot reach 0x7c00 because such values were caught above.
    uint32_t half = ((absBits >> 13) - (112u << 10));
    const uint32_t rest = absBits & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

// Deterministic random numbers: one stream per tensor, derived from the seed and the tensor's name,
// so a tensor's values do not depend on the file's tensor type or on the other tensors.
class Random
{
public:
    // Each of the four state words takes the next splitMix output, which advances its own copy of
    // seed.
    explicit Random(uint64_t seed)
    {
        for (auto& s : m_state)
            s = splitMix(seed);
    }
    // Output is taken from state word 1 through multiply, rotate and multiply; t is read before
    // word 1 changes, and the xor/shift/rotate steps must run in this order to advance the state.
    uint64_t next()
    {
        const uint64_t result = rotl(m_state[1] * 5, 7) * 9;
        const uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }
    // Uniform in [-1, 1).
    float symmetric() { return float(int64_t(next() >> 40) - (int64_t(1) << 23)) * (1.0f / float(1 << 23)); }
    // Box–Muller: u1 is offset by half a unit of 2^-53 so it lies in (0, 1) and log(u1) stays
    // finite; u2 lies in [0, 1).
    double gaussian()
    {
        const double u1 = (double(next() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = double(next() >> 11) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    // k must lie in 1..63 for both shifts to be defined; callers pass 7 and 45.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // Advances x by a fixed odd constant and mixes the result; x is taken by reference so
    // successive calls give different words.
    static uint64_t splitMix(uint64_t& x)
    {
        uint64_t z = (x += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint64_t m_state[4];
};

// 64-bit FNV-1a hash of the name mixed with a multiplied seed, giving each tensor name its own
// stream for a given seed.
uint64_t streamSeed(uint64_t seed, std::string_view name)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001b3ull;
    return seed * 0x9e3779b97f4a7c15ull ^ h;
}

// ---- tensor encoding ----------------------------------------------------------------------------

size_t blockBytes(TensorType type)
{
    // Zero marks a type stored without blocks; validate relies on that to tell quantised types
    // apart.
    switch (type) {
    case TensorType::Q8_0:
        return 34;
    case TensorType::Q5_0:
        return 22;
    case TensorType::Q5_1:
        return 24;
    default:
        return 0;
    }
}

// Stores the half little-endian, whatever the host's byte order.
void putHalf(std::vector<uint8_t>& out, float v)
{
    const uint16_t h = toHalf(v);
    out.push_back(uint8_t(h & 0xff));
    out.push_back(uint8_t(h >> 8));
}

// Block quantisation as ggml's reference quantisers do it (32 values per block).
void quantiseBlock(TensorType type, const float* x, std::vector<uint8_t>& out)
{
    // Q8_0: d = amax / 127, written as a half, then each value rounded half away from zero by
    // lround; a block of 2.54 max magnitude gives d 0.02 and 1.27 becomes 64.
    if (type == TensorType::Q8_0) {
        float amax = 0.0f;
        for (int j = 0; j < 32; ++j)
            amax = std::max(amax, std::fabs(x[j]));
        const float d = amax / 127.0f;
        const float id = d != 0.0f ? 1.0f / d : 0.0f;
        putHalf(out, d);
        for (int j = 0; j < 32; ++j)
            out.push_back(uint8_t(int8_t(std::lround(x[j] * id))));
        return;
    }
    uint8_t qs[16];
    uint32_t qh = 0;
    // Q5_0 takes the signed value of largest magnitude and divides by -16, so that value maps to q
    // = 0: with max 3.2, d = -0.2, 3.2 gives -16 + 16.5 = 0.5, truncated to 0, and -3.2 gives
    // 32.5, cut to 31 by the min.
    if (type == TensorType::Q5_0) {
        float amax = 0.0f, max = 0.0f;
        for (int j = 0; j < 32; ++j) {
            if (std::fabs(x[j]) > amax) {
                amax = std::fabs(x[j]);
                max = x[j];
            }
        }
        const float d = max / -16.0f;
        const float id = d != 0.0f ? 1.0f / d : 0.0f;
        putHalf(out, d);
        // Values j and j + 16 share byte j (low and high nibble), and their fifth bits go to bits
        // j and j + 16 of qh, the layout the kernels' dequantBlock reads.
        for (int j = 0; j < 16; ++j) {
            const int q0 = std::min(31, int(int8_t(x[j] * id + 16.5f)));
            const int q1 = std::min(31, int(int8_t(x[j + 16] * id + 16.5f)));
            qs[j] = uint8_t((q0 & 0x0f) | ((q1 & 0x0f) << 4));
            qh |= uint32_t((q0 & 0x10) >> 4) << j;
            qh |= uint32_t((q1 & 0x10) >> 4) << (j + 16);
        }
    } else {
        // Q5_1 stores d = (max - min) / 31 and min, and rounds (x - min) / d to 0..31; a constant
        // block gets d = 0 and every q = 0.
        float min = x[0], max = x[0];
        for (int j = 1; j < 32; ++j) {
            min = std::min(min, x[j]);
            max = std::max(max, x[j]);
        }
        const float d = (max - min) / 31.0f;
        const float id = d != 0.0f ? 1.0f / d : 0.0f;
        putHalf(out, d);
        putHalf(out, min);
        for (int j = 0; j < 16; ++j) {
            const int q0 = std::min(31, int(uint8_t((x[j] - min) * id + 0.5f)));
            const int q1 = std::min(31, int(uint8_t((x[j + 16] - min) * id + 0.5f)));
            qs[j] = uint8_t((q0 & 0x0f) | ((q1 & 0x0f) << 4));
            qh |= uint32_t((q0 & 0x10) >> 4) << j;
            qh |= uint32_t((q1 & 0x10) >> 4) << (j + 16);
        }
    }
    // After the scale(s) come qh as four little-endian bytes, then the 16 nibble bytes.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(qh >> (8 * i)));
    out.insert(out.end(), qs, qs + 16);
}

// F32 copies the native float bytes; block types write one block per whole 32 values, so a
// trailing partial block is not written.
std::vector<uint8_t> encode(const std::vector<float>& values, TensorType type)
{
    std::vector<uint8_t> out;
    if (type == TensorType::F32) {
        out.resize(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
    } else if (type == TensorType::F16) {
        out.reserve(values.size() * 2);
        for (float v : values)
            putHalf(out, v);
    } else {
        out.reserve(values.size() / 32 * blockBytes(type));
        for (size_t i = 0; i + 32 <= values.size(); i += 32)
            quantiseBlock(type, values.data() + i, out);
    }
    return out;
}

// ---- the tensors of a Whisper model ---------------------------------------------------------------

struct TensorSpec
{
    std::string name;
    // ne[0] is the length of one row, so a linear weight {in, out} holds out rows of in values.
    std::vector<int64_t> ne; // innermost first
    TensorType type = TensorType::F32;
};

bool isPositionalOrConvBias(const std::string& name)
{
    return name == "encoder.conv1.bias" || name == "encoder.conv2.bias" ||
           name == "encoder.positional_embedding" || name == "decoder.positional_embedding";
}

// The tensor list in the order of the published files (PyTorch's state dict order), with the types
// the published converters give them: vectors, conv biases and positional embeddings in f32,
// everything else in the file's type; quantised files keep 3-D tensors (the convolutions) in f16.
std::vector<TensorSpec> tensorList(const Hparams& hp, TensorType type)
{
    std::vector<TensorSpec> list;
    // One-dimensional tensors and the named exceptions stay f32; in a non-f32 file 2-D tensors
    // take the file's type and higher ones f16. In a Q8_0 file conv1.weight {3, n_mels, na}
    // becomes f16 while conv1.bias {1, na} stays f32.
    auto add = [&](std::string name, std::vector<int64_t> ne) {
        TensorType t = TensorType::F32;
        if (type != TensorType::F32 && ne.size() >= 2 && !isPositionalOrConvBias(name))
            t = (ne.size() == 2) ? type : TensorType::F16;
        list.push_back({std::move(name), std::move(ne), t});
    };
    auto linear = [&](const std::string& prefix, int64_t in, int64_t out, bool bias) {
        add(prefix + ".weight", {in, out});
        if (bias)
            add(prefix + ".bias", {out});
    };
    auto norm = [&](const std::string& prefix, int64_t n) {
        add(prefix + ".weight", {n});
        add(prefix + ".bias", {n});
    };
    // The key projection has no bias; kvIn is the width of the keys' and values' input, the audio
    // width for cross attention.
    auto attention = [&](const std::string& prefix, int64_t n, int64_t kvIn) {
        linear(prefix + ".query", n, n, true);
        linear(prefix + ".key", kvIn, n, false);
        linear(prefix + ".value", kvIn, n, true);
        linear(prefix + ".out", n, n, true);
    };
    // Hidden layer four times the state width.
    auto mlp = [&](const std::string& prefix, int64_t n) {
        linear(prefix + ".mlp.0", n, 4 * n, true);
        linear(prefix + ".mlp.2", 4 * n, n, true);
        norm(prefix + ".mlp_ln", n);
    };

    // Tensors are written in exactly the order they are added here.
    const int64_t na = hp.n_audio_state, nt = hp.n_text_state;
    add("encoder.positional_embedding", {na, hp.n_audio_ctx});
    add("encoder.conv1.weight", {3, hp.n_mels, na});
    add("encoder.conv1.bias", {1, na});
    add("encoder.conv2.weight", {3, na, na});
    add("encoder.conv2.bias", {1, na});
    for (int i = 0; i < hp.n_audio_layer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        attention(p + ".attn", na, na);
        norm(p + ".attn_ln", na);
        mlp(p, na);
    }
    norm("encoder.ln_post", na);

    add("decoder.positional_embedding", {nt, hp.n_text_ctx});
    add("decoder.token_embedding.weight", {nt, hp.n_vocab});
    for (int i = 0; i < hp.n_text_layer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        attention(p + ".attn", nt, nt);
        norm(p + ".attn_ln", nt);
        attention(p + ".cross_attn", nt, na);
        norm(p + ".cross_attn_ln", nt);
        mlp(p, nt);
    }
    norm("decoder.ln", nt);
    return list;
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Random values whose scales keep every activation in a sensible range at any depth: linear maps
// preserve variance, layer norms are near identity, logits spread by a few units.
std::vector<float> randomValues(const TensorSpec& spec, const Hparams& hp, uint64_t seed)
{
    // Element count is the product of the dimensions.
    size_t count = 1;
    for (int64_t n : spec.ne)
        count *= size_t(n);
    std::vector<float> values(count);
    const std::string& name = spec.name;

    if (name == "encoder.positional_embedding") {
        // The fixed sinusoids the encoder uses: sin over the first half of the channels, cos over the second.
        const int64_t channels = spec.ne[0], length = spec.ne[1], half = channels / 2;
        // Frequencies fall geometrically from 1 to 1/10000 over half channels; the max guards half
        // = 1. With 64 channels, channel c uses exp(-c·ln(10000)/31).
        const double increment = std::log(10000.0) / double(std::max<int64_t>(half - 1, 1));
        for (int64_t t = 0; t < length; ++t)
            for (int64_t c = 0; c < half; ++c) {
                const double angle = double(t) * std::exp(-increment * double(c));
                values[size_t(t * channels + c)] = float(std::sin(angle));
                values[size_t(t * channels + half + c)] = float(std::cos(angle));
            }
        return values;
    }

    // The stream depends only on the seed and the name, so tensor order and file type do not
    // change the values.
    Random random(streamSeed(seed, name));
    // A uniform value on [-1, 1) has standard deviation 1/sqrt(3), so multiplying by sqrt(3) gives
    // unit deviation.
    const float uniformToUnitStd = std::sqrt(3.0f);
    float offset = 0.0f, stddev = 0.02f;
    // "_ln." covers attn_ln, cross_attn_ln and mlp_ln, ".ln." covers decoder.ln, and ln_post the
    // encoder's last norm; their weights centre on 1 and biases on 0.
    const bool isNorm = name.find("_ln.") != std::string::npos || name.find(".ln.") != std::string::npos ||
                        name.find("ln_post") != std::string::npos;
    if (isNorm) {
        offset = endsWith(name, ".weight") ? 1.0f : 0.0f;
        stddev = endsWith(name, ".weight") ? 0.1f : 0.05f;
    } else if (name == "decoder.token_embedding.weight") {
        stddev = 8.0f / std::sqrt(float(hp.n_text_state));
    } else if (name == "decoder.positional_embedding") {
        stddev = 0.02f;
    } else if (name == "encoder.conv1.weight") {
        stddev = 1.0f / std::sqrt(3.0f * float(hp.n_mels));
    } else if (name == "encoder.conv2.weight") {
        stddev = 1.0f / std::sqrt(3.0f * float(hp.n_audio_state));
    } else if (endsWith(name, ".weight")) {
        stddev = 1.0f / std::sqrt(float(spec.ne[0]));
    }
    const float scale = stddev * uniformToUnitStd;
    for (float& v : values)
        v = offset + scale * random.symmetric();
    return values;
}

// ---- the scripted decoder -----------------------------------------------------------------------

struct Transition
{
    int32_t from;
    // Weights set how much of each successor goes into the target direction; they need not sum to
    // 1 since the target is normalised.
    std::vector<std::pair<int32_t, double>> to; // weighted successors; the first is the favourite
};

// Rewrites the decoder so that only the current token decides the next: all attention outputs and
// all but the last layer's MLPs are zero; the last MLP has one hidden unit per scripted token that
// fires on that token's embedding and writes the successor's embedding into the residual stream;
// the final layer norm scales the result so the successor wins by about 40 logits.
class ScriptedDecoder
{
public:
    // Collects each distinct token of the transitions once, in first-seen order, and gives each a
    // random unit direction with zero mean, orthogonal to those made before it.
    ScriptedDecoder(const Hparams& hp, const std::vector<Transition>& transitions, uint64_t seed)
        : m_hp(hp), m_transitions(transitions)
    {
        const int d = hp.n_text_state;
        for (const Transition& t : transitions) {
            addChainToken(t.from);
            for (const auto& [id, w] : t.to)
                addChainToken(id);
        }
        // Orthonormal directions with zero mean (so layer norms leave them unchanged but for scale).
        Random random(streamSeed(seed, "scripted directions"));
        for (size_t c = 0; c < m_chain.size(); ++c) {
            std::vector<double> v(static_cast<size_t>(d));
            for (double& x : v)
                x = random.gaussian();
            orthogonalise(v);
            normalise(v);
            m_directions.push_back(std::move(v));
        }
    }

    // writeModel rejects a script whose chain holds more tokens than this.
    static int capacity(const Hparams& hp) { return hp.n_text_state - 2; }
    size_t chainSize() const { return m_chain.size(); }

    // Runs on each tensor after randomValues and overwrites only the decoder tensors named below;
    // all other tensors keep their random values.
    void apply(const TensorSpec& spec, std::vector<float>& values, uint64_t seed) const
    {
        const std::string& name = spec.name;
        const int d = m_hp.n_text_state;
        // Prefix of the last decoder block, the only one whose MLP carries the script.
        const std::string last = "decoder.blocks." + std::to_string(m_hp.n_text_layer - 1) + ".";
        if (name == "decoder.token_embedding.weight") {
            Random random(streamSeed(seed, "scripted embedding"));
            std::vector<double> v(static_cast<size_t>(d));
            // Scripted ids take their direction; every other id gets a random unit vector with its
            // mean removed and one pass against the scripted directions, so it scores near zero
            // against any scripted target.
            for (int32_t id = 0; id < m_hp.n_vocab; ++id) {
                auto it = m_index.find(id);
                if (it != m_index.end()) {
                    v = m_directions[it->second];
                } else {
                    for (double& x : v)
                        x = random.gaussian();
                    orthogonalise(v, 1);
                    normalise(v);
                }
                for (int k = 0; k < d; ++k)
                    values[size_t(id) * size_t(d) + size_t(k)] = float(v[size_t(k)]);
            }
        } else if (name == "decoder.positional_embedding") {
            for (float& x : values)
                x *= 0.5f; // 0.01: small beside the unit-length token embeddings
        } else if (name.starts_with("decoder.blocks.") &&
                   (endsWith(name, "attn.out.weight") || endsWith(name, "attn.out.bias"))) {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name.starts_with("decoder.blocks.") && !name.starts_with(last) &&
                   (endsWith(name, "mlp.2.weight") || endsWith(name, "mlp.2.bias"))) {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == last + "mlp_ln.weight") {
            std::fill(values.begin(), values.end(), 1.0f);
        } else if (name == last + "mlp_ln.bias" || name == last + "mlp.2.bias") {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == last + "mlp.0.weight" || name == last + "mlp.0.bias") {
            // Unit h fires (pre-activation +8) on the h-th transition's token and stays at -8 otherwise:
            // the layer norm turns a unit-length, zero-mean direction into sqrt(d) times itself.
            const double gain = 16.0 / std::sqrt(double(d));
            const bool weight = endsWith(name, ".weight");
            std::fill(values.begin(), values.end(), weight ? 0.0f : -8.0f);
            for (size_t h = 0; h < m_transitions.size(); ++h) {
                const std::vector<double>& u = direction(m_transitions[h].from);
                if (weight) {
                    for (int k = 0; k < d; ++k)
                        values[h * size_t(d) + size_t(k)] = float(gain * u[size_t(k)]);
                } else {
                    values[h] = float(-gain * std::sqrt(double(d)) / 2.0);
                }
            }
        } else if (name == last + "mlp.2.weight") {
            // Column h replaces the token's own direction by 20 times its successor's.
            const size_t hidden = size_t(4 * d);
            constexpr double activation = 8.0; // GELU(8) = 8 to 1e-15
            std::fill(values.begin(), values.end(), 0.0f);
            for (size_t h = 0; h < m_transitions.size(); ++h) {
                std::vector<double> target(static_cast<size_t>(d), 0.0);
                // Successors are orthonormal, so {timestamp 1.0, first word 0.8} normalises to
                // about 0.78 and 0.62: the favourite leads and the second ranks next.
                for (const auto& [id, w] : m_transitions[h].to) {
                    const std::vector<double>& u = direction(id);
                    for (int k = 0; k < d; ++k)
                        target[size_t(k)] += w * u[size_t(k)];
                }
                normalise(target);
                const std::vector<double>& own = direction(m_transitions[h].from);
                // GELU(8) ≈ 8, so the unit adds 20·target - own; the residual already holds own,
                // leaving 20·target plus the small positional term.
                for (int k = 0; k < d; ++k)
                    values[size_t(k) * hidden + h] =
                        float((20.0 * target[size_t(k)] - own[size_t(k)]) / activation);
            }
        } else if (name == "decoder.ln.weight") {
            // The layer norm maps 20·target to sqrt(d)·target, and this weight scales it to
            // 40·target, so a single successor's direction carries 40 while unrelated unit
            // embeddings sit near zero.
            std::fill(values.begin(), values.end(), float(40.0 / std::sqrt(double(d))));
        } else if (name == "decoder.ln.bias") {
            std::fill(values.begin(), values.end(), 0.0f);
        }
    }

private:
    // emplace fails for an id already present, so each id enters m_chain once and its index is its
    // position there and in m_directions.
    void addChainToken(int32_t id)
    {
        if (m_index.emplace(id, m_chain.size()).second)
            m_chain.push_back(id);
    }
    // at throws for an id outside the chain; callers pass only ids from the transitions.
    const std::vector<double>& direction(int32_t id) const { return m_directions[m_index.at(id)]; }

    // Removes the mean and the components along the scripted directions made so far.
    void orthogonalise(std::vector<double>& v, int passes = 2) const
    {
        for (int pass = 0; pass < passes; ++pass) {
            double mean = 0.0;
            for (double x : v)
                mean += x;
            mean /= double(v.size());
            for (double& x : v)
                x -= mean;
            for (const std::vector<double>& u : m_directions) {
                double dot = 0.0;
                for (size_t k = 0; k < v.size(); ++k)
                    dot += v[k] * u[k];
                for (size_t k = 0; k < v.size(); ++k)
                    v[k] -= dot * u[k];
            }
        }
    }
    // Scales v to unit length.
    static void normalise(std::vector<double>& v)
    {
        double norm = 0.0;
        for (double x : v)
            norm += x * x;
        norm = std::sqrt(norm);
        for (double& x : v)
            x /= norm;
    }

    Hparams m_hp;
    std::vector<Transition> m_transitions;
    // Scripted tokens in first-seen order; m_directions holds their directions at the same
    // positions.
    std::vector<int32_t> m_chain;
    std::unordered_map<int32_t, size_t> m_index;
    std::vector<std::vector<double>> m_directions;
};

// Splits `text` into tokens of `vocabulary` (ids below `n_text`) so that no id repeats, preferring
// long tokens. Texts repeat in real vocabularies and the synthetic one repeats words on purpose, so
// a repeated word can take another id with the same bytes.
bool tokeniseUnique(const std::string& text, const std::vector<std::string>& vocabulary, int32_t n_text,
                    std::vector<int32_t>& tokens)
{
    // Every id below n_text whose text is non-empty, grouped by text with ids in ascending order,
    // and the longest text length to bound the search.
    std::unordered_map<std::string, std::vector<int32_t>> ids;
    size_t longest = 0;
    for (int32_t id = 0; id < std::min<int32_t>(n_text, int32_t(vocabulary.size())); ++id) {
        if (!vocabulary[size_t(id)].empty()) {
            ids[vocabulary[size_t(id)]].push_back(id);
            longest = std::max(longest, vocabulary[size_t(id)].size());
        }
    }
    std::vector<bool> used(size_t(n_text), false);
    // Caps the number of search calls so a hard phrase fails instead of taking exponential time;
    // on any failure every pushed token has been popped again.
    long budget = 200000;
    auto search = [&](auto&& self, size_t pos) -> bool {
        if (pos == text.size())
            return true;
        if (--budget < 0)
            return false;
        // Tries the longest matching text first, then shorter ones, backtracking when the rest of
        // the text cannot be covered.
        for (size_t len = std::min(longest, text.size() - pos); len >= 1; --len) {
            auto it = ids.find(text.substr(pos, len));
            if (it == ids.end())
                continue;
            for (int32_t id : it->second) {
                if (used[size_t(id)])
                    continue;
                used[size_t(id)] = true;
                tokens.push_back(id);
                if (self(self, pos + len))
                    return true;
                tokens.pop_back();
                used[size_t(id)] = false;
                break; // another id with the same bytes cannot do better
            }
        }
        return false;
    };
    return search(search, 0);
}

// Byte tokens, then one token per word of the phrase (a word that repeats gets another id), then
// made-up words up to the size of the published vocabularies. English-only ones end in
// <|endoftext|> as the published English vocabulary does.
std::vector<std::string> syntheticVocabulary(int32_t storedCount, bool english, const std::string& phrase)
{
    // Ids 0..255 are the single bytes.
    std::vector<std::string> vocab;
    vocab.reserve(size_t(storedCount));
    for (int b = 0; b < 256; ++b)
        vocab.emplace_back(1, char(b));
    size_t start = 0;
    // Each word keeps its leading space because the search starts one past the previous space: "
    // the cat" gives " the" and " cat"; pieces of one character are not added.
    while (start < phrase.size()) {
        size_t end = phrase.find(' ', start + 1);
        if (end == std::string::npos)
            end = phrase.size();
        if (end - start > 1)
            vocab.push_back(phrase.substr(start, end - start));
        start = end;
    }
    static const char* consonants = "bdfghklmnprstvwz";
    static const char* vowels = "aeiou";
    const int32_t textCount = english ? storedCount - 1 : storedCount;
    // Even n gets a leading space; n / 2 + 1 is written in base 80 with each digit as a
    // consonant–vowel pair (16 × 5 = 80), so n = 0 gives " ba", n = 1 "ba", n = 2 " be" and n =
    // 160 " baba".
    for (uint32_t n = 0; int32_t(vocab.size()) < textCount; ++n) {
        std::string word = (n % 2 == 0) ? " " : "";
        for (uint32_t rest = n / 2 + 1; rest > 0; rest /= 80) {
            const uint32_t syllable = (rest - 1) % 80;
            word += consonants[syllable / 5];
            word += vowels[syllable % 5];
        }
        vocab.push_back(std::move(word));
    }
    if (english)
        vocab.emplace_back("<|endoftext|>");
    return vocab;
}

class FileWriter
{
public:
    explicit FileWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~FileWriter()
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool isOpen() const { return m_file != nullptr; }
    // After the first short write m_ok stays false and later writes are skipped, so close reports
    // any failure once.
    void bytes(const void* data, size_t size)
    {
        if (m_ok && size > 0 && std::fwrite(data, 1, size, m_file) != size)
            m_ok = false;
    }
    // Integers are written in host byte order.
    void i32(int32_t v) { bytes(&v, 4); }
    void u32(uint32_t v) { bytes(&v, 4); }
    // Must be called on an open file; returns false if any write or the close failed, and the
    // destructor then has nothing left to close.
    bool close()
    {
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        return m_ok && closed;
    }

private:
    std::FILE* m_file;
    bool m_ok = true;
};

bool validate(const Hparams& hp, TensorType type, std::string& error)
{
    const std::pair<const char*, int32_t> positive[] = {{"n_vocab", hp.n_vocab},
                                                        {"n_audio_ctx", hp.n_audio_ctx},
                                                        {"n_audio_state", hp.n_audio_state},
                                                        {"n_audio_head", hp.n_audio_head},
                                                        {"n_audio_layer", hp.n_audio_layer},
                                                        {"n_text_ctx", hp.n_text_ctx},
                                                        {"n_text_state", hp.n_text_state},
                                                        {"n_text_head", hp.n_text_head},
                                                        {"n_text_layer", hp.n_text_layer},
                                                        {"n_mels", hp.n_mels}};
    for (const auto& [name, value] : positive) {
        if (value <= 0) {
            error = std::string(name) + " must be positive";
            return false;
        }
    }
    if (hp.n_audio_state % hp.n_audio_head != 0 || hp.n_text_state % hp.n_text_head != 0) {
        error = "the state width must be a multiple of the number of heads";
        return false;
    }
    if (hp.n_audio_state % 2 != 0) {
        error = "n_audio_state must be even (sinusoidal positions)";
        return false;
    }
    // Block types cut rows into 32-value blocks, so every 2-D row length (both state widths and 4×
    // them) must be a multiple of 32.
    if (blockBytes(type) != 0 && (hp.n_audio_state % 32 != 0 || hp.n_text_state % 32 != 0)) {
        error = "quantised types need state widths that are multiples of 32";
        return false;
    }
    // 51864 is the smallest of the Whisper vocabulary sizes used in this file (the English one).
    if (hp.n_vocab < 51864) {
        error = "n_vocab must be at least 51864 (text tokens, special tokens and timestamps)";
        return false;
    }
    return true;
}

} // namespace

// ---- public functions ---------------------------------------------------------------------------

std::optional<Hparams> presetHparams(std::string_view preset, bool english)
{
    struct Dims
    {
        std::string_view name;
        int32_t state, heads, audioLayers, textLayers;
    };
    static constexpr Dims presets[] = {
        {"test", 64, 2, 2, 2},
        {"tiny", 384, 6, 4, 4},
        {"base", 512, 8, 6, 6},
        {"small", 768, 12, 12, 12},
        {"medium", 1024, 16, 24, 24},
        {"large-v3", 1280, 20, 32, 32},
        {"large-v3-turbo", 1280, 20, 32, 4},
    };
    for (const Dims& dims : presets) {
        if (dims.name != preset)
            continue;
        // The large-v3 presets exist only multilingual, so an English request for them returns
        // nothing.
        const bool large = preset.starts_with("large-v3");
        if (large && english)
            return std::nullopt;
        Hparams hp;
        // 51864 tokens for English, 51865 for multilingual, 51866 for large-v3; ftype is set to
        // f16 here and writeModel replaces it from the chosen tensor type.
        hp.n_vocab = large ? 51866 : (english ? 51864 : 51865);
        hp.n_audio_ctx = 1500;
        hp.n_audio_state = hp.n_text_state = dims.state;
        hp.n_audio_head = hp.n_text_head = dims.heads;
        hp.n_audio_layer = dims.audioLayers;
        hp.n_text_layer = dims.textLayers;
        hp.n_text_ctx = 448;
        hp.n_mels = large ? 128 : 80;
        hp.ftype = 1;
        return hp;
    }
    return std::nullopt;
}

MelFilters slaneyMelFilters(int n_mels)
{
    constexpr double sampleRate = 16000.0;
    // Slaney scale: linear at 200/3 Hz per mel up to 1 kHz (15 mel), logarithmic above with a step
    // of ln(6.4)/27 per mel.
    constexpr double melStep = 200.0 / 3.0; // Hz per mel below 1 kHz
    constexpr double logStart = 1000.0, logStartMel = logStart / melStep;
    const double logStep = std::log(6.4) / 27.0;
    auto toMel = [&](double hz) {
        return hz >= logStart ? logStartMel + std::log(hz / logStart) / logStep : hz / melStep;
    };
    auto toHz = [&](double mel) {
        return mel >= logStartMel ? logStart * std::exp(logStep * (mel - logStartMel)) : mel * melStep;
    };

    std::vector<double> edges(size_t(n_mels) + 2);
    // n_mels + 2 edges spread evenly in mel from 0 to the 8 kHz Nyquist frequency; filter m rises
    // from edge m to m + 1 and falls to m + 2.
    const double top = toMel(sampleRate / 2.0);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = toHz(top * double(i) / double(edges.size() - 1));

    MelFilters filters;
    filters.n_mel = n_mels;
    filters.n_fft = kFftBins;
    filters.data.assign(size_t(n_mels) * kFftBins, 0.0f);
    for (int m = 0; m < n_mels; ++m) {
        const double lowWidth = edges[size_t(m) + 1] - edges[size_t(m)];
        const double highWidth = edges[size_t(m) + 2] - edges[size_t(m) + 1];
        // 2 / (upper edge - lower edge) gives every triangle the same area.
        const double norm = 2.0 / (edges[size_t(m) + 2] - edges[size_t(m)]);
        for (int k = 0; k < kFftBins; ++k) {
            // 201 bins over 0..8000 Hz are 40 Hz apart, so bin 25 is 1000 Hz.
            const double hz = sampleRate / 2.0 * double(k) / double(kFftBins - 1);
            const double rising = (hz - edges[size_t(m)]) / lowWidth;
            const double falling = (edges[size_t(m) + 2] - hz) / highWidth;
            filters.data[size_t(m) * kFftBins + size_t(k)] =
                float(std::max(0.0, std::min(rising, falling)) * norm);
        }
    }
    return filters;
}

std::vector<std::string> readVocabulary(const std::string& path, std::string& error)
{
    // The custom deleter closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return {};
    }
    auto read = [&](void* out, size_t size) { return std::fread(out, 1, size, file.get()) == size; };
    uint32_t magic = 0;
    // Eleven header integers, the same eleven writeModel writes after the magic.
    int32_t header[11];
    int32_t melDims[2];
    if (!read(&magic, 4) || magic != kMagic) {
        error = path + " is not a ggml Whisper model (bad magic)";
        return {};
    }
    // The bounds reject absurd dimensions before they are used for the seek below.
    if (!read(header, sizeof header) || !read(melDims, sizeof melDims) || melDims[0] <= 0 ||
        melDims[1] <= 0 || melDims[0] > 1024 || melDims[1] > 4096) {
        error = path + ": bad header or mel filter dimensions";
        return {};
    }
    // Skips n_mel × n_fft four-byte floats; the bounds above keep the product within 16 MiB.
    if (std::fseek(file.get(), long(melDims[0]) * melDims[1] * 4, SEEK_CUR) != 0) {
        error = path + ": truncated in the mel filters";
        return {};
    }
    int32_t count = 0;
    // The count is capped at 2^20 tokens and each length below at 4096 bytes, so a damaged file
    // cannot request huge allocations.
    if (!read(&count, 4) || count <= 0 || count > 1 << 20) {
        error = path + ": bad vocabulary size";
        return {};
    }
    std::vector<std::string> vocab(static_cast<size_t>(count));
    for (std::string& token : vocab) {
        uint32_t length = 0;
        if (!read(&length, 4)) {
            error = path + ": truncated in the vocabulary";
            return {};
        }
        if (length > 4096) {
            error = path + ": bad token length " + std::to_string(length);
            return {};
        }
        token.resize(length);
        if (length > 0 && !read(token.data(), length)) {
            error = path + ": truncated in the vocabulary";
            return {};
        }
    }
    return vocab;
}

int32_t fileTypeFor(TensorType type)
{
    switch (type) {
    case TensorType::F32:
        return 0;
    case TensorType::F16:
        return 1;
    case TensorType::Q8_0:
        // Quantised types add 1000 × the format version, so Q8_0 is stored as 2007.
        return kQuantVersion * 1000 + 7;
    case TensorType::Q5_0:
        return kQuantVersion * 1000 + 8;
    case TensorType::Q5_1:
        return kQuantVersion * 1000 + 9;
    }
    return 0;
}

bool writeModel(const std::string& path, const ModelWriterOptions& options, std::string& error,
                WrittenModel* written)
{
    Hparams hp = options.hparams;
    // The file type always follows the chosen tensor type, whatever ftype the options carry.
    hp.ftype = fileTypeFor(options.type);
    if (!validate(hp, options.type, error))
        return false;
    // Special-token ids depend on n_vocab and are empty for sizes not listed as Whisper sizes;
    // only the scripted path requires them.
    const auto special = SpecialTokenIds::forVocabularySize(hp.n_vocab);
    const bool english = hp.n_vocab == 51864;

    std::string phrase;
    if (options.script) {
        if (!special) {
            error = "a scripted model needs a Whisper vocabulary size (51864, 51865 or 51866)";
            return false;
        }
        phrase = options.script->phrase;
        if (phrase.empty()) {
            error = "the scripted phrase is empty";
            return false;
        }
        // A leading space lets the first word match the space-prefixed word tokens.
        if (phrase.front() != ' ')
            phrase.insert(phrase.begin(), ' ');
    }

    std::vector<std::string> vocabulary = options.vocabulary;
    if (vocabulary.empty())
        vocabulary = syntheticVocabulary(50257, english, phrase);
    // Ids from the vocabulary size up belong to special tokens, so the text vocabulary must stay
    // below n_vocab.
    if (int64_t(vocabulary.size()) >= hp.n_vocab) {
        error = "the vocabulary has more tokens than n_vocab";
        return false;
    }

    std::unique_ptr<ScriptedDecoder> scripted;
    std::vector<int32_t> scriptTokens;
    if (options.script) {
        const SpecialTokenIds& ids = *special;
        // Each text token may appear only once so that no two transitions start from the same
        // token.
        if (!tokeniseUnique(phrase, vocabulary, ids.n_text, scriptTokens)) {
            error = "the phrase cannot be written as tokens of this vocabulary without repeating one";
            return false;
        }
        // Timestamps come every 0.02 s: 2.5 s gives index 125; values that round to 0 or past 1500
        // (30 s) are refused.
        const int endIndex = int(std::lround(options.script->endSeconds / 0.02));
        if (endIndex < 1 || endIndex >= kTimestamps) {
            error = "the closing timestamp must lie in (0, 30] seconds";
            return false;
        }
        const int32_t firstTimestamp = ids.timestamp_begin, lastTimestamp = ids.timestamp_begin + endIndex;
        const int32_t first = scriptTokens.front(), final = scriptTokens.back();
        std::vector<Transition> transitions;
        // English models go from start-of-transcript straight to the first timestamp; multilingual
        // ones pass through the language token and then transcribe.
        if (english) {
            transitions.push_back({ids.sot, {{firstTimestamp, 1.0}, {first, 0.8}}});
        } else {
            const int32_t language = ids.language(options.script->language);
            if (language < 0) {
                error = "unknown language code: " + options.script->language;
                return false;
            }
            transitions.push_back({ids.sot, {{language, 1.0}}});
            transitions.push_back({language, {{ids.transcribe, 1.0}}});
        }
        // Every task token, and the first timestamp, leads into the phrase; with two successors
        // the timestamp is favoured and the first word comes second.
        transitions.push_back({ids.transcribe, {{firstTimestamp, 1.0}, {first, 0.8}}});
        transitions.push_back({ids.translate, {{firstTimestamp, 1.0}, {first, 0.8}}});
        transitions.push_back({ids.notimestamps, {{first, 1.0}}});
        transitions.push_back({firstTimestamp, {{first, 1.0}}});
        for (size_t i = 0; i + 1 < scriptTokens.size(); ++i)
            transitions.push_back({scriptTokens[i], {{scriptTokens[i + 1], 1.0}}});
        // The last word leads to the closing timestamp (favoured) or end-of-text, and the
        // timestamp then to end-of-text.
        transitions.push_back({final, {{lastTimestamp, 1.0}, {ids.eot, 0.8}}});
        transitions.push_back({lastTimestamp, {{ids.eot, 1.0}}});

        scripted = std::make_unique<ScriptedDecoder>(hp, transitions, options.seed);
        // The chain is counted after construction because shared tokens are merged there.
        if (int(scripted->chainSize()) > ScriptedDecoder::capacity(hp)) {
            error = "the phrase needs " + std::to_string(scripted->chainSize()) +
                    " scripted tokens but a decoder of width " + std::to_string(hp.n_text_state) +
                    " holds at most " + std::to_string(ScriptedDecoder::capacity(hp));
            return false;
        }
    }

    // Writing to ".part" and renaming afterwards means the target path only receives a complete
    // file.
    const std::string temporary = path + ".part";
    {
        FileWriter out(temporary);
        if (!out.isOpen()) {
            error = "cannot create " + temporary + ": " + std::strerror(errno);
            return false;
        }
        out.u32(kMagic);
        // The eleven header integers, in the order readVocabulary skips them.
        for (int32_t v :
             {hp.n_vocab, hp.n_audio_ctx, hp.n_audio_state, hp.n_audio_head, hp.n_audio_layer, hp.n_text_ctx,
              hp.n_text_state, hp.n_text_head, hp.n_text_layer, hp.n_mels, hp.ftype})
            out.i32(v);

        const MelFilters filters = slaneyMelFilters(hp.n_mels);
        out.i32(filters.n_mel);
        out.i32(filters.n_fft);
        out.bytes(filters.data.data(), filters.data.size() * 4);

        // Token count, then each token as a 32-bit length followed by its bytes.
        out.i32(int32_t(vocabulary.size()));
        for (const std::string& token : vocabulary) {
            out.u32(uint32_t(token.size()));
            out.bytes(token.data(), token.size());
        }

        // Each tensor record: dimension count, name length, type, dimensions innermost first, name
        // bytes, then the encoded data.
        for (const TensorSpec& spec : tensorList(hp, options.type)) {
            std::vector<float> values = randomValues(spec, hp, options.seed);
            // The script overwrites the random values before encoding, so its weights are
            // quantised like any other tensor.
            if (scripted)
                scripted->apply(spec, values, options.seed);
            const std::vector<uint8_t> data = encode(values, spec.type);
            out.i32(int32_t(spec.ne.size()));
            out.i32(int32_t(spec.name.size()));
            out.i32(int32_t(spec.type));
            for (int64_t n : spec.ne)
                out.i32(int32_t(n));
            out.bytes(spec.name.data(), spec.name.size());
            out.bytes(data.data(), data.size());
        }
        // A failed write or close removes the partial file and leaves the target path untouched.
        if (!out.close()) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    // Only a successful write fills the optional result with the phrase's tokens and the
    // vocabulary written.
    if (written) {
        written->scriptTokens = std::move(scriptTokens);
        written->vocabulary = std::move(vocabulary);
    }
    return true;
}

} // namespace whisper
