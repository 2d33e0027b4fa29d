// Whole transcriptions through the real engine on synthetic models, and the command-line tool.

#include "NoiseAudio.h"
#include "whisper/AudioInput.h"
#include "whisper/ModelLoader.h"
#include "whisper/Session.h"
#include "whisper/Transcriber.h"
#include "whisper/writer/ModelWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>
#include <utility>

using namespace whisper;
namespace fs = std::filesystem;

namespace {

// The phrase every scripted model emits for any audio it decodes. A segment's text carries it with
// a leading space, while the joined result text has none.
const char* kPhrase = "Hello there, this is Quillo.";

// Gives each test its own scratch directory, plus helpers that write synthetic models into it and
// load them. Every test in the fixture starts from an empty directory.
class TranscribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name both go into the directory name, so different tests,
        // and test processes running side by side, never share files.
        m_dir = fs::temp_directory_path() / ("quillo-transcribe-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    // Removes everything a test wrote, including models, WAV files, the named pipe and the tool's
    // captured output files.
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // A small model ("test" dimensions); scripted to say kPhrase in `language` when asked.
    std::string writeTestModel(const std::string& name, bool scripted, const std::string& language = "de",
                               TensorType type = TensorType::F16)
    {
        // The "test" preset's dimensions are used, with the optional result dereferenced
        // unchecked. The fixed seed gives the same weights on every call, so models written with
        // different tensor types differ only in how those weights are stored.
        ModelWriterOptions options;
        options.hparams = *presetHparams("test");
        options.type = type;
        options.seed = 3;
        if (scripted)
            options.script = ScriptedOutput{kPhrase, language, 2.0};
        std::string error;
        // EXPECT rather than ASSERT, so the path is still returned. A failed write is reported
        // here, and the caller's load then fails too.
        EXPECT_TRUE(writeModel(path(name), options, error)) << error;
        return path(name);
    }

    // On failure this records a test failure and returns null. Callers must ASSERT on the pointer
    // before using it.
    std::unique_ptr<Model> load(const std::string& file)
    {
        std::string error;
        auto model = Model::load(file, error);
        EXPECT_TRUE(model) << error;
        return model;
    }

    // Speech made by espeak-ng at its own rate (22050 Hz), or empty when espeak-ng is missing.
    std::string speak(const std::string& name, const std::string& words)
    {
        // Both the output path and the words are wrapped in single quotes for the shell, so
        // neither may contain one.
        const std::string out = path(name);
        const std::string cmd = "espeak-ng -w '" + out + "' '" + words + "' >/dev/null 2>&1";
        // Empty is returned both when the command fails and when it leaves no file. Callers read
        // empty as espeak-ng being unavailable.
        if (std::system(cmd.c_str()) != 0 || !fs::exists(out))
            return {};
        return out;
    }

    fs::path m_dir;
};

// The result of one tool run. status keeps -1 unless the shell exited normally, for example when
// it was ended by a signal.
struct Command
{
    int status = -1;
    std::string out, err;
};

// `input`: a shell command whose output is piped into the tool's standard input; `environment`:
// variables set for the tool.
Command run(const std::string& args, const fs::path& dir, const std::string& input = {},
            const std::string& environment = {})
{
    // The build tree's tool: from QUILLO_BINARY_DIR, else next to this test in the same build tree.
    const char* bin = std::getenv("QUILLO_BINARY_DIR");
    // /proc/self/exe names the running test binary. Going up two directories from its directory is
    // taken as the build root that holds tools/.
    const fs::path buildDir =
        bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "..";
    const std::string tool = (buildDir / "tools" / "quillo-transcribe" / "quillo-transcribe").string();
    // Both streams go to fixed files in dir. Each run overwrites them, and they are read back
    // right after.
    const std::string outFile = (dir / "stdout.txt").string(), errFile = (dir / "stderr.txt").string();
    // QUILLO_TEST_EMULATOR runs the tool of a cross build (qemu-aarch64 ...).
    const char* emulator = std::getenv("QUILLO_TEST_EMULATOR");
    // For example, input "cat 'a.wav'" with environment "timeout 20" gives: cat 'a.wav' | timeout
    // 20 'tool' args >'…/stdout.txt' 2>'…/stderr.txt'. The environment text is a plain command
    // prefix, so it can be a wrapper command as well as variable assignments.
    const std::string cmd = (input.empty() ? "" : input + " | ") + environment + " " +
                            (emulator ? emulator : "") + " '" + tool + "' " + args + " >'" + outFile +
                            "' 2>'" + errFile + "'";
    Command c;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, and WEXITSTATUS takes the shell's exit code from it. For
    // a pipeline, that code is the one of its last command, the tool.
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Reads a whole file as raw bytes. A file that cannot be opened gives an empty string.
    auto slurp = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    c.out = slurp(outFile);
    c.err = slurp(errFile);
    return c;
}

} // namespace

TEST_F(TranscribeTest, LongAudioIsDecodedWindowByWindow)
{
    // The scripted model says kPhrase in "de", with its closing timestamp 2.0 s after the window
    // start.
    auto model = load(writeTestModel("scripted.bin", true));
    ASSERT_TRUE(model);
    // 70 s: windows at 0, 30 and 60 s; each ends on the phrase's single closing timestamp, so each is
    // consumed whole, and the later ones carry the earlier text as their context.
    TranscriptionResult result;
    std::string error;
    // noiseAsSpeech() options let noise reach the decoder. Under default options, the silence
    // guard test shows that noise alone yields no text. The noise here is 70 s long, with seed 1,
    // on 2 threads.
    ASSERT_TRUE(transcribe(*model, noise(70.0, 1), noiseAsSpeech(), 2, result, error)) << error;
    ASSERT_EQ(result.segments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.segments[i].text, std::string(" ") + kPhrase);
        // Window i starts at 30·i s, giving segments at 0–2, 30–32 and 60–62 s.
        EXPECT_NEAR(result.segments[i].t0, 30.0 * double(i), 1e-6);
        EXPECT_NEAR(result.segments[i].t1, 30.0 * double(i) + 2.0, 1e-6);
        EXPECT_GT(result.segments[i].avg_logprob, -1.0f);
        // Temperature 0 shows that no window needed a fallback to a higher temperature.
        EXPECT_FLOAT_EQ(result.segments[i].temperature, 0.0f);
    }
    // The result text joins the segment texts without their leading spaces, one space between
    // each.
    EXPECT_EQ(result.text, std::string(kPhrase) + " " + kPhrase + " " + kPhrase);
    EXPECT_EQ(result.language, "de");
}

// Joins the parts in order, so each part starts at the sum of the lengths before it. With 16000
// samples per second, this places voice and silence at known times.
std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<float> silence(double seconds)
{
    // 16000 samples per second, truncated. For example, 1.0 s gives 16000 zeros and 0.5 s gives
    // 8000.
    return std::vector<float>(size_t(seconds * 16000), 0.0f);
}

// Quantised weights (q8_0 on the integer path, q5 widened) decode the same tokens as f16 weights,
// with their timestamps and nearly the same confidence.
TEST_F(TranscribeTest, QuantisedModelsDecodeTheSameTokensAsF16)
{
    // 3 s of noise, 1 s of silence and 2 s of noise: 6 s, or 96000 samples.
    const std::vector<float> audio = concat({noise(3.0, 4), silence(1.0), noise(2.0, 5)});
    auto transcribeWith = [&](TensorType type) {
        TranscriptionResult result;
        // Each type gets its own file name, so the models of different types do not overwrite each
        // other in the scratch directory.
        auto model = load(writeTestModel(std::string(tensorTypeName(type)) + ".bin", true, "de", type));
        std::string error;
        // A lambda that returns a value cannot use ASSERT, so a failure is only recorded, and an
        // empty result then fails the comparisons that follow.
        EXPECT_TRUE(model && transcribe(*model, audio, DecodeOptions{}, 2, result, error)) << error;
        return result;
    };
    const TranscriptionResult reference = transcribeWith(TensorType::F16);
    // Under default options this audio is decoded as speech, so the F16 reference holds the phrase
    // that every other type must match.
    ASSERT_EQ(reference.text, kPhrase);
    for (TensorType type : {TensorType::Q8_0, TensorType::Q5_0, TensorType::Q5_1}) {
        SCOPED_TRACE(tensorTypeName(type));
        const TranscriptionResult result = transcribeWith(type);
        ASSERT_EQ(result.segments.size(), reference.segments.size());
        for (size_t i = 0; i < result.segments.size(); ++i) {
            EXPECT_EQ(result.segments[i].tokens, reference.segments[i].tokens);
            // Exact equality is expected here, since the times follow from the timestamp tokens,
            // which the previous line requires to be identical.
            EXPECT_EQ(result.segments[i].t0, reference.segments[i].t0);
            EXPECT_EQ(result.segments[i].t1, reference.segments[i].t1);
            EXPECT_NEAR(result.segments[i].avg_logprob, reference.segments[i].avg_logprob, 0.05);
        }
        EXPECT_EQ(result.language, reference.language);
    }
}

// A decoder pass of several tokens gives each of them, to the bit, the logits of a pass of that
// token alone, on every weight type and over passes that go back to an earlier position (the
// cache's later positions are written anew).
TEST_F(TranscribeTest, OnePassOfSeveralTokensGivesEachTheLogitsOfItsOwnStep)
{
    for (TensorType type : {TensorType::F32, TensorType::F16, TensorType::Q8_0, TensorType::Q5_1}) {
        SCOPED_TRACE(tensorTypeName(type));
        // An unscripted model, so the logits come from the random weights alone.
        auto model = load(writeTestModel(std::string(tensorTypeName(type)) + ".bin", false, "en", type));
        ASSERT_TRUE(model);
        Session session(*model, 2);
        const Mel mel = session.computeMel(noise(5.0, 8));
        std::string error;
        // The encoder output is what every later decode pass attends to, so it must exist before
        // the first decode.
        ASSERT_TRUE(session.encode(mel, 0, error)) << error;
        const int32_t start[3] = {50258, 50259, 50359};
        // These three tokens fill cache positions 0 to 2. Every token compared below is placed
        // from position 3 on.
        ASSERT_FALSE(session.decode(start, 0).empty());

        std::mt19937 rng(9);
        // The seed fixes the token ids, so each run of the test checks the same inputs.
        std::vector<int32_t> tokens(Session::kMaxDecodeEach);
        for (int32_t& id : tokens)
            id = int32_t(rng() % 50257);
        const size_t vocab = size_t(model->hparams().n_vocab);
        std::vector<float> single;
        // Reference rows: token i is decoded alone at position 3 + i, after all the tokens before
        // it. Its row is stored at offset i·vocab in `single`.
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::span<const float> row = session.decode(std::span(tokens).subspan(i, 1), 3 + int(i));
            ASSERT_EQ(row.size(), vocab);
            single.insert(single.end(), row.begin(), row.end());
        }
        // Passes of one to all tokens from the start, then from the middle after a full one.
        for (size_t from : {size_t(0), size_t(5)}) {
            for (size_t count = 1; from + count <= tokens.size(); ++count) {
                SCOPED_TRACE(std::to_string(from) + " + " + std::to_string(count));
                // When starting from 5, a full pass from position 3 first rewrites every position.
                // The cache then holds tokens 0–4 as in the reference, and the partial pass
                // overwrites what follows. For example, from 5 with count 2, tokens 5 and 6 go to
                // positions 8 and 9 and are compared with rows 5 and 6.
                if (from > 0)
                    ASSERT_FALSE(session.decodeEach(tokens, 3).empty());
                const std::span<const float> rows =
                    session.decodeEach(std::span(tokens).subspan(from, count), 3 + int(from));
                ASSERT_EQ(rows.size(), count * vocab);
                for (size_t i = 0; i < count; ++i) {
                    // memcmp demands bitwise equality, not closeness, for every row of the pass.
                    EXPECT_EQ(0, std::memcmp(rows.data() + i * vocab, single.data() + (from + i) * vocab,
                                             vocab * sizeof(float)))
                        << "row " << i;
                }
            }
        }
        // One token over the limit makes decodeEach return an empty span, rather than the rows of
        // part of the tokens.
        const std::vector<int32_t> tooMany(Session::kMaxDecodeEach + 1, 300);
        EXPECT_TRUE(session.decodeEach(tooMany, 3).empty());
    }
}

TEST(VoiceChunksTest, ChunksHoldTheVoiceAtMost30sEach)
{
    struct Case
    {
        const char* name;
        std::vector<float> audio;
        // Half-open intervals in seconds. Every 0.05 s step inside them must fall in some chunk.
        std::vector<std::pair<double, double>> voice; // where the voice is (s)
        size_t expectedChunks;
    };
    // Expected chunk counts: silence gives none, and two remarks 40 s apart give one chunk each.
    // 70 s of steady speech under a 30 s limit needs at least 3, and a single quiet remark gives
    // one.
    const std::vector<Case> cases = {
        {"silence", silence(60.0), {}, 0},
        {"two remarks far apart",
         concat({noise(5.0, 1), silence(40.0), noise(5.0, 2)}),
         {{0, 5}, {45, 50}},
         2},
        {"talking on and on", noise(70.0, 3), {{0, 70}}, 3},
        {"a quiet remark after a pause",
         concat({silence(3.0),
                 [] {
                     // Built by an immediately invoked lambda, so that the scaled noise can be one
                     // element of concat's list.
                     auto n = noise(2.0, 4);
                     for (float& v : n)
                         v *= 0.1f; // rms 0.01
                     return n;
                 }()}),
         {{3, 5}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<AudioChunk> chunks = voiceChunks(c.audio);
        EXPECT_EQ(chunks.size(), c.expectedChunks);
        // Chunks must come in order, must not overlap and must not be empty. Each may hold at most
        // 30·16000 = 480000 samples and must stay within the audio.
        size_t previousEnd = 0;
        for (const AudioChunk& chunk : chunks) {
            EXPECT_GE(chunk.begin, previousEnd);
            EXPECT_GT(chunk.end, chunk.begin);
            EXPECT_LE(chunk.end - chunk.begin, 30u * 16000u);
            EXPECT_LE(chunk.end, c.audio.size());
            previousEnd = chunk.end;
        }
        for (const auto& [from, to] : c.voice) {
            for (double t = from; t < to; t += 0.05) {
                // Truncates to the sample index. For example, 45.05 s gives sample 720800, which
                // must satisfy begin ≤ at < end for some chunk.
                const size_t at = size_t(t * 16000);
                EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(),
                                        [&](const AudioChunk& k) { return at >= k.begin && at < k.end; }))
                    << "voice at " << t << " s is in no chunk";
            }
        }
    }
}

TEST_F(TranscribeTest, VoiceChunksDecodedSideBySide)
{
    auto model = load(writeTestModel("scripted.bin", true));
    ASSERT_TRUE(model);
    const std::vector<float> audio = concat({noise(5.0, 1), silence(40.0), noise(5.0, 2)});
    // The same audio passes through the same function, so these chunks are the ones transcribe
    // decodes under the Vad strategy, and segment times can be checked against them.
    const std::vector<AudioChunk> chunks = voiceChunks(audio);
    ASSERT_EQ(chunks.size(), 2u);

    // One and two workers must give the same segments in chunk order, however the chunks are
    // shared out.
    for (int workers : {1, 2}) {
        SCOPED_TRACE(workers);
        DecodeOptions options;
        options.chunkingStrategy = ChunkingStrategy::Vad;
        options.concurrentWorkerCount = workers;
        TranscriptionResult result;
        std::string error;
        ASSERT_TRUE(transcribe(*model, audio, options, 2, result, error)) << error;
        ASSERT_EQ(result.segments.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.segments[i].text, std::string(" ") + kPhrase);
            // Each segment's times are offset by its chunk's start in seconds, begin / 16000, and
            // end 2 s later, as the script says.
            EXPECT_NEAR(result.segments[i].t0, double(chunks[i].begin) / 16000.0, 1e-6);
            EXPECT_NEAR(result.segments[i].t1, double(chunks[i].begin) / 16000.0 + 2.0, 1e-6);
        }
        EXPECT_EQ(result.text, std::string(kPhrase) + " " + kPhrase);
        EXPECT_EQ(result.language, "de");
        // The language was detected rather than given, so a probability is present.
        EXPECT_TRUE(result.languageProbability);
    }

    // Silence is not decoded at all, so nothing can be invented for it.
    DecodeOptions options;
    options.chunkingStrategy = ChunkingStrategy::Vad;
    TranscriptionResult result;
    std::string error;
    // 20 s of zeros gives no chunks, so the model never runs and the result holds no segments.
    ASSERT_TRUE(transcribe(*model, silence(20.0), options, 2, result, error)) << error;
    EXPECT_TRUE(result.segments.empty());
}

// The scripted model says its phrase for any audio it decodes; the silence guard must keep it from
// ever seeing recordings without speech, and still hand it every recording with some.
TEST_F(TranscribeTest, SilenceGuardDecodesOnlyRecordingsWithSpeech)
{
    auto model = load(writeTestModel("scripted.bin", true));
    ASSERT_TRUE(model);
    // espeak-ng writes at its own rate. The sox helper below converts the file to the 16 kHz mono
    // 16-bit form that is read back.
    const std::string speech = speak("speech-raw.wav", "Please send the report by Friday.");
    ASSERT_FALSE(speech.empty()) << "espeak-ng is not installed (scripts/setup.sh --test installs it)";

    // sox INPUT -> 16 kHz mono 16-bit file NAME, after EFFECTS.
    auto sox = [&](const std::string& name, const std::string& input, const std::string& effects) {
        // -V1 keeps sox quiet. The input text may carry sox flags, such as -n for a generated
        // signal or -m for a mix of two files.
        const std::string cmd = "sox -V1 " + input + " -r 16000 -c 1 -b 16 '" + path(name) + "' " + effects;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path(name);
    };
    // Four seconds of noise of the given colour, normalised to the given peak in dB. The name
    // holds the level: pink at -30 gives "pink-30.wav".
    auto noiseFile = [&](const std::string& colour, int peakDb) {
        return sox(colour + std::to_string(peakDb) + ".wav", "-n",
                   "synth 4 " + colour + "noise gain -n " + std::to_string(peakDb));
    };
    // The pink bed at -30 dB is mixed under the speech in the last case.
    const std::string bed = noiseFile("pink", -30);
    struct Case
    {
        std::string name, file;
        bool speech;
    };
    // The cases are built in order, so speech.wav, written by the "speech" case, already exists
    // when the "speech over noise" case mixes it.
    const std::vector<Case> cases = {
        {"digital silence", sox("silence.wav", "-n", "trim 0 4"), false},
        {"quiet room", noiseFile("pink", -70), false},
        {"white noise", noiseFile("white", -20), false},
        {"pink noise", noiseFile("pink", -20), false},
        {"loud brown noise", noiseFile("brown", -6), false},
        {"speech", sox("speech.wav", "'" + speech + "'", "pad 0.5 0.5"), true},
        {"quiet speech", sox("quiet.wav", "'" + speech + "'", "gain -n -40"), true},
        {"speech over noise", sox("mixed.wav", "-m -v 1 '" + path("speech.wav") + "' -v 1 '" + bed + "'", ""),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples;
        std::string error;
        ASSERT_TRUE(readAudioFile(c.file, samples, error)) << error;
        TranscriptionResult result;
        ASSERT_TRUE(transcribe(*model, samples, DecodeOptions{}, 2, result, error)) << error;
        // Under default options, only recordings with speech yield the phrase. Every other
        // recording must yield empty text.
        EXPECT_EQ(result.text, c.speech ? kPhrase : "");
        if (!c.speech) {
            EXPECT_TRUE(result.segments.empty());
            // Forcing the same recording through shows that the model would have produced text.
            // The empty result above therefore comes from the guard, not from the model.
            ASSERT_TRUE(transcribe(*model, samples, noiseAsSpeech(), 2, result, error)) << error;
            EXPECT_EQ(result.text, kPhrase) << "the model would have invented text";
        }
    }

    // Silence before and after the speech is cut off before the spectrogram: 5 s + speech + 40 s
    // would be two windows, or two after cutting the start only. Times still count from the start.
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("speech.wav"), samples, error)) << error;
    // 5 s of zeros, or 80000 samples, before the speech, and 40 s after it.
    std::vector<float> padded(5 * 16000, 0.0f);
    padded.insert(padded.end(), samples.begin(), samples.end());
    padded.resize(padded.size() + 40 * 16000, 0.0f);
    TranscriptionResult result;
    ASSERT_TRUE(transcribe(*model, padded, DecodeOptions{}, 2, result, error)) << error;
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_GT(result.segments[0].t0, 5.0); // the file's own 0.5 s lead-in less the kept margin
    EXPECT_LT(result.segments[0].t0, 5.5);
    // Two seconds, the scripted phrase's length, counted from wherever the decoded audio begins.
    EXPECT_NEAR(result.segments[0].t1 - result.segments[0].t0, 2.0, 1e-6);
    ASSERT_TRUE(transcribe(*model, padded, noiseAsSpeech(), 2, result, error)) << error;
    // With the silence kept, the audio is over 45 s long. That is two 30 s windows, and the phrase
    // appears once in each.
    EXPECT_EQ(result.segments.size(), 2u);
}

TEST_F(TranscribeTest, FilesEmptyAudioAndMissingFiles)
{
    auto model = load(writeTestModel("scripted.bin", true));
    ASSERT_TRUE(model);
    TranscriptionResult result;
    std::string error;

    const std::string wav = speak("speech.wav", "This is a short test of the dictation engine.");
    if (wav.empty()) {
        // ADD_FAILURE rather than ASSERT, so the checks on empty, broken and missing input still
        // run without espeak-ng.
        ADD_FAILURE() << "espeak-ng is not installed (scripts/setup.sh --test installs it)";
    } else {
        DecodeOptions english;
        // The language is given rather than detected, so the result reports "en" and carries no
        // probability.
        english.language = "en";
        ASSERT_TRUE(transcribeFile(*model, wav, english, 2, result, error)) << error;
        EXPECT_EQ(result.text, kPhrase);
        EXPECT_EQ(result.language, "en");
        EXPECT_FALSE(result.languageProbability);
    }

    // Empty audio is a success with no segments and empty text, not an error.
    ASSERT_TRUE(transcribe(*model, {}, DecodeOptions{}, 2, result, error)) << error;
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(result.text, "");

    // Samples that are not numbers are taken as silence, not passed on to the spectrogram.
    std::vector<float> broken = noise(3.0, 5);
    // One NaN and one infinity inside 3 s of noise. The phrase must still come out, as for the
    // noise alone.
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    broken[200] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(transcribe(*model, broken, noiseAsSpeech(), 2, result, error)) << error;
    EXPECT_EQ(result.text, kPhrase);

    EXPECT_FALSE(transcribeFile(*model, path("missing.wav"), DecodeOptions{}, 2, result, error));
    // The error message must name the file that could not be read.
    EXPECT_NE(error.find("missing.wav"), std::string::npos) << error;
}

TEST_F(TranscribeTest, RandomModelOutputIsCleanText)
{
    auto model = load(writeTestModel("random.bin", false));
    ASSERT_TRUE(model);
    // Noise reaches the decoder of the random model, so its output is whatever the weights
    // produce.
    DecodeOptions options = noiseAsSpeech();
    options.temperatureFallbackCount = 1;
    options.sampleLength = 64;
    TranscriptionResult result;
    std::string error;
    ASSERT_TRUE(transcribe(*model, noise(5.0, 2), options, 2, result, error)) << error;
    EXPECT_FALSE(result.language.empty());
    for (const Segment& s : result.segments) {
        // Whatever the random model emits, special tokens written as "<|…" must never appear in
        // segment text, and every segment must have a positive length.
        EXPECT_EQ(s.text.find("<|"), std::string::npos) << s.text;
        EXPECT_LT(s.t0, s.t1);
    }
}

// Runs reuse the work buffers of earlier ones (the model keeps the last session): nothing of an
// earlier run may leak into the next, whether it ran before, in between on other audio, or at the
// same time on another thread.
TEST_F(TranscribeTest, RunsOnOneModelDoNotInfluenceEachOther)
{
    auto model = load(writeTestModel("random.bin", false));
    ASSERT_TRUE(model);
    DecodeOptions options = noiseAsSpeech();
    options.temperatureFallbackCount = 0;
    options.sampleLength = 48;
    // Compares both the text and every segment's token ids, so a difference hidden in the text
    // still shows up.
    auto run = [&](const std::vector<float>& audio, int threads) {
        TranscriptionResult result;
        std::string error;
        EXPECT_TRUE(transcribe(*model, audio, options, threads, result, error)) << error;
        std::vector<int32_t> tokens;
        for (const Segment& s : result.segments)
            tokens.insert(tokens.end(), s.tokens.begin(), s.tokens.end());
        return std::make_pair(result.text, tokens);
    };
    // Short and long audio differ in length and in seed, 4 s with seed 5 and 40 s with seed 6.
    const std::vector<float> shortAudio = noise(4.0, 5), longAudio = noise(40.0, 6);
    const auto first = run(shortAudio, 2);
    ASSERT_FALSE(first.second.empty());
    const auto other = run(longAudio, 2);
    // The two audios must give different tokens. Otherwise a leak from one run into the next could
    // not show up in the equality checks that follow.
    EXPECT_NE(other.second, first.second);
    EXPECT_EQ(run(shortAudio, 2), first);
    EXPECT_EQ(run(shortAudio, 1), first); // a session on another thread count

    std::pair<std::string, std::vector<int32_t>> a, b;
    // The short run on the side thread overlaps the long run on this thread. Each writes only its
    // own variable, and join comes before either is read.
    std::thread side([&] { a = run(shortAudio, 2); });
    b = run(longAudio, 2);
    side.join();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, other);
    // After the concurrent runs, a plain run must still match the very first one.
    EXPECT_EQ(run(shortAudio, 2), first);
}

TEST_F(TranscribeTest, CommandLineTool)
{
    // Scripted in "fr", so detection reports fr unless a language is given.
    const std::string model = writeTestModel("scripted.bin", true, "fr");
    const std::string wav = speak("speech.wav", "Testing the command line tool.");
    ASSERT_FALSE(wav.empty()) << "espeak-ng is not installed (scripts/setup.sh --test installs it)";

    // With --json the tool prints one line per file, holding the detected language and its
    // probability, 1 here.
    Command c = run("--model '" + model + "' --json --threads 2 '" + wav + "'", m_dir);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(
        c.out,
        "{\"language\": \"fr\", \"language_probability\": 1, \"text\": \"Hello there, this is Quillo.\", "
        "\"segments\": [{\"start\": 0.00, \"end\": 2.00, \"text\": \" Hello there, this is Quillo.\"}]}\n");

    // Two files give two identical lines. With the language given, language_probability is null.
    c = run("--model '" + model + "' --language en --translate --no-fallback --temperature 0.2 --json '" +
                wav + "' '" + wav + "'",
            m_dir);
    EXPECT_EQ(c.status, 0) << c.err;
    const std::string line =
        "{\"language\": \"en\", \"language_probability\": null, \"text\": \"Hello there, this is "
        "Quillo.\", \"segments\": [{\"start\": 0.00, \"end\": 2.00, \"text\": \" Hello there, "
        "this is Quillo.\"}]}\n";
    EXPECT_EQ(c.out, line + line);

    // Without --json, only each file's text is printed, followed by a newline.
    c = run("--model '" + model + "' '" + wav + "'", m_dir);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, std::string(kPhrase) + "\n");

    // A WAV cut short is transcribed as far as it goes, with a warning.
    {
        std::ifstream in(wav, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The first half of the WAV's bytes, which cut its data short.
        std::ofstream(path("cut.wav"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        // Text that is neither a model nor audio. It is used both as a model and as an audio file
        // in the failure cases.
        std::ofstream(path("garbage.bin"), std::ios::binary) << "ggml but not really a model";
    }
    c = run("--model '" + model + "' '" + path("cut.wav") + "'", m_dir);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, std::string(kPhrase) + "\n");
    // Exit status 0 with the phrase on stdout, and the warning on stderr.
    EXPECT_NE(c.err.find("cut short"), std::string::npos) << c.err;

    // In this table, usage errors exit 2, model errors 3, audio errors 4 and an unknown language
    // 5. message is a substring expected in stderr.
    struct Failure
    {
        const char* name;
        std::string args;
        int status;
        const char* message;
    };
    const std::vector<Failure> failures = {
        {"missing model", "--model '" + path("none.bin") + "' '" + wav + "'", 3, "none.bin"},
        {"corrupt model", "--model '" + path("garbage.bin") + "' '" + wav + "'", 3, "garbage.bin"},
        {"missing audio, the others still done",
         "--model '" + model + "' '" + path("none.wav") + "' '" + wav + "'", 4, "none.wav"},
        {"not audio", "--model '" + model + "' '" + path("garbage.bin") + "'", 4, "garbage.bin"},
        {"unknown language", "--model '" + model + "' --language xx '" + wav + "'", 5, "xx"},
        {"no model option", "'" + wav + "'", 2, "--model"},
        {"no audio", "--model '" + model + "'", 2, "no audio"},
        {"bad thread count", "--model '" + model + "' --threads 0 '" + wav + "'", 2, "--threads"},
        {"unknown option", "--model '" + model + "' --fast '" + wav + "'", 2, "--fast"},
        {"a named pipe", "--model '" + model + "' '" + path("pipe") + "'", 4, "named pipe"},
        {"too long", "--model '" + model + "' --max-length 1 '" + wav + "'", 4,
         "longer than the limit of 1 s"},
        {"bad length limit", "--model '" + model + "' --max-length -3 '" + wav + "'", 2, "--max-length"},
        {"a rate of 1 Hz", "--model '" + model + "' '" + path("one-hertz.wav") + "'", 4, "not audio"},
    };
    // The table only holds strings, so the pipe and the 1 Hz file can be made after it, as long as
    // that happens before the loop runs.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    {
        // 14 KB of 16-bit mono samples whose header says 1 Hz.
        auto le32 = [](uint32_t v) {
            // The four bytes of v, lowest first. For example, 16 gives 0x10, 0, 0, 0.
            return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        };
        // 14000 bytes, or 7000 samples of 16 bits.
        const std::string data(14000, '\x10');
        // The RIFF size is 36 plus the data length, 14036 here.
        std::ofstream(path("one-hertz.wav"), std::ios::binary)
            << "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) +
                   std::string("\x01\0\x01\0", 4) + le32(1) + le32(2) + std::string("\x02\0\x10\0", 4) +
                   "data" + le32(uint32_t(data.size())) + data;
    }
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        c = run(f.args, m_dir);
        EXPECT_EQ(c.status, f.status) << c.err;
        EXPECT_NE(c.err.find(f.message), std::string::npos) << c.err;
    }
    // A missing file still lets the tool transcribe the others: exit 4, yet the phrase for the
    // readable file appears on stdout.
    c = run("--model '" + model + "' '" + path("none.wav") + "' '" + wav + "'", m_dir);
    EXPECT_EQ(c.out, std::string(kPhrase) + "\n");

    // A named pipe nobody writes into and an endless device are no model files: refused at once,
    // neither waited on nor read (`timeout` ends a tool that would wait forever).
    for (const auto& [modelPath, kind] : std::vector<std::pair<std::string, const char*>>{
             {path("pipe"), "named pipe"}, {"/dev/zero", "device"}}) {
        SCOPED_TRACE(modelPath);
        const auto start = std::chrono::steady_clock::now();
        // "timeout 20" goes in the environment slot, so it wraps the tool. Finishing within 10 s
        // shows that the tool refused at once, rather than being stopped by timeout.
        c = run("--model '" + modelPath + "' '" + wav + "'", m_dir, {}, "timeout 20");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(c.status, 3) << c.err;
        EXPECT_NE(c.err.find(kind), std::string::npos) << c.err;
    }

    // Standard input: a piped file, and an endless stream that ends at the length limit.
    c = run("--model '" + model + "' -", m_dir, "cat '" + wav + "'");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, std::string(kPhrase) + "\n");
    // Ten hours of 48 kHz stereo sine on standard input. With --max-length 3, the tool stops with
    // exit 4 instead of reading on.
    c = run("--model '" + model + "' --max-length 3 -", m_dir,
            "sox -n -t wav -r 48000 -c 2 - synth 10:00:00 sine 440 2>/dev/null");
    EXPECT_EQ(c.status, 4) << c.err;
    EXPECT_NE(c.err.find("standard input: audio longer than the limit of 3 s"), std::string::npos) << c.err;

    // A kernel path that this build or processor cannot run is refused with the paths that can.
    c = run("--model '" + model + "' '" + wav + "'", m_dir, {}, "QUILLO_ENGINE_KERNELS=sse9");
    EXPECT_EQ(c.status, 3) << c.err;
    EXPECT_NE(c.err.find("QUILLO_ENGINE_KERNELS=sse9"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("portable"), std::string::npos) << c.err;
    // The portable kernels must always run, and stderr reports which kernels the engine used.
    c = run("--model '" + model + "' '" + wav + "'", m_dir, {}, "QUILLO_ENGINE_KERNELS=portable");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, std::string(kPhrase) + "\n");
    EXPECT_NE(c.err.find("speech engine: portable kernels"), std::string::npos) << c.err;
}
