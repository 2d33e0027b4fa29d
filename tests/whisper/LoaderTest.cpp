// The model loader against damaged files: each damage must end in its own clear error, never in a
// crash or a read outside the file (the suite also runs under AddressSanitizer). The files are
// built here, byte by byte, so every field can be broken on purpose.

#include "whisper/Kernels.h"
#include "whisper/Model.h"
#include "whisper/ModelLoader.h"
#include "whisper/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>

namespace whisper {
namespace {

// One tensor header as the builder writes it; `ne[0]` is the row length. Type code 0 gets f32
// data, 1 gets fp16 data, and any other code gets scale-led blocks.
struct TensorSpec
{
    std::string name;
    int32_t type;
    std::vector<int32_t> ne;
};

// Holds the file's bytes plus the offset of each section and each tensor, so a damage can be aimed
// at one exact field. A tensor header is laid out as n_dims, name length, type, one int32 per
// dimension, then the name bytes.
struct BuiltFile
{
    std::vector<uint8_t> bytes;
    size_t filtersOffset = 0;
    size_t vocabOffset = 0;
    size_t tensorsOffset = 0;
    std::map<std::string, size_t> headerOffset; // of each tensor's n_dims field
    std::map<std::string, size_t> dataOffset;
};

// Bytes of data that follow a tensor header; none for headers that are meant to be impossible.
size_t dataBytes(int32_t type, const std::vector<int32_t>& ne)
{
    // `rows` is the product of `ne[1..]`. Any dimension below 1, an overflow, or more than 2^20
    // rows yields 0 bytes, so an impossible header is written with no data and the next header
    // follows it directly. The test expectations confirm the sizes: f16 [32, 8] gives 512 bytes
    // and f32 [32, 8] gives 1024.
    int64_t rows = 1;
    for (size_t i = 1; i < ne.size(); ++i) {
        if (ne[i] < 1 || __builtin_mul_overflow(rows, int64_t(ne[i]), &rows) || rows > (1 << 20))
            return 0;
    }
    // This is checked after the loop, so a one-dimensional `{-32}` still reaches this test and
    // returns 0.
    if (ne.empty() || ne[0] < 1 || !isKnownTensorType(type))
        return 0;
    return tensorRowBytes(TensorType(type), ne[0]) * size_t(rows);
}

// A small but complete model: `width` wide (32 unless asked), 2 heads, one layer each side, 4 audio
// positions, 8 tokens.
struct ModelBuilder
{
    // Written as the first four bytes in host byte order; the "bad magic" damage flips byte 0.
    uint32_t magic = 0x67676d6c;
    // Eleven int32 fields follow the magic at offsets 4..43, so `hp[i]` sits at 4 + 4·i (offset 12
    // is `hp[2]`, 16 is `hp[3]`, 40 is `hp[9]`). `hp[10]` carries the quantisation version times
    // 1000 plus the file type; the loader reports 2007 as ftype 7 and rejects a plain 7 as version
    // 0.
    int32_t hp[11] = {
        /*n_vocab*/ 8, /*n_audio_ctx*/ 4, 32, 2, 1, /*n_text_ctx*/ 4, 32, 2, 1, /*n_mels*/ 80, 1};
    // Only the declared shape; `build` always writes 80 × 201 floats, so changing these alters the
    // header but not the data.
    int32_t filterRows = 80;
    int32_t filterCols = 201;
    // Five stored tokens against an `n_vocab` of 8; the loader pads the vocabulary to 8 with empty
    // strings.
    std::vector<std::string> vocab = {"a", "b", "c", "d", " the"};
    std::vector<TensorSpec> tensors;

    // `width` sets both the audio and the text state. `matrixType` applies only to tensors made by
    // `mat`: vectors and positional embeddings stay f32 and the convolutions stay f16.
    explicit ModelBuilder(TensorType matrixType = TensorType::F16, int32_t width = 32)
    {
        // `m` is the enum's integer value, which is the type code stored in the file.
        const int32_t s = width, m = int32_t(matrixType);
        hp[2] = hp[6] = width;
        auto vec = [&](const std::string& n, int32_t len) { tensors.push_back({n, 0, {len}}); };
        auto mat = [&](const std::string& n, int32_t in, int32_t out) {
            tensors.push_back({n, m, {in, out}});
        };
        auto norm = [&](const std::string& p) {
            vec(p + ".weight", s);
            vec(p + ".bias", s);
        };
        auto attention = [&](const std::string& p) {
            mat(p + ".query.weight", s, s);
            vec(p + ".query.bias", s);
            mat(p + ".key.weight", s, s);
            mat(p + ".value.weight", s, s);
            vec(p + ".value.bias", s);
            mat(p + ".out.weight", s, s);
            vec(p + ".out.bias", s);
        };
        auto mlp = [&](const std::string& p) {
            norm(p + ".mlp_ln");
            mat(p + ".mlp.0.weight", s, 4 * s);
            vec(p + ".mlp.0.bias", 4 * s);
            mat(p + ".mlp.2.weight", 4 * s, s);
            vec(p + ".mlp.2.bias", s);
        };
        // Four rows to match `n_audio_ctx` = 4; the decoder's four rows match `n_text_ctx`.
        tensors.push_back({"encoder.positional_embedding", 0, {s, 4}});
        // Type 1 is hard-coded, so the convolutions are fp16 whatever `matrixType` is.
        tensors.push_back({"encoder.conv1.weight", 1, {3, 80, s}});
        tensors.push_back({"encoder.conv1.bias", 0, {1, s}});
        tensors.push_back({"encoder.conv2.weight", 1, {3, s, s}});
        tensors.push_back({"encoder.conv2.bias", 0, {1, s}});
        norm("encoder.blocks.0.attn_ln");
        attention("encoder.blocks.0.attn");
        mlp("encoder.blocks.0");
        norm("encoder.ln_post");
        tensors.push_back({"decoder.positional_embedding", 0, {s, 4}});
        norm("decoder.blocks.0.attn_ln");
        attention("decoder.blocks.0.attn");
        norm("decoder.blocks.0.cross_attn_ln");
        attention("decoder.blocks.0.cross_attn");
        mlp("decoder.blocks.0");
        norm("decoder.ln");
        mat("decoder.token_embedding.weight", s, 8); // last, so its extent ends the file
        // Float files keep `hp[10]` = 1.
        if (matrixType != TensorType::F32 && matrixType != TensorType::F16)
            hp[10] = 2000 + 7; // quantisation version 2, as the published quantised files carry
    }

    // Returns a reference, so an edit changes the spec that `build` will write; an unknown name
    // throws rather than silently editing nothing.
    TensorSpec& tensor(const std::string& name)
    {
        for (auto& t : tensors)
            if (t.name == name)
                return t;
        throw std::runtime_error("no tensor " + name);
    }

    // The fixed seed makes every build of the same spec byte-identical. Offsets are recorded as
    // each section is appended, so they stay correct after any builder edit.
    BuiltFile build() const
    {
        BuiltFile f;
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        auto put = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            f.bytes.insert(f.bytes.end(), b, b + n);
        };
        auto put32 = [&](int32_t v) { put(&v, 4); };
        put(&magic, 4);
        put(hp, sizeof hp);
        f.filtersOffset = f.bytes.size();
        put32(filterRows);
        put32(filterCols);
        // The count is fixed at 80 × 201 regardless of `filterRows` and `filterCols`. The values
        // are non-negative, at most 0.025.
        for (int i = 0; i < 80 * 201; ++i) {
            const float v = std::abs(uniform(rng)) * 0.05f;
            put(&v, 4);
        }
        f.vocabOffset = f.bytes.size();
        // The vocabulary is a count, then one length and the raw bytes per token. With {"a", ...},
        // entry 1's length starts at `vocabOffset` + 9.
        put32(int32_t(vocab.size()));
        for (const auto& token : vocab) {
            put32(int32_t(token.size()));
            put(token.data(), token.size());
        }
        f.tensorsOffset = f.bytes.size();
        for (const auto& t : tensors) {
            f.headerOffset[t.name] = f.bytes.size();
            put32(int32_t(t.ne.size()));
            put32(int32_t(t.name.size()));
            put32(t.type);
            for (int32_t n : t.ne)
                put32(n);
            put(t.name.data(), t.name.size());
            // Data starts right after the name. A zero result from `dataBytes` leaves this equal
            // to the next header's offset.
            f.dataOffset[t.name] = f.bytes.size();
            const size_t bytes = dataBytes(t.type, t.ne);
            if (t.type == 0) {
                // Norm weights are kept near 1 so a loaded model's layer norms stay well scaled.
                const bool norm = t.name.ends_with("ln.weight") || t.name.ends_with("ln_post.weight");
                for (size_t i = 0; i < bytes / 4; ++i) {
                    const float v = norm ? 1.0f + uniform(rng) * 0.1f : uniform(rng);
                    put(&v, 4);
                }
            } else if (t.type == 1) {
                for (size_t i = 0; i < bytes / 2; ++i) {
                    const uint16_t v = kernels::floatToFp16(uniform(rng) * 0.3f);
                    put(&v, 2);
                }
            } else {
                // The block size follows the type code: 34 bytes for 8, 22 for 6 and 24 otherwise.
                // Each block begins with a 2-byte fp16 scale, and `bytes` is a whole number of
                // blocks only when rows are whole 32-value blocks.
                const size_t block = t.type == 8 ? 34 : t.type == 6 ? 22 : 24;
                // A sane scale of either sign (ggml's q5_0 scales are mostly negative), random quants.
                for (size_t b = 0; b < bytes / block; ++b) {
                    // Blocks alternate between +0.01 and -0.01 scales.
                    const uint16_t d = kernels::floatToFp16(b % 2 ? -0.01f : 0.01f);
                    put(&d, 2);
                    for (size_t i = 2; i < block; ++i)
                        f.bytes.push_back(uint8_t(rng()));
                }
            }
        }
        return f;
    }
};

// Writes the bytes to a temporary path and removes that path when destroyed, so each loaded file
// exists only for the life of the object.
class TempFile
{
public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        // The process id separates concurrent test processes; this counter separates files within
        // one process.
        static int counter = 0;
        m_path = (std::filesystem::temp_directory_path() /
                  ("quillo-loader-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".bin"))
                     .string();
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// `file` outlives the `Model::load` call and is removed on return.
std::unique_ptr<Model> loadBytes(const std::vector<uint8_t>& bytes, std::string& error)
{
    TempFile file(bytes);
    return Model::load(file.path(), error);
}

// Writes an int32 in host byte order. The offset is not checked, so callers must leave four bytes
// in the buffer.
void poke32(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(Loader, LoadsAWellFormedFileAndExposesItsParts)
{
    for (TensorType type :
         {TensorType::F32, TensorType::F16, TensorType::Q8_0, TensorType::Q5_0, TensorType::Q5_1}) {
        SCOPED_TRACE(tensorTypeName(type));
        std::string error;
        auto model = loadBytes(ModelBuilder(type).build().bytes, error);
        ASSERT_TRUE(model) << error;
        EXPECT_EQ(model->hparams().n_text_state, 32);
        // Both float types build with `hp[10]` = 1; every quantised type carries 2007 and reports
        // 7.
        EXPECT_EQ(model->hparams().ftype, type == TensorType::F16 ? 1 : type == TensorType::F32 ? 1 : 7);
        EXPECT_EQ(model->melFilters().data.size(), 80u * 201u);
        ASSERT_EQ(model->vocab().size(), 8u); // n_vocab entries; the stored ones first
        EXPECT_EQ(model->vocab()[4], " the");
        EXPECT_EQ(model->vocab()[7], "");
        const Tensor* embedding = model->tensor("decoder.token_embedding.weight");
        ASSERT_TRUE(embedding);
        EXPECT_EQ(embedding->type, type);
        EXPECT_EQ(embedding->ne[0], 32);
        EXPECT_EQ(embedding->ne[1], 8);
        // q5 matrices are held as q8_0 blocks too, for the integer path: q5_0 values exactly (any
        // sign of scale), q5_1 values within half a step of each block's new scale.
        const bool q5 = type == TensorType::Q5_0 || type == TensorType::Q5_1;
        // Only q5 matrices get a q8_0 companion; q8_0, f16 and f32 must leave `q8` null.
        ASSERT_EQ(embedding->q8 != nullptr, q5);
        if (q5) {
            // The 32 × 8 embedding is 256 values, so this compares the whole tensor as eight
            // 32-value blocks.
            std::vector<float> original(256), widened(256);
            kernels::toFloat(type, embedding->data, original.data(), 256);
            kernels::toFloat(TensorType::Q8_0, embedding->q8, widened.data(), 256);
            for (size_t b = 0; b < 256; b += 32) {
                float largest = 0.0f;
                for (size_t i = b; i < b + 32; ++i)
                    largest = std::max(largest, std::fabs(original[i]));
                for (size_t i = b; i < b + 32; ++i) {
                    if (type == TensorType::Q5_0)
                        EXPECT_EQ(widened[i], original[i]) << "value " << i;
                    else
                        EXPECT_NEAR(widened[i], original[i], largest / 254.0f * 1.01f) << "value " << i;
                }
            }
        }
        EXPECT_EQ(model->tensor("no.such.tensor"), nullptr);
        // Every f32 vector is readable as aligned floats wherever the packing put it.
        const Tensor* bias = model->tensor("decoder.ln.bias");
        // The packing may place vectors at any offset, so this checks the `f32` view's pointer
        // rather than the raw data.
        ASSERT_TRUE(bias && bias->f32);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bias->f32) % alignof(float), 0u);
        EXPECT_EQ(model->weights().decoder.size(), 1u);
        EXPECT_EQ(model->weights().token_embedding, embedding);
    }
}

TEST(Loader, AcceptsTheHeaderOfThePublishedFilesWhenTheirDataDirectoryHasThem)
{
    // The shared data directory is optional; without it this check has nothing to read.
    const char* source = std::getenv("QUILLO_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "QUILLO_SOURCE_DIR not set";
    // The data directory is looked for beside the source directory, under its parent.
    const auto header =
        std::filesystem::path(source).parent_path() / "shared" / "data" / "ggml-header-multilingual.bin";
    if (!std::filesystem::exists(header))
        GTEST_SKIP() << "no published header at hand";
    std::string error;
    EXPECT_FALSE(Model::load(header.string(), error));
    // A header-only file passes every header check and stops at the first missing tensor.
    EXPECT_NE(error.find("lacks tensor"), std::string::npos) << error;
}

// A damage either edits the spec before building or overwrites bytes afterwards, or both.
// `expected` only has to appear somewhere in the loader's error.
struct Damage
{
    const char* what;
    std::function<void(ModelBuilder&)> edit;                           // before building
    std::function<void(std::vector<uint8_t>&, const BuiltFile&)> poke; // after building
    const char* expected;
};

TEST(Loader, RefusesEachDamagedFileWithItsOwnError)
{
    // The header pokes count from each `headerOffset`: +4 is the name length, +8 the type, and +16
    // the first name byte of a one-dimensional tensor. Setting `decoder.token_embedding.weight`'s
    // type to 0 makes it f32, which needs 1024 bytes where 512 were written. Cutting
    // `encoder.conv1.bias` (the third tensor, index 2) at +14 stops inside its first dimension.
    // `vocabOffset` + 4 is entry 0's length, and -1 read unsigned is 4294967295.
    const std::vector<Damage> damages = {
        {"empty file", nullptr, [](auto& b, auto&) { b.clear(); }, "model file is truncated in the header"},
        {"cut in the header", nullptr, [](auto& b, auto&) { b.resize(20); },
         "model file is truncated in the header (needs 44 bytes at offset 4, file has 20)"},
        {"bad magic", nullptr, [](auto& b, auto&) { b[0] ^= 0xff; }, "not a ggml Whisper model file"},
        {"cut in the mel filters", nullptr, [](auto& b, auto& f) { b.resize(f.filtersOffset + 1000); },
         "model file is truncated in the mel filters"},
        {"cut in the vocabulary", nullptr, [](auto& b, auto& f) { b.resize(f.vocabOffset + 10); },
         "model file is truncated in vocabulary entry 1"},
        {"cut in a tensor header", nullptr,
         [](auto& b, auto& f) { b.resize(f.headerOffset.at("encoder.conv1.bias") + 14); },
         "model file is truncated in tensor header 2"},
        {"cut in tensor data", nullptr,
         [](auto& b, auto& f) { b.resize(f.dataOffset.at("decoder.token_embedding.weight") + 100); },
         "model file is truncated in tensor 'decoder.token_embedding.weight' (needs 512 bytes at offset"},
        {"tensor extends past the end", nullptr,
         [](auto& b, auto& f) { poke32(b, f.headerOffset.at("decoder.token_embedding.weight") + 8, 0); },
         "model file is truncated in tensor 'decoder.token_embedding.weight' (needs 1024 bytes at offset"},
        {"state too large", nullptr, [](auto& b, auto&) { poke32(b, 12, INT32_MAX); },
         "n_audio_state = 2147483647, outside the supported range"},
        {"negative vocabulary size", nullptr, [](auto& b, auto&) { poke32(b, 4, -5); }, "n_vocab = -5"},
        {"heads do not divide the state", nullptr, [](auto& b, auto&) { poke32(b, 16, 3); },
         "n_audio_state = 32, not divisible by n_audio_head = 3"},
        {"unusual mel count", nullptr, [](auto& b, auto&) { poke32(b, 40, 90); }, "n_mels = 90"},
        {"mel filters of the wrong size", [](auto& m) { m.filterCols = 200; }, nullptr,
         "mel filters of 80 x 200; this model needs 80 x 201"},
        {"more tokens than n_vocab", [](auto& m) { m.vocab.resize(9, "x"); }, nullptr,
         "stores 9 vocabulary entries but n_vocab is 8"},
        {"token of absurd length", nullptr, [](auto& b, auto& f) { poke32(b, f.vocabOffset + 4, -1); },
         "vocabulary entry 0 of 4294967295 bytes"},
        {"dimensions that overflow",
         [](auto& m) {
             // `dataBytes` returns 0 on this overflow, so no data follows and the loader must
             // reject the size itself.
             m.tensor("encoder.blocks.0.attn.query.weight").ne = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
         },
         nullptr,
         "tensor 'encoder.blocks.0.attn.query.weight' has dimensions [2147483647, 2147483647, 2147483647, "
         "2147483647] whose size overflows"},
        {"negative dimension", [](auto& m) { m.tensor("decoder.ln.bias").ne = {-32}; }, nullptr,
         "tensor 'decoder.ln.bias' has dimension 0 of size -32"},
        {"too many dimensions", nullptr,
         [](auto& b, auto& f) { poke32(b, f.headerOffset.at("decoder.ln.bias"), 5); },
         "with 5 dimensions (1..4 allowed)"},
        {"absurd name length", nullptr,
         [](auto& b, auto& f) { poke32(b, f.headerOffset.at("decoder.ln.bias") + 4, 1 << 30); },
         "with a name of 1073741824 bytes"},
        {"wrong tensor shape",
         [](auto& m) {
             // `mat` puts the input width first ([32, 128] for `mlp.0`), so this swaps the two
             // dimensions.
             m.tensor("encoder.blocks.0.mlp.0.weight").ne = {128, 32};
         },
         nullptr,
         "tensor 'encoder.blocks.0.mlp.0.weight' has shape [128, 32] but this model needs [32, 128]"},
        {"unknown type", [](auto& m) { m.tensor("decoder.ln.weight").type = 3; }, nullptr,
         "tensor 'decoder.ln.weight' has unknown type 3"},
        {"type not allowed for a norm", [](auto& m) { m.tensor("decoder.ln.weight").type = 1; }, nullptr,
         "tensor 'decoder.ln.weight' has type f16, which is not allowed for it"},
        {"quantised convolution", [](auto& m) { m.tensor("encoder.conv2.weight").type = 8; }, nullptr,
         "tensor 'encoder.conv2.weight' has type q8_0, which is not allowed"},
        {"duplicate tensor", [](auto& m) { m.tensors.push_back(m.tensor("decoder.ln.bias")); }, nullptr,
         "model file has tensor 'decoder.ln.bias' twice"},
        {"missing tensor",
         [](auto& m) { std::erase_if(m.tensors, [](auto& t) { return t.name == "encoder.ln_post.bias"; }); },
         nullptr, "model file lacks tensor 'encoder.ln_post.bias'"},
        {"unknown tensor",
         [](auto& m) {
             m.tensors.push_back({"decoder.extra", 0, {4}});
         },
         nullptr, "model file has an unknown tensor 'decoder.extra'"},
        {"layer beyond the header's count",
         [](auto& m) {
             // Layer index 1 is unknown because `hp[4]` declares a single encoder layer.
             m.tensors.push_back({"encoder.blocks.1.attn_ln.weight", 0, {32}});
         },
         nullptr, "unknown tensor 'encoder.blocks.1.attn_ln.weight'"},
        {"old quantisation version",
         [](auto& m) {
             // A quantised tensor is what makes the version matter; a float-only file is not
             // checked for it.
             m.tensor("decoder.token_embedding.weight").type = 8;
             // 7 divided by 1000 gives version 0.
             m.hp[10] = 7;
         },
         nullptr, "model file uses quantisation version 0; only version 2 is supported"},
        {"name that is not text", nullptr,
         [](auto& b, auto& f) { b[f.headerOffset.at("decoder.ln.bias") + 16] = 0x01; },
         "whose name is not printable text"},
    };
    // Each damage starts from a fresh, valid builder, so exactly one fault is present per case.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ModelBuilder builder;
        if (d.edit)
            d.edit(builder);
        BuiltFile file = builder.build();
        // Pokes act on a copy, so `file`'s offsets keep describing the unmodified build.
        std::vector<uint8_t> bytes = file.bytes;
        if (d.poke)
            d.poke(bytes, file);
        std::string error;
        EXPECT_FALSE(loadBytes(bytes, error));
        EXPECT_NE(error.find(d.expected), std::string::npos) << "error was: " << error;
    }

    // Rows of a quantised matrix must be whole 32-element blocks.
    std::string error;
    // Width 16 makes every quantised matrix row 16 values, half of a q8_0 block.
    EXPECT_FALSE(loadBytes(ModelBuilder(TensorType::Q8_0, 16).build().bytes, error));
    EXPECT_NE(error.find("has rows of 16 values, not whole q8_0 blocks of 32"), std::string::npos) << error;
}

TEST(Loader, RefusesMissingFilesAndDirectories)
{
    std::string error;
    EXPECT_FALSE(Model::load("/nonexistent/quillo/model.bin", error));
    EXPECT_NE(error.find("cannot open model file"), std::string::npos) << error;
    // The temporary directory exists but is a directory; `error` is reused and overwritten.
    EXPECT_FALSE(Model::load(std::filesystem::temp_directory_path().string(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(Loader, SurvivesEveryTruncationAndRandomCorruption)
{
    const BuiltFile file = ModelBuilder(TensorType::Q5_1).build();
    std::vector<size_t> cuts;
    // Every cut within the first 80 bytes covers the magic, all eleven header fields (ending at
    // 48), and the filter dimensions.
    for (size_t i = 0; i < 80; ++i)
        cuts.push_back(i);
    for (size_t i = 0; i < file.bytes.size(); i += 1231)
        cuts.push_back(i);
    for (const auto& [name, offset] : file.headerOffset) {
        // At +2 the cut falls inside `n_dims`; at +13 it falls inside the first dimension.
        for (size_t d : {2, 13}) // inside the fixed fields, inside the shape or name
            cuts.push_back(offset + d);
    }
    for (size_t cut : cuts) {
        // Clamping to size − 1 means even a cut past the end drops the final byte, so every case
        // is truncated and must fail.
        std::vector<uint8_t> bytes(file.bytes.begin(),
                                   file.bytes.begin() + std::ptrdiff_t(std::min(cut, file.bytes.size() - 1)));
        std::string error;
        EXPECT_FALSE(loadBytes(bytes, error)) << "cut at " << cut;
        EXPECT_FALSE(error.empty());
    }

    // Random bytes anywhere in the headers: either a valid model or a clear error, nothing else.
    std::mt19937 rng(7);
    // The first 64 bytes take in the magic, the header, both filter dimensions and the start of
    // the filter data.
    std::vector<size_t> headerBytes;
    for (size_t i = 0; i < 64; ++i)
        headerBytes.push_back(i);
    for (const auto& [name, offset] : file.headerOffset) {
        // Twenty-eight bytes per header: the 12 fixed ones, then dimensions and name bytes.
        for (size_t d = 0; d < 12 + 16; ++d)
            headerBytes.push_back(offset + d);
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = file.bytes;
        // Three random bytes per round, possibly the same byte twice; a harmless change may still
        // load.
        for (int k = 0; k < 3; ++k)
            bytes[headerBytes[rng() % headerBytes.size()]] = uint8_t(rng());
        std::string error;
        auto model = loadBytes(bytes, error);
        EXPECT_TRUE(model || !error.empty());
    }
}

TEST(Loader, LoadedModelEvaluatesAndDecodeRefusesBadInput)
{
    for (TensorType type : {TensorType::F16, TensorType::Q8_0}) {
        SCOPED_TRACE(tensorTypeName(type));
        std::string error;
        auto model = loadBytes(ModelBuilder(type).build().bytes, error);
        ASSERT_TRUE(model) << error;
        Session session(*model, 2);
        const int32_t sot[1] = {1};
        // Decoding needs an encoder output first, so a fresh session returns no logits.
        EXPECT_TRUE(session.decode(sot, 0).empty()) << "decoding before any encoding";

        std::vector<float> audio(1600);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = 0.3f * std::sin(float(i) * 0.05f);
        const Mel mel = session.computeMel(audio);
        // Frames are the samples plus one window, divided by the hop length.
        EXPECT_EQ(mel.n_frames, (1600 + kWindowSamples) / kHopLength);
        ASSERT_TRUE(session.encode(mel, 0, error)) << error;
        // Four audio positions times a state of 32.
        ASSERT_EQ(session.encoderOutput().size(), 4u * 32u);

        const int32_t prompt[3] = {1, 2, 3};
        auto logits = session.decode(prompt, 0);
        // One logit per token of `n_vocab`, which is 8.
        ASSERT_EQ(logits.size(), 8u);
        for (float v : logits)
            EXPECT_TRUE(std::isfinite(v));
        const int32_t next[1] = {4};
        // The prompt filled positions 0..2, so position 3 is the last of `n_text_ctx` = 4 and
        // position 4 is out of range.
        EXPECT_EQ(session.decode(next, 3).size(), 8u);
        EXPECT_TRUE(session.decode(next, 4).empty()) << "past n_text_ctx";
        EXPECT_TRUE(session.decode(next, -1).empty());
        const int32_t outOfRange[1] = {8};
        // Token ids must be below `n_vocab`; 8 is the first id outside.
        EXPECT_TRUE(session.decode(outOfRange, 0).empty());
        EXPECT_TRUE(session.decode({}, 0).empty());

        Mel wrongBins = mel;
        wrongBins.n_mels = 128;
        EXPECT_FALSE(session.encode(wrongBins, 0, error));
        EXPECT_NE(error.find("128 mel bins"), std::string::npos) << error;
        // A negative frame offset is refused, while one past the end is accepted.
        EXPECT_FALSE(session.encode(mel, -1, error));
        // An offset past the end reads silence-padded zeros, which is still a valid window.
        EXPECT_TRUE(session.encode(mel, mel.n_frames + 100, error)) << error;
    }
}

} // namespace
} // namespace whisper
