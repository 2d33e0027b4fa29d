#include "whisper/AudioInput.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

using namespace whisper;
namespace fs = std::filesystem;

namespace {

class AudioInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("quillo-audio-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `seconds` of a 440 Hz sine of amplitude 0.8 on the first channel (the others silent).
    std::string write(const std::string& name, int format, int rate, int channels, double seconds)
    {
        const std::string path = (m_dir / name).string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_TRUE(f) << sf_strerror(nullptr);
        if (!f)
            return path;
        const auto frames = size_t(seconds * rate);
        std::vector<float> data(frames * size_t(channels), 0.0f);
        for (size_t i = 0; i < frames; ++i)
            data[i * size_t(channels)] = 0.8f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
        sf_writef_float(f, data.data(), sf_count_t(frames));
        sf_close(f);
        return path;
    }

    std::string writeBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string readBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

int zeroCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] < 0.0f) != (s[i] < 0.0f);
    return n;
}

double rms(const std::vector<float>& s, size_t skip)
{
    double sum = 0.0;
    for (size_t i = skip; i + skip < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - 2 * skip));
}

} // namespace

TEST_F(AudioInputTest, AnyRateChannelsAndFormatBecome16kHzMono)
{
    struct Case
    {
        const char* name;
        int format, rate, channels;
        double expectedRms;  // 0.8 / sqrt(2), divided by the channel count
    };
    const std::vector<Case> cases = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.5657},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.2828},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 0.5657},
        {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 4, 0.1414},
        {"e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 0.5657},
        {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 2, 0.2828},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.format, c.rate, c.channels, 1.0);
        std::vector<float> samples;
        std::string error;
        AudioReadInfo info;
        ASSERT_TRUE(readAudioFile(path, samples, error, &info)) << error;
        EXPECT_NEAR(double(samples.size()), 16000.0, 4.0);
        EXPECT_NEAR(zeroCrossings(samples), 880, 4);  // still 440 Hz after resampling
        EXPECT_NEAR(rms(samples, 200), c.expectedRms, 0.01);
        EXPECT_EQ(info.sourceRate, c.rate);
        EXPECT_EQ(info.sourceChannels, c.channels);
        EXPECT_FALSE(info.truncated());
    }
}

TEST_F(AudioInputTest, CutShortWavYieldsWhatItHolds)
{
    const std::string full = write("full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 2.0);
    const std::string bytes = readBytes(full);
    const std::string cut = writeBytes("cut.wav", bytes.substr(0, 44 + 16000 * 2 / 2));  // header + 0.5 s

    std::vector<float> samples;
    std::string error;
    AudioReadInfo info;
    ASSERT_TRUE(readAudioFile(cut, samples, error, &info)) << error;
    EXPECT_EQ(samples.size(), 8000u);
    EXPECT_TRUE(info.truncated());
    EXPECT_EQ(info.framesRead, 8000);
    EXPECT_EQ(info.framesDeclared, 32000);
}

TEST_F(AudioInputTest, UnreadableFilesAreErrorsNamingTheFile)
{
    const std::string wav = readBytes(write("ok.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.1));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing.wav", ""},
        {"garbage.wav", "this is not audio at all, just some text that goes on"},
        {"empty.wav", std::string()},
        {"header-cut.wav", wav.substr(0, 30)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = std::string(name) == "missing.wav" ? (m_dir / name).string() : writeBytes(name, bytes);
        std::vector<float> samples = {1.0f};
        std::string error;
        EXPECT_FALSE(readAudioFile(path, samples, error));
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_TRUE(samples.empty());
    }
    std::vector<float> samples;
    std::string error;
    EXPECT_FALSE(readAudioFile(m_dir.string(), samples, error));
}

TEST_F(AudioInputTest, ValidFileWithoutSamplesIsEmptyNotAnError)
{
    const std::string path = write("silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.0);
    std::vector<float> samples = {1.0f};
    std::string error;
    ASSERT_TRUE(readAudioFile(path, samples, error)) << error;
    EXPECT_TRUE(samples.empty());
}

TEST_F(AudioInputTest, NonFiniteSamplesBecomeSilence)
{
    const std::string path = (m_dir / "nan.wav").string();
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    const float data[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f};
    sf_writef_float(f, data, 4);
    sf_close(f);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(readAudioFile(path, samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<float>{0.5f, 0.0f, 0.0f, -0.5f}));
}

TEST_F(AudioInputTest, RawBuffers)
{
    std::vector<float> out;
    std::string error;
    const std::vector<float> stereo = {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 0.0f};
    ASSERT_TRUE(toMono16k(stereo, 2, 16000, out, error));
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, -0.5f}));

    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    ASSERT_TRUE(toMono16k(tone, 1, 48000, out, error));
    EXPECT_NEAR(double(out.size()), 16000.0, 2.0);
    EXPECT_NEAR(zeroCrossings(out), 2000, 4);

    EXPECT_FALSE(toMono16k(stereo, 0, 16000, out, error));
    EXPECT_FALSE(toMono16k(stereo, 2, 0, out, error));
    EXPECT_FALSE(error.empty());
}
