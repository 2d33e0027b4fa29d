// What a Session keeps in memory while it decodes, read from the process's resident anonymous
// memory: the encoder's buffers go back to the system when decoding starts, only the
// cross-attention caches stay, and quantised models keep those in 8 bits.

#include "whisper/Session.h"
#include "whisper/DecodeOptions.h"
#include "whisper/Model.h"
#include "whisper/ModelLoader.h"
#include "whisper/writer/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace whisper;
namespace fs = std::filesystem;

namespace {

// RssAnon of this process in bytes.
double residentAnonymous()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stod(line.substr(8)) * 1024.0;
    }
    ADD_FAILURE() << "no RssAnon in /proc/self/status";
    return 0.0;
}

TEST(SessionMemory, DecodingKeepsOnlyTheCrossCachesAndQuantisedModelsKeepThemInEightBits)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator and shadow memory dominate the resident memory";
#endif
    // Wide enough that the caches (4 decoder layers x 1500 positions x 256 features, keys and
    // values) stand out against everything else a decoding step allocates; one encoder layer.
    Hparams hp = *presetHparams("test");
    hp.n_audio_state = hp.n_text_state = 256;
    hp.n_audio_head = hp.n_text_head = 4;
    hp.n_audio_layer = 1;
    hp.n_text_layer = 4;
    const double f16Caches = 4.0 * 2.0 * 1500.0 * 256.0 * 2.0;

    const fs::path dir = fs::temp_directory_path() / ("quillo-session-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<float> audio(2 * kSampleRate);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(float(i) * 0.05f);

    for (TensorType type : {TensorType::F16, TensorType::Q8_0}) {
        SCOPED_TRACE(tensorTypeName(type));
        const std::string file = (dir / (std::string(tensorTypeName(type)) + ".bin")).string();
        ModelWriterOptions options;
        options.hparams = hp;
        options.type = type;
        options.seed = 5;
        std::string error;
        ASSERT_TRUE(writeModel(file, options, error)) << error;
        auto model = Model::load(file, error);
        ASSERT_TRUE(model) << error;
        {
            Session session(*model, 2);
            const Mel mel = session.computeMel(audio);
            const double before = residentAnonymous();
            ASSERT_TRUE(session.encode(mel, 0, error)) << error;
            const double encoded = residentAnonymous();
            const int32_t prompt[4] = {50258, 50259, 50359, 50363};
            ASSERT_FALSE(session.decode(prompt, 0).empty());
            const double decoding = residentAnonymous();

            EXPECT_GT(encoded - decoding, 0.5 * f16Caches) << "the encoder's buffers were not given back";
            EXPECT_TRUE(session.encoderOutput().empty());
            if (type == TensorType::F16) {
                EXPECT_GT(decoding - before, f16Caches) << "f16 models keep f16 caches";
            } else {
                EXPECT_LT(decoding - before, 0.8 * f16Caches) << "q8_0 caches take about half the f16 size";
            }

            // The next window is encoded into the same buffers, which come back as it needs them.
            ASSERT_TRUE(session.encode(mel, 3000, error)) << error;
            EXPECT_EQ(session.encoderOutput().size(), size_t(1500 * 256));
            EXPECT_FALSE(session.decode(prompt, 0).empty());
        }
        model.reset();
        fs::remove(file);
    }
    fs::remove_all(dir);
}

} // namespace

namespace {

// A cancel set while a window is encoded stops the encoder at its next layer (a large model's
// window takes seconds), with the cancelled error and no output; a cleared flag encodes as before.
TEST(SessionCancel, TheEncoderStopsAtItsNextLayer)
{
    const fs::path dir = fs::temp_directory_path() / ("quillo-session-cancel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ModelWriterOptions options;
    options.hparams = *presetHparams("test");
    options.seed = 5;
    std::string error;
    const std::string file = (dir / "model.bin").string();
    ASSERT_TRUE(writeModel(file, options, error)) << error;
    auto model = Model::load(file, error);
    ASSERT_TRUE(model) << error;
    Session session(*model, 2);
    const Mel mel = session.computeMel(std::vector<float>(kSampleRate, 0.1f));
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(session.encode(mel, 0, error, &cancel));
    EXPECT_EQ(error, kCancelledError);
    EXPECT_TRUE(session.encoderOutput().empty());
    cancel = false;
    EXPECT_TRUE(session.encode(mel, 0, error, &cancel)) << error;
    EXPECT_FALSE(session.encoderOutput().empty());
    fs::remove_all(dir);
}

} // namespace
