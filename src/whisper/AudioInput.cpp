#include "whisper/AudioInput.h"

#include "whisper/Session.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace whisper {

namespace {

// Longer audio would take gigabytes of samples; nobody dictates for that long.
constexpr double kMaxSeconds = 4.0 * 3600.0;

struct SndfileCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile quietly shortens a file whose data chunk runs past its end; its log keeps what the
// header claimed ("data : 111736 (should be 59956)"), from which the declared length follows.
long long declaredFrames(SNDFILE* file, sf_count_t frames)
{
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.resize(std::strlen(log.c_str()));
    size_t line = 0;
    while (line < log.size()) {
        const size_t end = std::min(log.find('\n', line), log.size());
        const std::string text = log.substr(line, end - line);
        long long claimed = 0, actual = 0;
        if (text.rfind("data", 0) == 0 &&
            std::sscanf(text.c_str(), "data : %lld (should be %lld)", &claimed, &actual) == 2 && actual > 0 &&
            claimed > actual)
            return (long long)(double(frames) * double(claimed) / double(actual) + 0.5);
        line = end + 1;
    }
    return frames;
}

} // namespace

bool toMono16k(std::span<const float> interleaved, int channels, int sampleRate, std::vector<float>& out,
               std::string& error)
{
    out.clear();
    if (channels <= 0 || sampleRate <= 0) {
        error = "invalid audio format (" + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz)";
        return false;
    }
    const size_t frames = interleaved.size() / size_t(channels);
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * size_t(channels) + size_t(c)];
        mono[i] = sum / float(channels);
    }
    if (sampleRate == kSampleRate || frames == 0) {
        out = std::move(mono);
        return true;
    }
    const double ratio = double(kSampleRate) / double(sampleRate);
    out.resize(size_t(std::ceil(double(frames) * ratio)) + 16);
    size_t done = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = soxr_oneshot(double(sampleRate), double(kSampleRate), 1, mono.data(), frames, nullptr,
                                    out.data(), out.size(), &done, nullptr, &quality, nullptr);
    if (err) {
        error = std::string("resampling failed: ") + err;
        out.clear();
        return false;
    }
    out.resize(done);
    return true;
}

bool readAudioFile(const std::string& path, std::vector<float>& samples, std::string& error, AudioReadInfo* info)
{
    samples.clear();
    SF_INFO sfinfo{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &sfinfo));
    if (!file) {
        error = path + ": cannot read audio: " + sf_strerror(nullptr);
        return false;
    }
    if (sfinfo.channels <= 0 || sfinfo.channels > 64 || sfinfo.samplerate <= 0 || sfinfo.samplerate > 768000) {
        error = path + ": unsupported audio format (" + std::to_string(sfinfo.channels) + " channels at " +
                std::to_string(sfinfo.samplerate) + " Hz)";
        return false;
    }
    const long long maxFrames = (long long)(kMaxSeconds * sfinfo.samplerate);
    if (sfinfo.frames > maxFrames) {
        error = path + ": audio longer than " + std::to_string(int(kMaxSeconds / 3600)) + " hours";
        return false;
    }

    // Mixed down block by block, so a long multichannel file never sits in memory whole.
    const int channels = sfinfo.channels;
    std::vector<float> mono;
    mono.reserve(size_t(std::max<sf_count_t>(0, sfinfo.frames)));
    std::vector<float> block(size_t(4096) * size_t(channels));
    long long framesRead = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), 4096);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block[size_t(i) * size_t(channels) + size_t(c)];
            mono.push_back(sum / float(channels));
        }
        framesRead += got;
        if (framesRead > maxFrames)
            break;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR && framesRead == 0) {
        error = path + ": cannot read audio: " + sf_strerror(file.get());
        return false;
    }
    // NaN or infinite samples from a damaged float file would poison the whole spectrogram.
    for (float& v : mono) {
        if (!std::isfinite(v))
            v = 0.0f;
    }
    if (info) {
        info->sourceRate = sfinfo.samplerate;
        info->sourceChannels = channels;
        info->framesDeclared = declaredFrames(file.get(), sfinfo.frames);
        info->framesRead = framesRead;
    }
    std::string resampleError;
    if (!toMono16k(mono, 1, sfinfo.samplerate, samples, resampleError)) {
        error = path + ": " + resampleError;
        return false;
    }
    return true;
}

} // namespace whisper
