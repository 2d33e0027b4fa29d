// Draft-checked greedy decoding through the real engine on synthetic models: whatever the draft,
// the tokens are those of plain greedy decoding.

#include "NoiseAudio.h"
#include "whisper/ModelLoader.h"
#include "whisper/Tokenizer.h"
#include "whisper/Transcriber.h"
#include "whisper/writer/ModelWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace whisper;
namespace fs = std::filesystem;

namespace {

// The text that scripted subjects write into their synthetic model as its output, in English.
const char* kPhrase = "Hello there, this is Quillo.";

// Each test gets its own temporary directory for the model files it writes, and TearDown removes
// it with everything in it.
class DraftDecodingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps two test processes running at once from sharing or
        // deleting each other's files.
        m_dir = fs::temp_directory_path() / ("quillo-draft-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Returns null on failure and records the loader's error as a non-fatal expectation, so
    // callers still ASSERT on the result.
    std::unique_ptr<Model> load(const std::string& file)
    {
        std::string error;
        auto model = Model::load(file, error);
        EXPECT_TRUE(model) << error;
        return model;
    }

    fs::path m_dir;
};

} // namespace

// Greedy decoding that checks a draft of the text in batched decoder passes yields the tokens of
// plain greedy decoding, whatever the draft: right, partly right, wrong, of another language, with
// other timestamps; across windows, with the length limit and with a fallback. (That a pass's rows
// equal single steps to the bit, which this rests on, is shown per kernel path in TranscribeTest.)
// A right draft saves most passes.
TEST_F(DraftDecodingTest, GivesThePlainTokensWhateverTheDraft)
{
    // One synthetic model plus the options it is transcribed with; each drafted run is compared
    // against the plain run of the same subject.
    struct Subject
    {
        std::string name;
        bool scripted = true;
        bool english = false; // English-only: the start sequence is <|startoftranscript|> alone
        TensorType type = TensorType::F16;
        bool withoutTimestamps = false;
        double seconds = 5.0;
        // Random weights write text that fails the checks: with a fallback the window is sampled
        // again, without the draft. Else greedy decoding stands.
        bool fallback = false;
    };
    // Rows are filled in field order, so rows that stop before `fallback` leave it false; only the
    // last row turns it on.
    const std::vector<Subject> subjects = {
        {"scripted", true, false, TensorType::F16, false, 5.0},
        {"scripted, two windows", true, false, TensorType::F16, false, 35.0},
        {"scripted English-only, q8_0", true, true, TensorType::Q8_0, false, 5.0},
        {"scripted, no timestamps", true, false, TensorType::F16, true, 5.0},
        {"random", false, false, TensorType::F16, false, 5.0},
        {"random, q8_0", false, false, TensorType::Q8_0, false, 5.0},
        {"random English-only, no timestamps", false, true, TensorType::F16, true, 5.0},
        {"random, fallbacks", false, false, TensorType::F16, false, 5.0, true},
    };
    for (const Subject& subject : subjects) {
        SCOPED_TRACE(subject.name);
        ModelWriterOptions writer;
        writer.hparams = *presetHparams("test", subject.english);
        writer.type = subject.type;
        // A fixed seed makes the random weights, and so the plain tokens every draft must
        // reproduce, the same on every run.
        writer.seed = 3;
        if (subject.scripted)
            writer.script = ScriptedOutput{kPhrase, "en", 2.0};
        std::string error;
        const std::string file = path(subject.name + ".bin");
        ASSERT_TRUE(writeModel(file, writer, error)) << error;
        auto model = load(file);
        ASSERT_TRUE(model);
        const auto tokenizer = Tokenizer::shared(model->vocab(), model->hparams().n_vocab, error);
        ASSERT_TRUE(tokenizer) << error;
        const Tokenizer& t = *tokenizer;

        // The plain run takes no draft, so it accepts nothing; its tokens `p` are the reference
        // for every draft below.
        DecodeOptions options = noiseAsSpeech();
        options.language = "en";
        options.withoutTimestamps = subject.withoutTimestamps;
        // A cap of 32 sampled tokens per window makes the length limit part of every subject.
        options.sampleLength = 32;
        options.temperatureFallbackCount = subject.fallback ? 1 : 0;
        const std::vector<float> audio = noise(subject.seconds, 7);
        TranscriptionResult plain;
        ASSERT_TRUE(transcribe(*model, audio, options, 2, plain, error)) << error;
        EXPECT_EQ(plain.draftAccepted, 0);
        const std::vector<int32_t> p = draftTokensOf(plain);
        // At least four tokens keep both halves non-empty and `secondHalf.begin() + 1` valid: with
        // 4 tokens, half is 2 and each half holds 2.
        ASSERT_GE(p.size(), 4u);

        using Tokens = std::vector<int32_t>;
        auto join = [](Tokens a, const Tokens& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        // For example, 7 tokens give half = 3: firstHalf holds 3 tokens and secondHalf holds 4.
        const size_t half = p.size() / 2;
        const Tokens firstHalf(p.begin(), p.begin() + ptrdiff_t(half));
        const Tokens secondHalf(p.begin() + ptrdiff_t(half), p.end());
        const Tokens other = t.encode(" quite another word");
        Tokens replaced = p, shifted = p, textOnly, random;
        replaced[half] = other[0];
        // Each timestamp moves to the next id, unless it is the last id of the vocabulary, so
        // every id stays in range.
        for (int32_t& id : shifted) {
            if (t.isTimestamp(id) && id + 1 < t.vocabSize())
                ++id;
        }
        // Only ids below end-of-text are kept.
        std::copy_if(p.begin(), p.end(), std::back_inserter(textOnly),
                     [&](int32_t id) { return id < t.eot(); });
        std::mt19937 rng(11);
        // Forty ids below end-of-text from a fixed seed, so the wrong draft is the same on every
        // run.
        for (int i = 0; i < 40; ++i)
            random.push_back(int32_t(rng() % uint32_t(t.eot())));
        // When the tokenizer has no "fr" token (languageToken gives a negative id), the start
        // token is used twice instead.
        const Tokens french = join({t.sot(), t.languageToken("fr") >= 0 ? t.languageToken("fr") : t.sot()},
                                   t.encode(" Bonjour à tous, je suis Quillo et je tape pour vous."));
        const std::vector<std::pair<std::string, Tokens>> drafts = {
            {"right", p},
            {"empty", {}},
            {"longer than the result", join(p, other)},
            {"first half", firstHalf},
            {"second half", secondHalf},
            {"a token replaced", replaced},
            {"a token left out", join(firstHalf, Tokens(secondHalf.begin() + 1, secondHalf.end()))},
            {"a token added", join(join(firstHalf, {other[0]}), secondHalf)},
            {"wrong", random},
            {"another language", french},
            {"timestamps moved", shifted},
            {"without timestamps", textOnly},
            {"twice", join(p, p)},
        };
        for (const auto& [name, draft] : drafts) {
            SCOPED_TRACE(name);
            DecodeOptions withDraft = options;
            withDraft.draftTokens = draft;
            TranscriptionResult result;
            ASSERT_TRUE(transcribe(*model, audio, withDraft, 2, result, error)) << error;
            // Whatever the draft, the tokens, text and segments must match the plain run.
            EXPECT_EQ(draftTokensOf(result), p);
            EXPECT_EQ(result.text, plain.text);
            ASSERT_EQ(result.segments.size(), plain.segments.size());
            for (size_t i = 0; i < result.segments.size(); ++i) {
                EXPECT_EQ(result.segments[i].t0, plain.segments[i].t0);
                EXPECT_EQ(result.segments[i].t1, plain.segments[i].t1);
                // Exact float equality: the scores must match bit for bit, not merely come close.
                EXPECT_EQ(result.segments[i].avg_logprob, plain.segments[i].avg_logprob);
                EXPECT_EQ(result.segments[i].no_speech_prob, plain.segments[i].no_speech_prob);
                EXPECT_EQ(result.segments[i].temperature, plain.segments[i].temperature);
            }
            EXPECT_LE(result.decoderPasses, plain.decoderPasses);
            // Each accepted draft token saves exactly one decoder pass. For example, 30 plain
            // passes with 20 tokens accepted leaves 10 passes.
            EXPECT_EQ(result.decoderPasses + result.draftAccepted, plain.decoderPasses);
            if (name == "empty") {
                EXPECT_EQ(result.draftAccepted, 0);
            }
            if (name == "right" && !subject.fallback) {
                // A right draft must cut passes to a third or fewer, e.g. 30 plain passes allow at
                // most 10. This is skipped with fallbacks, where the window is sampled again
                // without the draft.
                EXPECT_LE(result.decoderPasses * 3, plain.decoderPasses)
                    << result.decoderPasses << " passes against " << plain.decoderPasses;
            }
        }
    }
}
