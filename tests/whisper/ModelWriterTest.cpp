// The synthetic model writer: file layout as the engine's loader reads it, Whisper's mel filters and
// special token ids, and scripted models that make the real engine emit a chosen phrase.

#include "whisper/writer/ModelWriter.h"
#include "whisper/Model.h"
#include "whisper/Session.h"
#include "whisper/Tokenizer.h"
#include "whisper/Transcriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace whisper;

namespace {

// Scratch directory made unique by mkdtemp and deleted together with everything in it when the
// object goes out of scope, so each test's written models disappear afterwards.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // that is why it is a local std::string whose data() is passed in.
        std::string pattern = (fs::temp_directory_path() / "quillo-writer-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    // remove_all deletes recursively, so the files written through file() need no cleanup of their
    // own.
    ~TempDir() { fs::remove_all(m_path); }
    // Only joins the name to the directory; the file is not created here.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Finds a file in a shared/data directory beside the source directory named by QUILLO_SOURCE_DIR,
// and returns an empty string when the variable is unset or the file is absent, which callers turn
// into GTEST_SKIP.
std::string sharedDataFile(const std::string& name)
{
    const char* source = std::getenv("QUILLO_SOURCE_DIR");
    if (!source)
        return {};
    // parent_path() steps one level up from the source directory before descending into
    // shared/data.
    const fs::path path = fs::path(source).parent_path() / "shared" / "data" / name;
    return fs::exists(path) ? path.string() : std::string();
}

// Writes a model and loads it back through the engine's own loader; failures are EXPECTs rather
// than ASSERTs, so a null model can come back and every caller asserts on it before use. When
// written is given, the writer also reports what it produced, such as the scripted token ids and
// the vocabulary.
std::unique_ptr<Model> writeAndLoad(const std::string& path, const ModelWriterOptions& options,
                                    WrittenModel* written = nullptr)
{
    std::string error;
    EXPECT_TRUE(writeModel(path, options, error, written)) << error;
    auto model = Model::load(path, error);
    EXPECT_TRUE(model) << error;
    return model;
}

// Baseline options for most tests: the "test" preset's dimensions and a fixed seed of 7, so that
// two writes with these options give identical bytes.
ModelWriterOptions testOptions(TensorType type = TensorType::F16)
{
    ModelWriterOptions options;
    options.hparams = *presetHparams("test");
    options.type = type;
    options.seed = 7;
    return options;
}

// max_element returns the first of several equal maxima, so ties resolve to the lowest token id.
int32_t argmax(std::span<const float> logits)
{
    return int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

// Noise and a tone: the scripted output must not depend on what is heard.
std::vector<float> someAudio(double seconds, unsigned seed)
{
    // Seeded generator: the same seed always gives the same samples, so every run feeds the model
    // identical audio.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // The length is seconds times kSampleRate, truncated to a whole sample count.
    std::vector<float> samples(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kSampleRate)) + noise(rng);
    return samples;
}

} // namespace

// Compares the computed filter bank against the one stored in a real model header, element by
// element.
TEST(ModelWriterTest, MelFiltersMatchThePublishedFilterBank)
{
    const std::string header = sharedDataFile("ggml-header-multilingual.bin");
    if (header.empty())
        GTEST_SKIP() << "ggml-header-multilingual.bin (shared test data) is not available";
    std::ifstream in(header, std::ios::binary);
    // Skips a 4-byte field and eleven 4-byte values to reach the two int32 dimensions of the mel
    // filter table.
    in.seekg(4 + 11 * 4);
    int32_t dims[2];
    in.read(reinterpret_cast<char*>(dims), sizeof dims);
    ASSERT_EQ(dims[0], 80);
    ASSERT_EQ(dims[1], 201);
    std::vector<float> published(80 * 201);
    // The table is 80 rows of 201 float32 values, row-major, read in one go; the stream check
    // afterwards catches a file that is too short.
    in.read(reinterpret_cast<char*>(published.data()), std::streamsize(published.size() * 4));
    ASSERT_TRUE(in);

    const MelFilters ours = slaneyMelFilters(80);
    ASSERT_EQ(ours.data.size(), published.size());
    // The flat index splits into a row and a bin, for example i = 402 gives row 2, bin 0, which
    // the failure message reports.
    for (size_t i = 0; i < published.size(); ++i)
        ASSERT_NEAR(ours.data[i], published[i], 1e-7) << "row " << i / 201 << " bin " << i % 201;
}

// Checks the shape of every filter for 80 and 128 bins without reference data: each row is a
// single triangle.
TEST(ModelWriterTest, MelFiltersAreSlaneyTrianglesForAnyBinCount)
{
    for (int n_mels : {80, 128}) {
        const MelFilters f = slaneyMelFilters(n_mels);
        ASSERT_EQ(f.n_mel, n_mels);
        ASSERT_EQ(f.n_fft, 201);
        for (int m = 0; m < n_mels; ++m) {
            // Rows are 201 bins wide regardless of the number of mel bins.
            const float* row = f.data.data() + m * 201;
            // One contiguous run of positive weights, rising then falling.
            const auto first = std::find_if(row, row + 201, [](float w) { return w > 0.0f; });
            // Searches from the right for the last positive weight; its base() is one past that
            // element, giving the half-open run [first, end).
            const auto last = std::find_if(std::make_reverse_iterator(row + 201),
                                           std::make_reverse_iterator(row), [](float w) { return w > 0.0f; });
            ASSERT_NE(first, row + 201) << "empty filter " << m << " of " << n_mels;
            const float* end = last.base();
            // Every weight inside the run must be positive, so a zero gap that would split the
            // triangle fails here.
            ASSERT_TRUE(std::all_of(first, end, [](float w) { return w > 0.0f; })) << m;
            ASSERT_TRUE(std::all_of(row, row + 201, [](float w) { return w >= 0.0f; }));
            const auto peak = std::max_element(first, end);
            // Non-decreasing from the start of the run up to and including the peak.
            ASSERT_TRUE(std::is_sorted(first, peak + 1)) << m;
            // Sorted ascending when read backwards from the end to the peak means non-increasing
            // after the peak.
            ASSERT_TRUE(std::is_sorted(std::make_reverse_iterator(end), std::make_reverse_iterator(peak)))
                << m;
        }
    }
}

// Checks the special token ids for the three vocabulary sizes and that the tokenizer built from
// the same size reports the same ids.
TEST(ModelWriterTest, SpecialTokenIdsAreWhispersAndTheTokenizersAgree)
{
    struct Case
    {
        int32_t n_vocab, eot, sot, translate, transcribe, notimestamps, timestamp_begin, languages;
    };
    // The published models' ids (English-only, multilingual, large-v3).
    for (const Case& c : {Case{51864, 50256, 50257, 50357, 50358, 50362, 50363, 99},
                          Case{51865, 50257, 50258, 50358, 50359, 50363, 50364, 99},
                          Case{51866, 50257, 50258, 50359, 50360, 50364, 50365, 100}}) {
        SCOPED_TRACE(c.n_vocab);
        const auto ids = SpecialTokenIds::forVocabularySize(c.n_vocab);
        ASSERT_TRUE(ids);
        EXPECT_EQ(ids->eot, c.eot);
        EXPECT_EQ(ids->sot, c.sot);
        EXPECT_EQ(ids->translate, c.translate);
        EXPECT_EQ(ids->transcribe, c.transcribe);
        EXPECT_EQ(ids->notimestamps, c.notimestamps);
        EXPECT_EQ(ids->timestamp_begin, c.timestamp_begin);
        // Timestamp tokens fill the top of the vocabulary with 1501 ids, for example 50364 + 1501
        // = 51865.
        EXPECT_EQ(ids->timestamp_begin + 1501, c.n_vocab);
        EXPECT_EQ(ids->n_languages, c.languages);
        // Language tokens follow sot in a fixed order: "en" is sot + 1 and "de" sot + 3.
        EXPECT_EQ(ids->language("en"), c.sot + 1);
        EXPECT_EQ(ids->language("de"), c.sot + 3);
        // "yue" exists only in the 100-language vocabulary; elsewhere language() returns -1.
        EXPECT_EQ(ids->language("yue"), c.languages == 100 ? c.sot + 100 : -1);

        std::string error;
        // An empty token list with only the vocabulary size is enough for the tokenizer to derive
        // its special ids.
        const auto tokenizer = Tokenizer::create(std::vector<std::string>{}, c.n_vocab, error);
        ASSERT_TRUE(tokenizer) << error;
        EXPECT_EQ(tokenizer->eot(), ids->eot);
        EXPECT_EQ(tokenizer->sot(), ids->sot);
        EXPECT_EQ(tokenizer->translate(), ids->translate);
        EXPECT_EQ(tokenizer->transcribe(), ids->transcribe);
        EXPECT_EQ(tokenizer->sotLm(), ids->startoflm);
        EXPECT_EQ(tokenizer->sotPrev(), ids->startofprev);
        EXPECT_EQ(tokenizer->noSpeech(), ids->nospeech);
        EXPECT_EQ(tokenizer->noTimestamps(), ids->notimestamps);
        EXPECT_EQ(tokenizer->timestampBegin(), ids->timestamp_begin);
        // The English-only vocabulary is left out here, so language token lookups are compared
        // only for the multilingual sizes.
        if (c.n_vocab != 51864) {
            for (std::string_view code : {"en", "de", "haw", "su"})
                EXPECT_EQ(tokenizer->languageToken(code), ids->language(code)) << code;
        }
    }
    // A size matching none of the known vocabularies yields no ids at all.
    EXPECT_FALSE(SpecialTokenIds::forVocabularySize(51000));
}

// Writes the test preset in every supported tensor type and checks the loaded header, vocabulary,
// mel filters and which tensors exist with which type and shape.
TEST(ModelWriterTest, WrittenFilesLoadWithTheLayoutOfThePublishedOnes)
{
    struct Case
    {
        TensorType type;
        int32_t ftype;
        TensorType convType; // 3-D tensors stay f16 in quantised files
    };
    TempDir dir;
    for (const Case& c :
         {Case{TensorType::F32, 0, TensorType::F32}, Case{TensorType::F16, 1, TensorType::F16},
          Case{TensorType::Q8_0, 7, TensorType::F16}, Case{TensorType::Q5_0, 8, TensorType::F16},
          Case{TensorType::Q5_1, 9, TensorType::F16}}) {
        SCOPED_TRACE(int(c.type));
        const std::string path = dir.file("model.bin");
        // The same path is reused for each type; each write replaces the previous file.
        auto model = writeAndLoad(path, testOptions(c.type));
        ASSERT_TRUE(model);
        const Hparams& hp = model->hparams();
        EXPECT_EQ(hp.n_vocab, 51865);
        EXPECT_EQ(hp.n_audio_ctx, 1500);
        EXPECT_EQ(hp.n_text_state, 64);
        EXPECT_EQ(hp.ftype, c.ftype); // the loader drops the quantisation version in the thousands
        // The file type the writer stores can exceed 1000; its remainder modulo 1000 is the ftype
        // the loader reports.
        EXPECT_EQ(fileTypeFor(c.type) % 1000, c.ftype);
        ASSERT_EQ(model->vocab().size(), 51865u); // the stored 50257, then the special tokens' (empty) places
        EXPECT_EQ(model->vocab()[50258], "");
        EXPECT_EQ(model->melFilters().data, slaneyMelFilters(80).data);

        // The token embedding takes the requested type, with the width in ne[0] and one row per
        // vocabulary entry in ne[1].
        const Tensor* embedding = model->tensor("decoder.token_embedding.weight");
        ASSERT_TRUE(embedding);
        EXPECT_EQ(embedding->type, c.type);
        EXPECT_EQ(embedding->ne[0], 64);
        EXPECT_EQ(embedding->ne[1], 51865);
        const Tensor* conv = model->tensor("encoder.conv1.weight");
        ASSERT_TRUE(conv);
        EXPECT_EQ(conv->type, c.convType);
        EXPECT_EQ(conv->n_dims, 3);
        // The conv bias is stored as a 2-D F32 tensor whose first dimension is 1.
        const Tensor* convBias = model->tensor("encoder.conv2.bias");
        ASSERT_TRUE(convBias);
        EXPECT_EQ(convBias->type, TensorType::F32);
        EXPECT_EQ(convBias->n_dims, 2);
        EXPECT_EQ(convBias->ne[0], 1);
        // These tensors stay F32 in every type, quantised ones included.
        for (const char* name : {"encoder.positional_embedding", "decoder.positional_embedding",
                                 "decoder.blocks.1.cross_attn.query.bias", "decoder.ln.weight"}) {
            ASSERT_TRUE(model->tensor(name)) << name;
            EXPECT_EQ(model->tensor(name)->type, TensorType::F32) << name;
        }
        // No key bias is written, and no decoder block 2 exists, while block 1 does, so the test
        // preset has two decoder blocks.
        EXPECT_FALSE(model->tensor("decoder.blocks.0.attn.key.bias"));
        EXPECT_FALSE(model->tensor("decoder.blocks.2.attn.query.weight"));
    }
}

// Same seed means byte-identical files and a different seed means different files; the
// English-only variant stores a vocabulary whose last entry is the end-of-text token.
TEST(ModelWriterTest, WeightsFollowTheSeedAndTheEnglishVocabularyEndsInEndOfText)
{
    TempDir dir;
    // Reads a whole file into a string so two files can be compared byte for byte.
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ModelWriterOptions options = testOptions();
    std::string error;
    ASSERT_TRUE(writeModel(dir.file("a.bin"), options, error)) << error;
    ASSERT_TRUE(writeModel(dir.file("b.bin"), options, error)) << error;
    options.seed = 8;
    ASSERT_TRUE(writeModel(dir.file("c.bin"), options, error)) << error;
    EXPECT_EQ(bytes(dir.file("a.bin")), bytes(dir.file("b.bin")));
    EXPECT_NE(bytes(dir.file("a.bin")), bytes(dir.file("c.bin")));
    // A successful write leaves no ".part" file next to the output.
    EXPECT_FALSE(fs::exists(dir.file("a.bin.part")));

    options.hparams = *presetHparams("test", /*english=*/true);
    auto english = writeAndLoad(dir.file("en.bin"), options);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->hparams().n_vocab, 51864);
    // readVocabulary returns only the stored tokens, 50257 here, while the loaded model's
    // vocabulary may be longer, so only its prefix is compared.
    const std::vector<std::string> stored = readVocabulary(dir.file("en.bin"), error);
    ASSERT_EQ(stored.size(), 50257u) << error;
    EXPECT_EQ(stored[50256], "<|endoftext|>");
    ASSERT_GE(english->vocab().size(), stored.size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), english->vocab().begin()));
}

// Each named preset must carry the listed widths, heads and layer counts; large-v3-turbo differs
// from large-v3 only in its 4 text layers.
TEST(ModelWriterTest, PresetsHaveThePublishedDimensions)
{
    struct Case
    {
        const char* name;
        int32_t state, heads, audioLayers, textLayers, mels, vocab;
    };
    for (const Case& c :
         {Case{"tiny", 384, 6, 4, 4, 80, 51865}, Case{"base", 512, 8, 6, 6, 80, 51865},
          Case{"small", 768, 12, 12, 12, 80, 51865}, Case{"medium", 1024, 16, 24, 24, 80, 51865},
          Case{"large-v3", 1280, 20, 32, 32, 128, 51866},
          Case{"large-v3-turbo", 1280, 20, 32, 4, 128, 51866}}) {
        const auto hp = presetHparams(c.name);
        ASSERT_TRUE(hp) << c.name;
        EXPECT_EQ(hp->n_audio_state, c.state);
        EXPECT_EQ(hp->n_text_state, c.state);
        EXPECT_EQ(hp->n_audio_head, c.heads);
        EXPECT_EQ(hp->n_text_layer, c.textLayers);
        EXPECT_EQ(hp->n_audio_layer, c.audioLayers);
        EXPECT_EQ(hp->n_mels, c.mels);
        EXPECT_EQ(hp->n_vocab, c.vocab);
        EXPECT_EQ(hp->n_audio_ctx, 1500);
        EXPECT_EQ(hp->n_text_ctx, 448);
    }
    // English-only variants exist for the smaller presets and not for the large-v3 ones, which
    // return no value, as does an unknown name.
    EXPECT_EQ(presetHparams("base", true)->n_vocab, 51864);
    EXPECT_FALSE(presetHparams("large-v3", true));
    EXPECT_FALSE(presetHparams("large-v3-turbo", true));
    EXPECT_FALSE(presetHparams("huge"));
}

// Every invalid option must make writeModel fail with a message containing the expected words and
// must leave no output file.
TEST(ModelWriterTest, RefusesOptionsItCannotHonour)
{
    struct Case
    {
        const char* what;
        void (*change)(ModelWriterOptions&);
        const char* message;
    };
    // Each case applies one change to valid baseline options through a capture-free lambda, stored
    // as a plain function pointer.
    const Case cases[] = {
        {"heads do not divide the width", [](ModelWriterOptions& o) { o.hparams.n_text_head = 3; }, "heads"},
        {"zero layers", [](ModelWriterOptions& o) { o.hparams.n_audio_layer = 0; }, "n_audio_layer"},
        {"quantised rows not whole blocks",
         [](ModelWriterOptions& o) {
             // A width of 48 is not a whole number of 32-element quantisation blocks, which Q8_0
             // rows need.
             o.hparams.n_audio_state = o.hparams.n_text_state = 48;
             o.type = TensorType::Q8_0;
         },
         "multiples of 32"},
        {"vocabulary too small", [](ModelWriterOptions& o) { o.hparams.n_vocab = 1000; }, "n_vocab"},
        {"unknown language",
         [](ModelWriterOptions& o) {
             // "xx" names no known language, and the error must repeat it.
             o.script = ScriptedOutput{"hello", "xx"};
         },
         "xx"},
        {"phrase longer than the decoder can script",
         [](ModelWriterOptions& o) {
             // Builds 70 words, " w0" to " w69", more than the scripted decoder accepts.
             std::string phrase;
             for (int i = 0; i < 70; ++i)
                 phrase += " w" + std::to_string(i);
             o.script = ScriptedOutput{phrase};
         },
         "holds at most"},
        {"phrase not made of the vocabulary's tokens",
         [](ModelWriterOptions& o) {
             // With only "a" and "b" as tokens, the writer rejects the phrase "ab".
             o.vocabulary = {"a", "b"};
             o.script = ScriptedOutput{"ab"};
         },
         "cannot be written"},
        {"closing timestamp beyond the window",
         [](ModelWriterOptions& o) {
             // A closing timestamp of 31 seconds lies past the last timestamp token, since 1500
             // steps of 0.02 seconds end at 30 seconds.
             o.script = ScriptedOutput{"hello", "en", 31.0};
         },
         "timestamp"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ModelWriterOptions options = testOptions();
        c.change(options);
        std::string error;
        EXPECT_FALSE(writeModel(dir.file("bad.bin"), options, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(dir.file("bad.bin"))) << c.what;
    }
    std::string error;
    // An output path inside a directory that does not exist fails with "cannot create".
    EXPECT_FALSE(writeModel(dir.file("missing/dir/x.bin"), testOptions(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

// readVocabulary returns an empty list and explains why for a missing file, a file with the wrong
// magic, and a file cut short.
TEST(ModelWriterTest, ReadVocabularyRejectsWhatIsNotAModel)
{
    TempDir dir;
    std::string error;
    EXPECT_TRUE(readVocabulary(dir.file("none.bin"), error).empty());
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    std::ofstream(dir.file("text.bin")) << "this is not a model";
    EXPECT_TRUE(readVocabulary(dir.file("text.bin"), error).empty());
    EXPECT_NE(error.find("bad magic"), std::string::npos) << error;

    std::string model;
    ASSERT_TRUE(writeModel(dir.file("m.bin"), testOptions(), error)) << error;
    // Keeps the magic, the 44 bytes of header values, the filter dimensions and 80 by 201 floats
    // of filters, the vocabulary count, and then only 1000 bytes of tokens, so reading stops
    // partway through the vocabulary.
    fs::resize_file(dir.file("m.bin"), 4 + 44 + 8 + 80 * 201 * 4 + 4 + 1000);
    EXPECT_TRUE(readVocabulary(dir.file("m.bin"), error).empty());
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

// The engine's own decoder, step by step on raw logits (argmax, no decoding rules), follows the
// script from every prompt a transcription can start with.
TEST(ModelWriterTest, ScriptedModelLeadsTheEngineThroughThePhrase)
{
    TempDir dir;
    ModelWriterOptions options = testOptions(TensorType::F16);
    // The closing timestamp of 1.5 seconds becomes timestamp token 75, since each timestamp step
    // is 0.02 seconds.
    options.script = ScriptedOutput{"the cat saw the other cat", "de", 1.5};
    WrittenModel written;
    auto model = writeAndLoad(dir.file("scripted.bin"), options, &written);
    ASSERT_TRUE(model);
    const SpecialTokenIds ids = *SpecialTokenIds::forVocabularySize(51865);
    // Repeated words ("the", "cat") still map to distinct ids, so the model can tell which
    // occurrence comes next.
    const std::vector<int32_t>& phrase = written.scriptTokens;
    ASSERT_EQ(phrase.size(), 6u); // one token per word; repeated words have their own ids
    std::string text;
    for (int32_t id : phrase)
        text += written.vocabulary[size_t(id)];
    EXPECT_EQ(text, " the cat saw the other cat");

    // 1.5 seconds divided by 0.02 seconds per step gives the offset 75.
    const int32_t end = ids.timestamp_begin + 75;
    // With timestamps the expected output opens at timestamp 0, then the phrase, the closing
    // timestamp and end of text.
    std::vector<int32_t> withTimestamps = {ids.timestamp_begin};
    withTimestamps.insert(withTimestamps.end(), phrase.begin(), phrase.end());
    withTimestamps.insert(withTimestamps.end(), {end, ids.eot});
    std::vector<int32_t> withoutTimestamps(phrase);
    withoutTimestamps.insert(withoutTimestamps.end(), {end, ids.eot});
    const int32_t de = ids.language("de"), en = ids.language("en");

    struct Case
    {
        const char* what;
        std::vector<int32_t> prompt;
        std::vector<int32_t> expected;
    };
    // startofprev followed by arbitrary earlier-text ids, so the script must still be followed
    // after a previous-text prefix.
    std::vector<int32_t> previousText = {ids.startofprev, 1000, 2000, 3000};
    std::vector<int32_t> afterPrevious(previousText);
    afterPrevious.insert(afterPrevious.end(), {ids.sot, en, ids.transcribe});
    // Whatever language or task the prompt names, the output is the same; from sot alone,
    // detection yields "de" and then transcribe.
    const Case cases[] = {
        {"language detection", {ids.sot}, {de, ids.transcribe}},
        {"given language, timestamps", {ids.sot, de, ids.transcribe}, withTimestamps},
        {"another language, translate", {ids.sot, en, ids.translate}, withTimestamps},
        {"no timestamps", {ids.sot, de, ids.transcribe, ids.notimestamps}, withoutTimestamps},
        {"previous text first", afterPrevious, withTimestamps},
    };
    const std::vector<float> audio = someAudio(3.0, 1);
    // One and two threads must give the same tokens.
    for (int threads : {1, 2}) {
        Session session(*model, threads);
        const Mel mel = session.computeMel(audio);
        std::string error;
        // The encoder runs once per session; every case below then decodes against the same
        // encoded audio.
        ASSERT_TRUE(session.encode(mel, 0, error)) << error;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<int32_t> produced;
            // Greedy loop: the prompt fills positions 0 to n_past - 1, and each picked token is
            // fed back alone at the next position.
            std::span<const float> logits = session.decode(c.prompt, 0);
            int n_past = int(c.prompt.size());
            for (size_t i = 0; i < c.expected.size(); ++i) {
                // Logits cover the whole vocabulary, up to the last timestamp token.
                ASSERT_EQ(logits.size(), size_t(ids.timestamp_begin + 1501));
                produced.push_back(argmax(logits));
                const int32_t next = produced.back();
                logits = session.decode(std::span<const int32_t>(&next, 1), n_past++);
            }
            EXPECT_EQ(produced, c.expected);
        }
    }
}

// What end-to-end tests rely on: a whole transcription yields exactly the phrase, whether the
// language is given or detected and with or without timestamps.
TEST(ModelWriterTest, ScriptedModelTranscribesToThePhrase)
{
    // Runs a whole transcription with the scripted Q8_0 model, multilingual and English-only, with
    // or without timestamps and with the language detected or given.
    TempDir dir;
    for (const bool english : {false, true}) {
        ModelWriterOptions options = testOptions(TensorType::Q8_0);
        options.hparams = *presetHparams("test", english);
        options.script = ScriptedOutput{"Hello there, this is Quillo.", "fr", 2.0};
        // Each pass of the outer loop rewrites the model file at the same path.
        auto model = writeAndLoad(dir.file("scripted.bin"), options);
        ASSERT_TRUE(model);
        for (const bool withoutTimestamps : {false, true}) {
            // An empty string leaves the language unset, so the engine detects it.
            for (const char* language : {"", "fr", "de"}) {
                SCOPED_TRACE(std::string(english ? "English-only" : "multilingual") +
                             (withoutTimestamps ? ", no timestamps" : ", timestamps") + ", language '" +
                             language + "'");
                DecodeOptions decode;
                decode.skipSilence = false; // the steady tone is no speech
                decode.withoutTimestamps = withoutTimestamps;
                if (*language)
                    decode.language = language;
                TranscriptionResult result;
                std::string error;
                // The audio carries no speech, so the text can only come from the script.
                ASSERT_TRUE(transcribe(*model, someAudio(4.0, 2), decode, 2, result, error)) << error;
                EXPECT_EQ(result.text, "Hello there, this is Quillo.");
                ASSERT_EQ(result.segments.size(), 1u);
                EXPECT_EQ(result.segments[0].text, " Hello there, this is Quillo.");
                if (!withoutTimestamps) {
                    EXPECT_DOUBLE_EQ(result.segments[0].t0, 0.0);
                    // The segment end comes from the scripted closing timestamp of 2.0 seconds.
                    EXPECT_NEAR(result.segments[0].t1, 2.0, 1e-6);
                }
                // Only the multilingual model with detection reports the scripted "fr" and a
                // probability; it must exceed 0.99.
                if (!english && !*language) {
                    EXPECT_EQ(result.language, "fr");
                    ASSERT_TRUE(result.languageProbability);
                    EXPECT_GT(*result.languageProbability, 0.99f);
                }
                // An English-only model reports "en" even when "fr" or "de" was requested.
                if (english) {
                    EXPECT_EQ(result.language, "en");
                }
            }
        }
    }
}

// Scripts a phrase with the vocabulary read from a real model header, so tokens come from a real
// vocabulary rather than one the writer makes up.
TEST(ModelWriterTest, ScriptedModelWithThePublishedVocabulary)
{
    const std::string header = sharedDataFile("ggml-header-english.bin");
    if (header.empty())
        GTEST_SKIP() << "ggml-header-english.bin (shared test data) is not available";
    std::string error;
    ModelWriterOptions options = testOptions();
    options.hparams = *presetHparams("test", /*english=*/true);
    options.vocabulary = readVocabulary(header, error);
    ASSERT_EQ(options.vocabulary.size(), 50257u) << error;
    // Repeated words must take different tokens of the real vocabulary.
    options.script = ScriptedOutput{"ask not what your country can do for you, ask what you can do"};
    TempDir dir;
    WrittenModel written;
    auto model = writeAndLoad(dir.file("real-vocab.bin"), options, &written);
    ASSERT_TRUE(model);
    std::vector<int32_t> sorted = written.scriptTokens;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, no two neighbours are equal, so every scripted token id is distinct.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // All ids lie below 50256, the index of end of text in the stored vocabulary.
    EXPECT_LT(sorted.back(), 50256);

    TranscriptionResult result;
    DecodeOptions decode;
    decode.skipSilence = false; // the steady tone is no speech
    ASSERT_TRUE(transcribe(*model, someAudio(3.0, 3), decode, 2, result, error)) << error;
    EXPECT_EQ(result.text, "ask not what your country can do for you, ask what you can do");
}

// Runs the command-line tool through the shell: a valid invocation writes a loadable model, and
// each bad argument exits with status 2.
TEST(ModelWriterTest, CommandLineWritesModelsAndRejectsBadArguments)
{
    const char* binary = std::getenv("QUILLO_BINARY_DIR");
    ASSERT_TRUE(binary) << "QUILLO_BINARY_DIR is not set";
    // The test is skipped, not failed, when the tool was not built.
    const std::string tool = (fs::path(binary) / "tools/quillo-model-writer/quillo-model-writer").string();
    if (!fs::exists(tool))
        GTEST_SKIP() << tool << " is not built";
    TempDir dir;
    auto run = [&](const std::string& args) {
        // QUILLO_TEST_EMULATOR runs the tool of a cross build (qemu-aarch64 ...).
        const char* emulator = std::getenv("QUILLO_TEST_EMULATOR");
        // Both stdout and stderr go to one file so the messages can be searched; an unset emulator
        // leaves a harmless leading space.
        const std::string command = std::string(emulator ? emulator : "") + " " + tool + " " + args + " > " +
                                    dir.file("out.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(dir.file("out.txt"));
        // A process that did not exit normally gives -1 instead of an exit code.
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                              std::string(std::istreambuf_iterator<char>(in), {}));
    };

    auto [status, output] =
        run("--preset test --type q8_0 --seed 3 --script 'guten tag' --language de " + dir.file("m.bin"));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("scripted tokens:"), std::string::npos) << output;
    std::string error;
    auto model = Model::load(dir.file("m.bin"), error);
    ASSERT_TRUE(model) << error;
    // The q8_0 type yields ftype 7, matching the table in the layout test.
    EXPECT_EQ(model->hparams().ftype, 7);
    EXPECT_EQ(model->hparams().n_text_state, 64);

    struct Bad
    {
        std::string args, message;
    };
    for (const Bad& bad :
         {Bad{"--preset huge " + dir.file("x.bin"), "unknown preset huge"},
          Bad{"--type q4_0 " + dir.file("x.bin"), "unknown type"},
          Bad{"--set n_text_head=3 " + dir.file("x.bin"), "multiple of the number of heads"},
          Bad{"--set width=3 " + dir.file("x.bin"), "bad --set"},
          Bad{"--vocab-from " + dir.file("none.bin") + " " + dir.file("x.bin"), "cannot open"},
          Bad{"--preset test", "no output file"}}) {
        const auto [badStatus, badOutput] = run(bad.args);
        EXPECT_EQ(badStatus, 2) << bad.args;
        EXPECT_NE(badOutput.find(bad.message), std::string::npos) << bad.args << ": " << badOutput;
    }
    // None of the failing invocations may leave the output file behind.
    EXPECT_FALSE(fs::exists(dir.file("x.bin")));
}

// large-v3-turbo: large-v3's encoder (32 layers, 128 mel bins, the 51866 vocabulary) with 4 decoder
// layers. Written by the tool's preset at 64 wide instead of 1280 (the real width makes 1.6 GB and
// minutes of encoding), in the three types the hub publishes, then loaded and run.
TEST(ModelWriterTest, LargeV3TurboLoadsAndTranscribesInEveryPublishedType)
{
    const char* binary = std::getenv("QUILLO_BINARY_DIR");
    ASSERT_TRUE(binary) << "QUILLO_BINARY_DIR is not set";
    const std::string tool = (fs::path(binary) / "tools/quillo-model-writer/quillo-model-writer").string();
    ASSERT_TRUE(fs::exists(tool)) << tool << " is not built";
    TempDir dir;
    // Each pair is the type name passed to the tool and the ftype the loader must report for it.
    for (const auto& [type, ftype] : {std::pair{"f16", 1}, std::pair{"q8_0", 7}, std::pair{"q5_0", 8}}) {
        SCOPED_TRACE(type);
        const std::string file = dir.file(std::string("turbo-") + type + ".bin");
        // QUILLO_TEST_EMULATOR runs the tool of a cross build (qemu-aarch64 ...).
        const char* emulator = std::getenv("QUILLO_TEST_EMULATOR");
        // Widths drop to 64 with 2 heads each, 32 per head, while the layer counts, mel bins and
        // vocabulary come from the preset.
        const std::string command = std::string(emulator ? emulator : "") + " " + tool +
                                    " --preset large-v3-turbo --set n_audio_state=64 --set n_text_state=64" +
                                    " --set n_audio_head=2 --set n_text_head=2 --type " + type +
                                    " --script 'Guten Morgen, Quillo.' --language de " + file + " >/dev/null";
        // std::system returns the raw wait status, which is 0 only for a normal exit with code 0.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        std::string error;
        auto model = Model::load(file, error);
        ASSERT_TRUE(model) << error;
        const Hparams& hp = model->hparams();
        EXPECT_EQ(hp.n_audio_layer, 32);
        EXPECT_EQ(hp.n_text_layer, 4);
        EXPECT_EQ(hp.n_mels, 128);
        EXPECT_EQ(hp.n_vocab, 51866);
        EXPECT_EQ(hp.ftype, ftype);

        DecodeOptions decode;
        decode.skipSilence = false; // the steady tone is no speech
        TranscriptionResult result;
        // The language is left unset, so the "de" below comes from detection on the scripted
        // model.
        ASSERT_TRUE(transcribe(*model, someAudio(3.0, 4), decode, 2, result, error)) << error;
        EXPECT_EQ(result.text, "Guten Morgen, Quillo.");
        EXPECT_EQ(result.language, "de");
    }
}
