/*
 * Turns audio from a file, standard input or a pipe into 16 kHz mono floats. readAudioFile checks
 * the path's type before and after opening it and passes regular files on; readAudioStream reads a
 * regular file directly and wraps a FIFO or socket in StallGuard, whose relay thread copies the
 * source into a private pipe and ends that copy after a silent period. readOpened hands the
 * descriptor to libsndfile without giving up ownership, and decode reads blocks, averages the
 * channels, replaces non-finite values, resamples with soxr and enforces the length limit.
 * toMono16k performs the same conversion in one shot for samples already in memory.
 */
#include "whisper/AudioInput.h"

#include "core/UniqueFd.h"
#include "whisper/FileKind.h"
#include "whisper/Session.h"

#include <sndfile.h>
#include <soxr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace whisper {

namespace {

struct SndfileCloser
{
    // Lets unique_ptr close the libsndfile handle on every return path of readOpened.
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile quietly shortens a file whose data chunk runs past its end; its log keeps what the
// header claimed ("data : 111736 (should be 59956)"), from which the declared length follows.
long long declaredFrames(SNDFILE* file, sf_count_t frames)
{
    // Up to 16 KiB of log is fetched; the text is then cut at the first NUL, so only what
    // libsndfile actually wrote is scanned line by line.
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.resize(std::strlen(log.c_str()));
    size_t line = 0;
    while (line < log.size()) {
        const size_t end = std::min(log.find('\n', line), log.size());
        const std::string text = log.substr(line, end - line);
        long long claimed = 0, actual = 0;
        // Only a data line whose claimed size exceeds the actual one scales the frame count. For
        // example, 14989 frames with claimed 111736 and actual 59956 gives 14989 × 111736 / 59956
        // + 0.5 = 27934.5, which truncates to 27934 declared frames.
        if (text.rfind("data", 0) == 0 &&
            std::sscanf(text.c_str(), "data : %lld (should be %lld)", &claimed, &actual) == 2 && actual > 0 &&
            claimed > actual)
            return (long long)(double(frames) * double(claimed) / double(actual) + 0.5);
        line = end + 1;
    }
    // With no such line, or an empty log, the frame count libsndfile reported is returned.
    return frames;
}

// Every sample of a rate this low becomes thousands at 16 kHz: no recording has one, and a header
// that claims one is damaged or hostile.
std::string belowMinimumRate(int sampleRate)
{
    return "not audio: a sample rate of " + std::to_string(sampleRate) + " Hz (audio has at least " +
           std::to_string(kMinimumSampleRate) + " Hz)";
}

} // namespace

bool toMono16k(std::span<const float> interleaved, int channels, int sampleRate, std::vector<float>& out,
               std::string& error)
{
    out.clear();
    // Checked before anything is divided by the channel count or the rate.
    if (channels <= 0 || sampleRate <= 0) {
        error = "invalid audio format (" + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz)";
        return false;
    }
    if (sampleRate < kMinimumSampleRate) {
        error = belowMinimumRate(sampleRate);
        return false;
    }
    // A trailing partial frame, with fewer values than there are channels, is dropped.
    const size_t frames = interleaved.size() / size_t(channels);
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * size_t(channels) + size_t(c)];
        mono[i] = sum / float(channels);
    }
    // When the input is already at 16 kHz, or is empty, the mono mix is the result; soxr is never
    // called for zero frames.
    if (sampleRate == kSampleRate || frames == 0) {
        out = std::move(mono);
        return true;
    }
    const double ratio = double(kSampleRate) / double(sampleRate);
    // Leaves room for the expected output plus a margin. For example, 480 stereo frames at 48 kHz
    // give a ratio of 1/3 and a buffer of 160 + 16 = 176; done reports how many samples soxr
    // wrote, and the vector is cut to that count.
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

namespace {

std::string describeLimit(double seconds)
{
    char text[64];
    // Whole hours are written as hours and anything else as seconds: 7200 gives "2 hours", 3600
    // gives "1 hour" and 90 gives "90 s".
    if (seconds >= 3600.0 && std::fmod(seconds, 3600.0) == 0.0)
        std::snprintf(text, sizeof text, "%g hour%s", seconds / 3600.0, seconds == 3600.0 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Copies a pipe into a private pipe that libsndfile reads, and ends that copy with end-of-file when
// the source stays silent for too long, so that no read of libsndfile can block forever.
class StallGuard
{
public:
    StallGuard(int source, double stallSeconds)
        : m_source(source), m_stallMs(std::max(1.0, stallSeconds * 1000.0))
    {
        int ends[2];
        // If the pipe cannot be made, no relay thread starts; readAudioStream treats a negative
        // fd() as this failure.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_readEnd = UniqueFd(ends[0]);
        m_writeEnd = UniqueFd(ends[1]);
        m_thread = std::thread([this] { relay(); });
    }
    ~StallGuard()
    {
        // The stop flag is set before the read end closes, so a relay waiting in poll sees it
        // within one 100 ms slice.
        m_stop = true;
        m_readEnd.reset(); // a relay blocked on writing gets EPIPE
        if (m_thread.joinable())
            m_thread.join();
    }
    StallGuard(const StallGuard&) = delete;
    StallGuard& operator=(const StallGuard&) = delete;

    int fd() const { return m_readEnd.get(); }
    bool stalled() const { return m_stalled; }

private:
    void relay()
    {
        // EPIPE instead of a signal that would end the process once the reader has gone.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        constexpr int kSliceMs = 100;
        std::vector<char> buffer(size_t(1) << 16);
        double idleMs = 0.0;
        while (!m_stop) {
            pollfd p{m_source, POLLIN, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            // Idle time accumulates only over whole silent slices and is reset by any data, so the
            // limit measures continuous silence rather than total time.
            if (ready == 0) {
                idleMs += kSliceMs;
                if (idleMs >= m_stallMs) {
                    m_stalled = true;
                    break;
                }
                continue;
            }
            const ssize_t got = ::read(m_source, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // The end of the source and a read error both end the copy with end-of-file for the
            // reader; only a stall sets m_stalled.
            if (got <= 0)
                break;
            idleMs = 0.0;
            for (ssize_t done = 0; done < got && !m_stop;) {
                const ssize_t put = ::write(m_writeEnd.get(), buffer.data() + done, size_t(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                // A failed write, such as EPIPE once the read end is closed, stops the relay.
                if (put <= 0) {
                    m_stop = true;
                    break;
                }
                done += put;
            }
        }
        m_writeEnd.reset(); // end-of-file for the reader
    }

    // Not owned: the caller's descriptor stays open after the guard is gone.
    int m_source;
    double m_stallMs;
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::thread m_thread;
};

struct SoxrDeleter
{
    void operator()(soxr* s) const { soxr_delete(s); }
};

// Decodes an opened libsndfile handle block by block into 16 kHz mono.
bool decode(SNDFILE* file, const SF_INFO& sfinfo, const std::string& name, bool isStream,
            const AudioReadLimits& limits, const StallGuard* guard, std::vector<float>& samples,
            std::string& error, AudioReadInfo* info)
{
    // Rejects channel counts above 64 and rates above 768000 Hz before either one sizes a buffer
    // or a resampler.
    if (sfinfo.channels <= 0 || sfinfo.channels > 64 || sfinfo.samplerate <= 0 ||
        sfinfo.samplerate > 768000) {
        error = name + ": unsupported audio format (" + std::to_string(sfinfo.channels) + " channels at " +
                std::to_string(sfinfo.samplerate) + " Hz)";
        return false;
    }
    if (sfinfo.samplerate < kMinimumSampleRate) {
        error = name + ": " + belowMinimumRate(sfinfo.samplerate);
        return false;
    }
    const double maxSeconds = std::max(0.0, limits.maxSeconds);
    // The limit expressed in source frames: 30 s at 44100 Hz allows 1323000 frames, and a zero or
    // negative maxSeconds allows none, so the first block already fails.
    const long long maxFrames = (long long)(maxSeconds * sfinfo.samplerate);
    const std::string tooLong = name + ": audio longer than the limit of " + describeLimit(maxSeconds);
    // A stream's header may state any length (often a placeholder); only a file's is believed.
    if (!isStream && sfinfo.frames > maxFrames) {
        error = tooLong;
        return false;
    }

    soxr_error_t soxrError = nullptr;
    std::unique_ptr<soxr, SoxrDeleter> resampler;
    const double ratio = double(kSampleRate) / double(sfinfo.samplerate);
    if (sfinfo.samplerate != kSampleRate) {
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(double(sfinfo.samplerate), double(kSampleRate), 1, &soxrError, nullptr,
                                    &quality, nullptr));
        if (!resampler) {
            error = name + ": resampling failed: " + (soxrError ? soxrError : "unknown error");
            return false;
        }
    }
    // Only a file's frame count is trusted enough to reserve the output in advance.
    if (!isStream)
        samples.reserve(size_t(double(std::max<sf_count_t>(0, sfinfo.frames)) * ratio) + 64);

    constexpr sf_count_t kBlockFrames = 16384;
    const int channels = sfinfo.channels;
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    std::vector<float> mono(static_cast<size_t>(kBlockFrames));
    // Sized by the output: soxr takes as much of a block as fits and the rest in the next round.
    std::vector<float> resampled(static_cast<size_t>(kBlockFrames));

    // Feeds count samples to soxr in as many rounds as the output buffer needs; with a null input
    // it flushes what soxr still holds until a round produces nothing. At 8 kHz, for example, a
    // 16384-frame block yields about 32768 outputs, so soxr takes roughly half the block in each
    // round.
    auto resample = [&](const float* in, size_t count) -> bool {
        size_t consumed = 0;
        do {
            size_t used = 0, made = 0;
            soxrError = soxr_process(resampler.get(), in ? in + consumed : nullptr, count - consumed, &used,
                                     resampled.data(), resampled.size(), &made);
            if (soxrError)
                return false;
            consumed += used;
            samples.insert(samples.end(), resampled.begin(), resampled.begin() + ptrdiff_t(made));
            if (!in && made == 0)
                break; // flushed
        } while (!in || consumed < count);
        return true;
    };

    long long framesRead = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), kBlockFrames);
        if (got <= 0)
            break;
        framesRead += got;
        // Checked after every block, so an endless or oversized stream stops as soon as it passes
        // the limit, and the partial output's memory is released rather than only emptied.
        if (framesRead > maxFrames) {
            samples.clear();
            samples.shrink_to_fit();
            error = tooLong;
            return false;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block[size_t(i) * size_t(channels) + size_t(c)];
            // NaN or infinite samples from a damaged float file would poison the whole spectrogram.
            const float v = sum / float(channels);
            mono[size_t(i)] = std::isfinite(v) ? v : 0.0f;
        }
        if (!resampler) {
            samples.insert(samples.end(), mono.begin(), mono.begin() + ptrdiff_t(got));
        } else if (!resample(mono.data(), size_t(got))) {
            error = name + ": resampling failed: " + soxrError;
            samples.clear();
            return false;
        }
    }
    // Checked before the libsndfile error, because a stall ends the copy with end-of-file, which
    // would otherwise look like a short but valid stream.
    if (guard && guard->stalled()) {
        samples.clear();
        error = name + ": no audio arrived for " + describeLimit(limits.stallSeconds) + "; giving up";
        return false;
    }
    // A read error after at least one frame keeps what was decoded; a failure is reported only
    // when no audio was read at all.
    if (sf_error(file) != SF_ERR_NO_ERROR && framesRead == 0) {
        error = name + ": cannot read audio: " + sf_strerror(file);
        samples.clear();
        return false;
    }
    // The flush runs only if something was fed to soxr, and it drains the output soxr still holds
    // back.
    if (resampler && framesRead > 0 && !resample(nullptr, 0)) {
        error = name + ": resampling failed: " + soxrError;
        samples.clear();
        return false;
    }
    if (info) {
        info->sourceRate = sfinfo.samplerate;
        info->sourceChannels = channels;
        // A stream's header length is not trusted, so its declared count is the number of frames
        // actually read.
        info->framesDeclared = isStream ? framesRead : declaredFrames(file, sfinfo.frames);
        info->framesRead = framesRead;
    }
    return true;
}

bool readOpened(int fd, bool isStream, const std::string& name, const AudioReadLimits& limits,
                const StallGuard* guard, std::vector<float>& samples, std::string& error, AudioReadInfo* info)
{
    SF_INFO sfinfo{};
    // SF_FALSE leaves the descriptor open; its owner remains the caller, the StallGuard or the
    // UniqueFd in readAudioFile.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &sfinfo, SF_FALSE));
    if (!file) {
        // A stall gives libsndfile an early end-of-file while it reads the header, so the stall is
        // reported instead of the header error.
        if (guard && guard->stalled())
            error = name + ": no audio arrived for " + describeLimit(limits.stallSeconds) + "; giving up";
        else
            error = name + ": cannot read audio: " + sf_strerror(nullptr);
        return false;
    }
    return decode(file.get(), sfinfo, name, isStream, limits, guard, samples, error, info);
}

} // namespace

bool readAudioStream(int fd, const std::string& name, std::vector<float>& samples, std::string& error,
                     AudioReadInfo* info, const AudioReadLimits& limits)
{
    samples.clear();
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        error = name + ": cannot read audio: " + std::strerror(errno);
        return false;
    }
    // Standard input redirected from a file is read directly, with no relay and no stall limit.
    if (S_ISREG(st.st_mode))
        return readOpened(fd, false, name, limits, nullptr, samples, error, info);
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        error = name + ": cannot read audio from " + fileKind(st.st_mode) + "; only a regular file or a pipe";
        return false;
    }
    // Pipes and sockets go through the relay so that a writer which goes quiet cannot hang
    // libsndfile's reads.
    StallGuard guard(fd, limits.stallSeconds);
    if (guard.fd() < 0) {
        error = name + ": cannot read audio: " + std::strerror(errno);
        return false;
    }
    return readOpened(guard.fd(), true, name, limits, &guard, samples, error, info);
}

bool readAudioFile(const std::string& path, std::vector<float>& samples, std::string& error,
                   AudioReadInfo* info, const AudioReadLimits& limits)
{
    samples.clear();
    // The standard input name skips the path checks below.
    if (path == kStandardInputName)
        return readAudioStream(STDIN_FILENO, "standard input", samples, error, info, limits);

    // Looked at before it is opened: opening a named pipe or a device may block or have effects.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": cannot read audio: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": cannot read audio from " + fileKind(st.st_mode) +
                "; only a regular file or \"-\" (standard input)";
        return false;
    }
    // Non-blocking, in case the path was swapped for a pipe since.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = path + ": cannot read audio: " + std::strerror(errno);
        return false;
    }
    // The type is checked again on the opened descriptor, so the object that is read is the one
    // actually opened, not the one stat saw.
    if (!S_ISREG(st.st_mode)) {
        error = path + ": cannot read audio from " + fileKind(st.st_mode) +
                "; only a regular file or \"-\" (standard input)";
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return readOpened(fd.get(), false, path, limits, nullptr, samples, error, info);
}

} // namespace whisper
