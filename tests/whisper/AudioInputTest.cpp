/*
 * Checks the audio reader against real files, pipes and raw buffers. readAudioFile and
 * readAudioStream are expected to give 16 kHz mono floats, and toMono16k does the same for an
 * interleaved buffer. Each test gets its own temporary directory, where libsndfile writes the
 * inputs. The helpers zeroCrossings and rms then check that a 440 Hz sine keeps its pitch and
 * level after resampling and downmixing. Error cases expect the message to name the path or source
 * label, and the output vector to be left empty. Pipe cases feed the reader from a writer thread.
 * The memory case reads in a forked child, so its peak memory is measured on its own.
 */
#include "whisper/AudioInput.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace whisper;
namespace fs = std::filesystem;

namespace {

// Gives every test a fresh directory, removed whole in TearDown, so fixture files never leak from
// one test into the next.
class AudioInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel test processes and successive tests out
        // of each other's directories.
        m_dir = fs::temp_directory_path() / ("quillo-audio-" + std::to_string(::getpid()) + "-" +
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
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function. On
        // failure the path is still returned, so the caller's read fails and reports its own
        // error.
        EXPECT_TRUE(f) << sf_strerror(nullptr);
        if (!f)
            return path;
        // The frame count is truncated toward zero. For example, 1.5 s at 44100 Hz gives 66150
        // frames, and 0.0 s gives no frames, which leaves a valid header with no data.
        const auto frames = size_t(seconds * rate);
        std::vector<float> data(frames * size_t(channels), 0.0f);
        // Frames are interleaved, so frame i of channel 0 sits at i * channels. The other channels
        // stay 0, so averaging to mono divides the amplitude by the channel count, as the expected
        // RMS values assume.
        for (size_t i = 0; i < frames; ++i)
            data[i * size_t(channels)] = 0.8f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
        sf_writef_float(f, data.data(), sf_count_t(frames));
        sf_close(f);
        return path;
    }

    std::string writeBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string readBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file into a string. A file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

// Counts sign changes, with 0 counted as non-negative. A 440 Hz sine crosses twice per period, so
// one second gives about 880.
int zeroCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] < 0.0f) != (s[i] < 0.0f);
    return n;
}

// Leaves out `skip` samples at each end, where resampler start-up and tail effects sit. The caller
// must pass more than 2 * skip samples, or the divisor is zero or wraps around.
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
        // For example, 0.8 / sqrt(2) = 0.5657 for one channel, and 0.5657 / 4 = 0.1414 for the
        // four-channel case.
        double expectedRms; // 0.8 / sqrt(2), divided by the channel count
    };
    // The cases cover rates below, at and above 16 kHz, one to four channels, 16-bit, 24-bit and
    // float PCM, and the FLAC and Vorbis codecs.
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
        // One second of any source rate should come out as 16000 samples, within 4 samples of
        // rounding.
        EXPECT_NEAR(double(samples.size()), 16000.0, 4.0);
        EXPECT_NEAR(zeroCrossings(samples), 880, 4); // still 440 Hz after resampling
        EXPECT_NEAR(rms(samples, 200), c.expectedRms, 0.01);
        EXPECT_EQ(info.sourceRate, c.rate);
        EXPECT_EQ(info.sourceChannels, c.channels);
        // Every frame the header declared was read, so the result is not marked truncated.
        EXPECT_FALSE(info.truncated());
    }
}

TEST_F(AudioInputTest, CutShortWavYieldsWhatItHolds)
{
    const std::string full = write("full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 2.0);
    const std::string bytes = readBytes(full);
    // Keeps a 44-byte PCM header and 16000 * 2 / 2 = 16000 data bytes, which is 8000 16-bit
    // samples or 0.5 s at 16 kHz. The header still declares 2 s, that is 32000 frames.
    const std::string cut = writeBytes("cut.wav", bytes.substr(0, 44 + 16000 * 2 / 2)); // header + 0.5 s

    std::vector<float> samples;
    std::string error;
    AudioReadInfo info;
    ASSERT_TRUE(readAudioFile(cut, samples, error, &info)) << error;
    // A file cut short is read up to where its data ends. This is a success, not an error, and
    // info records the shortfall.
    EXPECT_EQ(samples.size(), 8000u);
    EXPECT_TRUE(info.truncated());
    EXPECT_EQ(info.framesRead, 8000);
    EXPECT_EQ(info.framesDeclared, 32000);
}

TEST_F(AudioInputTest, UnreadableFilesAreErrorsNamingTheFile)
{
    // The bytes of a valid file, used below to build a header cut off after 30 bytes.
    const std::string wav = readBytes(write("ok.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.1));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing.wav", ""},
        {"garbage.wav", "this is not audio at all, just some text that goes on"},
        {"empty.wav", std::string()},
        {"header-cut.wav", wav.substr(0, 30)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // missing.wav is never written, so opening it fails. Every other case is written with its
        // bytes first.
        const std::string path =
            std::string(name) == "missing.wav" ? (m_dir / name).string() : writeBytes(name, bytes);
        // The vector starts non-empty, so the check below shows that a failed read clears the
        // output.
        std::vector<float> samples = {1.0f};
        std::string error;
        EXPECT_FALSE(readAudioFile(path, samples, error));
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_TRUE(samples.empty());
    }
    std::vector<float> samples;
    std::string error;
    // A directory path also fails. Its message is checked in OnlyRegularFilesAreOpenedByPath.
    EXPECT_FALSE(readAudioFile(m_dir.string(), samples, error));
}

TEST_F(AudioInputTest, ValidFileWithoutSamplesIsEmptyNotAnError)
{
    // Zero seconds gives a well-formed file with no frames. The reader must report success with an
    // empty result, which is kept apart from a read failure.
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
    // Mono at 16 kHz needs no resampling, so the values can be compared exactly. NaN and +infinity
    // must come out as 0.0, and the finite samples unchanged.
    const float data[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -0.5f};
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
    // Three stereo frames are averaged per frame: (1 + 0) / 2 = 0.5, (0.5 + 0.5) / 2 = 0.5 and (-1
    // + 0) / 2 = -0.5.
    const std::vector<float> stereo = {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 0.0f};
    ASSERT_TRUE(toMono16k(stereo, 2, 16000, out, error));
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, -0.5f}));

    // One second of 1 kHz at 48 kHz should become 16000 samples with about 2000 zero crossings.
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    ASSERT_TRUE(toMono16k(tone, 1, 48000, out, error));
    EXPECT_NEAR(double(out.size()), 16000.0, 2.0);
    EXPECT_NEAR(zeroCrossings(out), 2000, 4);

    // Zero channels and a zero rate are both refused, and the last refusal must leave a message.
    EXPECT_FALSE(toMono16k(stereo, 0, 16000, out, error));
    EXPECT_FALSE(toMono16k(stereo, 2, 0, out, error));
    EXPECT_FALSE(error.empty());
}

namespace {

// A WAV header as a streaming writer sends it: the lengths are placeholders, the data runs until the
// stream ends.
std::string streamingWavHeader(int rate, int channels)
{
    // Little-endian encoders for the 32-bit and 16-bit header fields.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // Lays out a 44-byte PCM header with format tag 1, byte rate rate * channels * 2 and block
    // align channels * 2. For 48 kHz stereo that is 192000 and 4. Both size fields hold
    // 0xFFFFFFFF, so the length cannot be taken from the header.
    return "RIFF" + le32(0xFFFFFFFFu) + "WAVEfmt " + le32(16) + le16(1) + le16(uint16_t(channels)) +
           le32(uint32_t(rate)) + le32(uint32_t(rate * channels * 2)) + le16(uint16_t(channels * 2)) +
           le16(16) + "data" + le32(0xFFFFFFFFu);
}

// Writes into a pipe from a thread until told to stop or the reader goes away.
class PipeWriter
{
public:
    // SIGPIPE is ignored for the whole process, so a write after the reader closes its end returns
    // an error instead of killing the test binary.
    PipeWriter()
    {
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        m_read = ends[0];
        m_write = ends[1];
    }
    // The order matters. Setting m_stop ends the loops, and closing the read end makes a blocked
    // write fail, so join can return. The write end is closed here only if the thread left early
    // through a failed put, or never ran.
    ~PipeWriter()
    {
        m_stop = true;
        closeReadEnd();
        if (m_thread.joinable())
            m_thread.join();
        if (m_write >= 0)
            ::close(m_write);
    }
    int readEnd() const { return m_read; }
    // Safe to call twice. The test calls it after reading, and the destructor calls it again.
    void closeReadEnd()
    {
        if (m_read >= 0)
            ::close(m_read);
        m_read = -1;
    }

    // `head` once, then `repeat` over and over (when not empty), then the pipe is held open without
    // data until the reader goes away (`holdOpen`) or closed.
    void start(std::string head, std::string repeat, bool holdOpen)
    {
        // head and repeat are moved into the lambda, so the thread owns its data. The thread and
        // the destructor share only the atomic m_stop; m_write is touched by the destructor only
        // after join.
        m_thread = std::thread([this, head = std::move(head), repeat = std::move(repeat), holdOpen] {
            if (!put(head))
                return;
            while (!repeat.empty() && !m_stop) {
                if (!put(repeat))
                    return;
            }
            // Keeps the write end open while sending nothing, which models a stalled source until
            // the destructor sets m_stop.
            while (holdOpen && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(m_write);
            m_write = -1;
        });
    }

private:
    bool put(const std::string& bytes)
    {
        // write may take only part of the buffer, so the loop goes on from `done`. A result of
        // zero or below, such as EPIPE once the reader has gone, stops the writer.
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_write, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    int m_read = -1, m_write = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST_F(AudioInputTest, OnlyRegularFilesAreOpenedByPath)
{
    // No process ever opens this FIFO for writing, so a blocking open for reading would wait
    // forever. The time bound below catches that.
    const std::string fifo = (m_dir / "nobody-writes").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::vector<std::pair<std::string, const char*>> cases = {
        {fifo, "named pipe"},
        {"/dev/zero", "device"},
        {m_dir.string(), "folder"},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> samples;
        std::string error;
        EXPECT_FALSE(readAudioFile(path, samples, error));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // The message must name both the kind of path refused and the path itself.
        EXPECT_NE(error.find(kind), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST_F(AudioInputTest, PipedStreams)
{
    // 1.5 s of 44.1 kHz stereo should come out as 1.5 * 16000 = 24000 mono samples.
    const std::string wav = readBytes(write("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.5));
    const std::string header = streamingWavHeader(48000, 2);
    // 48000 * 4 / 10 = 19200 bytes, which is 4800 frames of 4 bytes, or 0.1 s at 48 kHz.
    const std::string zeros(48000 * 4 / 10, '\0'); // 0.1 s of stereo 16-bit silence

    struct Case
    {
        const char* name;
        std::string head, repeat;
        bool holdOpen;
        size_t expectedSamples; // 0: an error containing `message`
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a whole file", wav, "", false, 24000, nullptr},
        {"a streamed header and 1 s", header + std::string(48000 * 4, '\0'), "", false, 16000, nullptr},
        {"a writer that never writes", "", "", true, 0, "no audio arrived"},
        {"a stream that stalls after its start", header + zeros, "", true, 0, "no audio arrived"},
        {"an endless stream", header, zeros, false, 0, "longer than the limit of 3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeWriter writer;
        writer.start(c.head, c.repeat, c.holdOpen);
        AudioReadLimits limits;
        limits.maxSeconds = 3.0;
        // A stall of 0.5 s ends the two cases that hold the pipe open. The 3 s cap ends the
        // endless stream after about 30 blocks of 0.1 s.
        limits.stallSeconds = 0.5;
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> samples;
        std::string error;
        AudioReadInfo info;
        // "standard input" is only the label used in messages. The error checks below look for it.
        const bool ok = readAudioStream(writer.readEnd(), "standard input", samples, error, &info, limits);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Closing the read end before the writer is destroyed makes an endless writer's next write
        // fail, so its thread can end.
        writer.closeReadEnd();
        if (c.expectedSamples > 0) {
            ASSERT_TRUE(ok) << error;
            EXPECT_NEAR(double(samples.size()), double(c.expectedSamples), 4.0);
            EXPECT_FALSE(info.truncated());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_NE(error.find("standard input"), std::string::npos) << error;
            EXPECT_TRUE(samples.empty());
        }
    }
}

TEST_F(AudioInputTest, LengthLimitOfFilesIsCheckedBeforeReading)
{
    const std::string path = write("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 4.0);
    AudioReadLimits limits;
    limits.maxSeconds = 3.0;
    std::vector<float> samples;
    std::string error;
    // The 4 s file is refused against a 3 s cap by its header length, before any decoding. A cap
    // of exactly 4.0 s then accepts it.
    EXPECT_FALSE(readAudioFile(path, samples, error, nullptr, limits));
    EXPECT_NE(error.find("longer than the limit of 3 s"), std::string::npos) << error;
    limits.maxSeconds = 4.0;
    EXPECT_TRUE(readAudioFile(path, samples, error, nullptr, limits)) << error;
}

// The source is decoded and resampled in blocks: a long file at a high rate needs memory for its
// 16 kHz result, not for its source samples.
TEST_F(AudioInputTest, LongHighRateFileNeedsMemoryOfTheResultOnly)
{
    constexpr int kRate = 768000;
    // The file is written one second at a time, so the writer itself never holds more than one
    // 768000-sample block.
    constexpr int kSeconds = 60; // 46 M source samples: 184 MB as floats; the result is 3.8 MB
    const std::string path = (m_dir / "long.wav").string();
    {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        std::vector<short> block(kRate);
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < kRate; ++i)
                block[size_t(i)] = short(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
            sf_writef_short(f, block.data(), kRate);
        }
        sf_close(f);
    }

    // A pipe carries three figures from the child: success, sample count and the growth in peak
    // memory.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Forking gives the read its own process. ru_maxrss is a high-water mark, so the
    // before-and-after difference covers only this read.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        std::vector<float> samples;
        std::string error;
        const bool ok = readAudioFile(path, samples, error);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long figures[3] = {ok ? 1L : 0L, long(samples.size()), after.ru_maxrss - before.ru_maxrss};
        // _exit skips atexit handlers and the gtest state copied from the parent. A short write
        // gives exit status 1.
        const ssize_t written = ::write(report[1], figures, sizeof figures);
        ::_exit(written == sizeof figures ? 0 : 1);
    }
    ::close(report[1]);
    long figures[3] = {0, 0, 0};
    // If the child dies before writing, fewer bytes arrive, and the size check below fails.
    const ssize_t got = ::read(report[0], figures, sizeof figures);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof figures));
    EXPECT_EQ(figures[0], 1);
    EXPECT_NEAR(double(figures[1]), 16000.0 * kSeconds, 16.0);
    // The limit is 40 MB in kilobytes, far below the 184 MB that the whole source would take as
    // floats.
    EXPECT_LT(figures[2], 40 * 1024) << "peak memory grew by " << figures[2] / 1024 << " MB"; // kB
}

// Below 1 kHz a header states no audio: each of its samples would become 16 or more at 16 kHz (a
// 1 Hz file of a few kilobytes once took gigabytes). 1 kHz itself is still read.
TEST_F(AudioInputTest, RatesBelowOneKilohertzAreRefusedAsNotAudio)
{
    // A 1 Hz file of 7000 s and a 999 Hz file of 2 s are both refused. Each is written under the
    // same name, overwriting the last.
    for (const auto& [rate, seconds] : std::vector<std::pair<int, double>>{{1, 7000.0}, {999, 2.0}}) {
        SCOPED_TRACE(rate);
        const std::string path = write("low.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, seconds);
        std::vector<float> samples;
        std::string error;
        EXPECT_FALSE(readAudioFile(path, samples, error));
        EXPECT_NE(error.find("not audio: a sample rate of " + std::to_string(rate) + " Hz"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(samples.empty());
        // The raw-buffer path refuses the same rates, here tried with one second of constant
        // samples.
        EXPECT_FALSE(toMono16k(std::vector<float>(size_t(rate), 0.1f), 1, rate, samples, error));
    }
    // At exactly 1 kHz the rate is accepted: 2 s become 2 * 16000 = 32000 samples.
    const std::string path = write("low.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1, 2.0);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(readAudioFile(path, samples, error)) << error;
    EXPECT_NEAR(double(samples.size()), 32000.0, 4.0);
}
