// Agreement of the engine with the independent NumPy reference (reference/whisper_ref.py, float64)
// on synthetic models: the log-mel spectrogram, the encoder output, the logits of every decoding
// step, and the tokens of greedy decoding on the raw logits (argmax, no decoding rules).
//
// Tolerances, as maximum absolute differences:
// - log-mel: 1e-4 (values lie between about -1.5 and 2.5);
// - encoder output: 1e-4 relative to its largest magnitude;
// - logits: 1e-4 relative to the largest magnitude of that step's reference logits.
// Weights are the same numbers on both sides (the reference widens f16 and quantised blocks
// itself), so what remains is float32 rounding in the engine against float64 in the reference.
// q8_0 weights take the engine's integer path, whose activations are rounded to bytes per
// 32-value block (up to 1/254 of the block's largest magnitude per value); for them the encoder
// output must agree within 3e-2 and the logits within 2e-2 (relative, as above), and the greedy
// tokens must be the same.
//
// Built twice: the normal run uses a model 64 wide with 2 + 2 layers; the "slow" build
// (QUILLO_REFERENCE_TINY) uses the dimensions of the published tiny model.

#include "whisper/Model.h"
#include "whisper/writer/ModelWriter.h"
#include "whisper/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace whisper;

namespace {

struct Tolerance
{
    double mel = 1e-4;
    double encoder = 1e-4;
    double logits = 1e-4;
};

// Quantised models (q8_0, and q5 as q8_0 blocks) multiply on bytes: activations quantised per
// block move the products by up to about 1 % of their magnitude.
const Tolerance kIntegerPathTolerance = {1e-4, 3e-2, 2e-2};

struct Case
{
    const char* name;
    const char* preset;
    TensorType type;
    double seconds;       // length of the audio
    int frameOffset;      // window to encode
    int steps;            // greedy steps after the prompt
    int audioContext = 0; // encoder positions, where not the preset's
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

#ifdef QUILLO_REFERENCE_TINY
const Case kCases[] = {
    {"tiny_f16", "tiny", TensorType::F16, 11.0, 0, 6},
};
#else
const Case kCases[] = {
    {"f32", "test", TensorType::F32, 7.0, 0, 8},
    {"f16", "test", TensorType::F16, 7.0, 0, 8},
    // A later window that runs past the end of the spectrogram, on quantised weights.
    {"q8_0_second_window", "test", TensorType::Q8_0, 36.0, 3000, 6},
    {"q5_0", "test", TensorType::Q5_0, 5.0, 0, 6},
    {"q5_1", "test", TensorType::Q5_1, 5.0, 0, 6},
    // An encoder of two positions: the attention's byte blocks outgrow the buffers they share.
    {"q8_0_two_positions", "test", TensorType::Q8_0, 1.0, 0, 4, 2},
};
#endif

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "quillo-reference-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The reference's interpreter, or an empty string with `why` set.
std::string numpyPython(std::string& why)
{
    const char* python = std::getenv("QUILLO_NUMPY_PYTHON");
    if (!python || !*python) {
        why = "QUILLO_NUMPY_PYTHON is not set (python3 with numpy runs the reference)";
        return {};
    }
    const std::string probe = quoted(python) + " -c 'import numpy' > /dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        why = std::string(python) + " cannot import numpy; the reference cannot run";
        return {};
    }
    return python;
}

// Speech-like test audio: a gliding harmonic tone with vibrato, noise, and a pause.
std::vector<float> testAudio(double seconds)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<float> samples(size_t(seconds * kSampleRate));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kSampleRate;
        const double f0 =
            140.0 + 60.0 * std::sin(2.0 * M_PI * 0.3 * t) + 5.0 * std::sin(2.0 * M_PI * 6.0 * t);
        phase += 2.0 * M_PI * f0 / kSampleRate;
        const bool pause = std::fmod(t, 3.0) > 2.4;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(double(h) * phase) / double(h);
        samples[i] = float((pause ? 0.0 : 0.25 * v) + noise(rng));
    }
    return samples;
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<float> values(size_t(in.tellg()) / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * 4));
    return values;
}

std::map<std::string, long> readInfo(const std::string& path)
{
    std::map<std::string, long> info;
    std::ifstream in(path);
    std::string key;
    long value;
    while (in >> key >> value)
        info[key] = value;
    return info;
}

struct Difference
{
    double maxAbs = 0.0;
    size_t at = 0;
    double scale = 0.0; // largest reference magnitude
};

Difference compare(std::span<const float> engine, std::span<const float> reference)
{
    Difference d;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double diff = std::fabs(double(engine[i]) - double(reference[i]));
        if (!(diff <= d.maxAbs)) { // also catches NaN
            d.maxAbs = std::isnan(diff) ? INFINITY : diff;
            d.at = i;
        }
        d.scale = std::max(d.scale, std::fabs(double(reference[i])));
    }
    return d;
}

class ReferenceTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(ReferenceTest, EngineAgreesWithTheNumPyReference)
{
    const Case& c = GetParam();
    std::string why;
    const std::string python = numpyPython(why);
    if (python.empty())
        GTEST_SKIP() << why;
    const char* source = std::getenv("QUILLO_SOURCE_DIR");
    ASSERT_TRUE(source) << "QUILLO_SOURCE_DIR is not set";
    const std::string script = (fs::path(source) / "tests/whisper/reference/whisper_ref.py").string();

    TempDir dir;
    ModelWriterOptions options;
    options.hparams = *presetHparams(c.preset);
    if (c.audioContext > 0)
        options.hparams.n_audio_ctx = c.audioContext;
    options.type = c.type;
    options.seed = 2024;
    std::string error;
    ASSERT_TRUE(writeModel(dir.file("model.bin"), options, error)) << error;
    const std::vector<float> audio = testAudio(c.seconds);
    {
        std::ofstream out(dir.file("audio.f32"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size() * 4));
    }

    const SpecialTokenIds ids = *SpecialTokenIds::forVocabularySize(options.hparams.n_vocab);
    const std::vector<int32_t> prompt = {ids.sot, ids.language("en"), ids.transcribe};
    std::ostringstream command;
    command << quoted(python) << ' ' << quoted(script) << ' ' << quoted(dir.file("model.bin")) << ' '
            << quoted(dir.file("audio.f32")) << ' ' << quoted(dir.file("out")) << " --prompt " << prompt[0]
            << ',' << prompt[1] << ',' << prompt[2] << " --steps " << c.steps << " --offset " << c.frameOffset
            << " 2> " << quoted(dir.file("stderr.txt"));
    const int status = std::system(command.str().c_str());
    if (status != 0) {
        std::ifstream err(dir.file("stderr.txt"));
        FAIL() << "the reference failed (" << status
               << "): " << std::string(std::istreambuf_iterator<char>(err), {});
    }
    const auto info = readInfo(dir.file("out/info.txt"));
    const std::vector<float> refMel = readFloats(dir.file("out/mel.f32"));
    const std::vector<float> refEncoder = readFloats(dir.file("out/encoder.f32"));
    const std::vector<float> refLogits = readFloats(dir.file("out/logits.f32"));
    std::vector<int32_t> refTokens;
    {
        std::ifstream in(dir.file("out/tokens.txt"));
        for (int32_t t; in >> t;)
            refTokens.push_back(t);
    }
    ASSERT_EQ(int(refTokens.size()), c.steps);

    auto model = Model::load(dir.file("model.bin"), error);
    ASSERT_TRUE(model) << error;
    const bool quantised =
        c.type == TensorType::Q8_0 || c.type == TensorType::Q5_0 || c.type == TensorType::Q5_1;
    const Tolerance tol = quantised ? kIntegerPathTolerance : Tolerance{};
    Session session(*model, 2);

    const Mel mel = session.computeMel(audio);
    ASSERT_EQ(mel.n_mels, info.at("n_mels"));
    ASSERT_EQ(mel.n_frames, info.at("n_frames"));
    const Difference melDiff = compare(mel.data, refMel);
    EXPECT_LE(melDiff.maxAbs, tol.mel) << "log-mel differs at mel " << melDiff.at / size_t(mel.n_frames)
                                       << ", frame " << melDiff.at % size_t(mel.n_frames);

    ASSERT_TRUE(session.encode(mel, c.frameOffset, error)) << error;
    const std::span<const float> encoder = session.encoderOutput();
    ASSERT_EQ(encoder.size(), size_t(info.at("n_audio_ctx") * info.at("n_audio_state")));
    const Difference encDiff = compare(encoder, refEncoder);
    EXPECT_LE(encDiff.maxAbs, tol.encoder * encDiff.scale)
        << "encoder output differs at position " << encDiff.at / size_t(info.at("n_audio_state"))
        << ", channel " << encDiff.at % size_t(info.at("n_audio_state")) << " (largest magnitude "
        << encDiff.scale << ")";

    const size_t n_vocab = size_t(info.at("n_vocab"));
    std::vector<int32_t> tokens;
    std::span<const float> logits = session.decode(prompt, 0);
    int n_past = int(prompt.size());
    double worst = 0.0;
    for (int step = 0; step < c.steps; ++step) {
        ASSERT_EQ(logits.size(), n_vocab);
        const std::span<const float> expected(refLogits.data() + size_t(step) * n_vocab, n_vocab);
        const Difference d = compare(logits, expected);
        worst = std::max(worst, d.maxAbs / d.scale);
        EXPECT_LE(d.maxAbs, tol.logits * d.scale) << "step " << step << ": logit of token " << d.at
                                                  << " differs (largest magnitude " << d.scale << ")";
        tokens.push_back(int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin()));
        logits = session.decode(std::span<const int32_t>(&tokens.back(), 1), n_past++);
    }
    EXPECT_EQ(tokens, refTokens) << "greedy decoding chose other tokens than the reference";
    std::cout << "[ " << c.name << " ] max differences: log-mel " << melDiff.maxAbs << ", encoder "
              << encDiff.maxAbs / encDiff.scale << " (relative), logits " << worst << " (relative)\n";
}

INSTANTIATE_TEST_SUITE_P(SyntheticModels, ReferenceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
