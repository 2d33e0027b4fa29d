/*
 * Turns audio samples into a transcription. Non-finite samples are zeroed, and leading and
 * trailing silence can be cut. With the Vad strategy, the audio is split at pauses into chunks of
 * at most 30 s; the first chunk is decoded alone, the rest by several threads, and their segments
 * are merged with time offsets. SessionBackend adapts a Session borrowed from the model to the
 * window decoder. Every path that returns normally gives the session back.
 */
#include "whisper/Transcriber.h"

#include "whisper/AudioInput.h"
#include "whisper/Decoding.h"
#include "whisper/Session.h"
#include "whisper/SpeechActivity.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace whisper {

namespace {

// Forwards each call to one Session, encoding windows of the spectrogram it was built with and
// passing the cancel flag along.
class SessionBackend : public WindowBackend
{
public:
    SessionBackend(Session& session, const Mel& mel, const std::atomic<bool>* cancel)
        : m_session(session), m_mel(mel), m_cancel(cancel)
    {
    }

    bool encodeWindow(int frameOffset, std::string& error) override
    {
        return m_session.encode(m_mel, frameOffset, error, m_cancel);
    }
    std::span<const float> decode(std::span<const int32_t> tokens, int n_past) override
    {
        return m_session.decode(tokens, n_past);
    }
    std::span<const float> decodeEach(std::span<const int32_t> tokens, int n_past) override
    {
        return m_session.decodeEach(tokens, n_past);
    }
    int maxDecodeEach() const override { return Session::kMaxDecodeEach; }

private:
    Session& m_session;
    const Mel& m_mel;
    const std::atomic<bool>* m_cancel;
};

// Each call borrows its own session, so concurrent calls on one model do not share decoder state.
bool transcribeSamples(const Model& model, const Tokenizer& tokenizer, std::span<const float> samples,
                       const DecodeOptions& options, int threads, TranscriptionResult& result,
                       std::string& error)
{
    // A NaN or infinity from a caller's buffer would poison the whole spectrogram.
    std::vector<float> cleaned;
    if (!std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); })) {
        cleaned.assign(samples.begin(), samples.end());
        for (float& v : cleaned) {
            if (!std::isfinite(v))
                v = 0.0f;
        }
        samples = cleaned;
    }
    // On an exception the session is dropped, not given back.
    std::unique_ptr<Session> session = model.acquireSession(threads);
    const Mel mel = session->computeMel(samples);
    // Counts the frames that hold real audio, so the window decoder knows where the content ends.
    const int contentFrames = int(samples.size() / size_t(kHopLength));
    SessionBackend backend(*session, mel, options.cancel.get());
    const bool ok = transcribeWindows(backend, tokenizer, contentFrames, model.hparams().n_text_ctx, options,
                                      result, error);
    // Given back whether or not decoding succeeded.
    model.giveBackSession(std::move(session));
    return ok;
}

// Drops leading and trailing spaces, tabs and line breaks: "  hi \n" becomes "hi", and all-blank
// input becomes "".
std::string trimmed(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

bool transcribeSpeech(const Model& model, const Tokenizer& tokenizer, std::span<const float> samples,
                      const DecodeOptions& options, int threads, TranscriptionResult& result,
                      std::string& error)
{
    if (options.chunkingStrategy.value_or(ChunkingStrategy::None) != ChunkingStrategy::Vad)
        return transcribeSamples(model, tokenizer, samples, options, threads, result, error);

    // Chunks at pauses are independent of each other, so they can be decoded side by side. The
    // first one alone settles the language for all.
    const std::vector<AudioChunk> chunks = voiceChunks(samples);
    std::vector<TranscriptionResult> parts(chunks.size());
    // With no voiced chunk, the result stays empty; only an explicit language other than "auto" is
    // reported.
    if (chunks.empty()) {
        if (options.language && *options.language != "auto")
            result.language = *options.language;
        return true;
    }
    auto chunkSamples = [&](size_t i) {
        return samples.subspan(chunks[i].begin, chunks[i].end - chunks[i].begin);
    };
    if (!transcribeSamples(model, tokenizer, chunkSamples(0), options, threads, parts[0], error))
        return false;
    // The later chunks reuse the first chunk's language only when the prompt is prefilled;
    // otherwise each one keeps the caller's options.
    DecodeOptions rest = options;
    if (!parts[0].language.empty() && options.usePrefillPrompt) {
        rest.language = parts[0].language;
        rest.detectLanguage = false;
    }
    // The workers never outnumber the chunks after the first. Example: with 5 chunks and a worker
    // count of 8, there are 4 workers, and 8 threads give each 2. A single chunk leaves one worker
    // and an empty loop.
    const size_t workers = std::clamp<size_t>(size_t(std::max(1, options.concurrentWorkerCount)), 1,
                                              std::max<size_t>(1, chunks.size() - 1));
    const int threadsEach = std::max(1, threads / int(workers));
    std::atomic<size_t> next{1};
    std::mutex errorMutex;
    std::string firstError;
    auto work = [&] {
        // The atomic counter hands each index to exactly one thread, so each parts[i] has a single
        // writer.
        for (size_t i = next++; i < chunks.size(); i = next++) {
            std::string chunkError;
            bool ok = false;
            // Exceptions are caught here, because one escaping a std::thread would end the
            // process.
            try {
                ok = transcribeSamples(model, tokenizer, chunkSamples(i), rest, threadsEach, parts[i],
                                       chunkError);
            } catch (const std::exception& e) {
                chunkError = std::string("transcription failed: ") + e.what();
            }
            if (!ok) {
                std::lock_guard lock(errorMutex);
                // Only the first failure to arrive is kept, whichever chunk it came from.
                if (firstError.empty())
                    firstError = chunkError;
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (!firstError.empty()) {
        error = firstError;
        return false;
    }

    result.language = parts[0].language;
    result.languageProbability = parts[0].languageProbability;
    std::string text;
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Shifts chunk-relative times back onto the input's timeline, and joins the text in chunk
        // order.
        const double offset = double(chunks[i].begin) / kSampleRate;
        for (Segment& s : parts[i].segments) {
            s.t0 += offset;
            s.t1 += offset;
            text += s.text;
            result.segments.push_back(std::move(s));
        }
    }
    result.text = trimmed(text);
    return true;
}

} // namespace

// Measures the RMS of each 100 ms frame (the last may be shorter), marks voiced frames, and cuts
// stretches of at most 300 frames. Returns sample ranges; empty input gives no chunks.
std::vector<AudioChunk> voiceChunks(std::span<const float> samples)
{
    constexpr size_t kFrame = kSampleRate / 10; // 100 ms
    constexpr size_t kMaxFrames = 300;          // 30 s, one window
    const size_t frames = (samples.size() + kFrame - 1) / kFrame;
    std::vector<float> rms(frames, 0.0f);
    float loudest = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        const size_t begin = f * kFrame, end = std::min(samples.size(), begin + kFrame);
        double sum = 0.0;
        for (size_t i = begin; i < end; ++i)
            sum += double(samples[i]) * samples[i];
        rms[f] = float(std::sqrt(sum / double(end - begin)));
        loudest = std::max(loudest, rms[f]);
    }
    // Voice: well above the recording's own floor and above a fixed floor, so that a silent
    // recording has no voice at all. A frame next to voice counts too, to keep onsets and endings.
    const float threshold = std::max(0.005f, 0.1f * loudest);
    std::vector<bool> voiced(frames, false);
    // Each loud frame also marks its neighbours. Example: if the loudest frame is 0.2, the
    // threshold is 0.02; if it is 0.03, the floor of 0.005 applies.
    for (size_t f = 0; f < frames; ++f) {
        if (rms[f] > threshold) {
            for (size_t g = f > 0 ? f - 1 : 0; g <= std::min(frames - 1, f + 1); ++g)
                voiced[g] = true;
        }
    }

    std::vector<AudioChunk> chunks;
    size_t start = 0;
    while (start < frames) {
        size_t end = std::min(frames, start + kMaxFrames);
        if (end < frames) {
            // Cut in the middle of the longest pause of this stretch; without a pause, at 30 s.
            size_t bestBegin = 0, bestLength = 0;
            size_t f = start + 1;
            while (f < end) {
                if (voiced[f]) {
                    ++f;
                    continue;
                }
                const size_t runBegin = f;
                while (f < end && !voiced[f])
                    ++f;
                if (f - runBegin > bestLength) {
                    bestBegin = runBegin;
                    bestLength = f - runBegin;
                }
            }
            if (bestLength > 0)
                end = bestBegin + bestLength / 2;
        }
        // A stretch with no voiced frame is dropped, and the chunk's end is clipped to the real
        // sample count.
        if (std::any_of(voiced.begin() + ptrdiff_t(start), voiced.begin() + ptrdiff_t(end),
                        [](bool v) { return v; }))
            chunks.push_back({start * kFrame, std::min(samples.size(), end * kFrame)});
        start = end;
    }
    return chunks;
}

std::vector<int32_t> draftTokensOf(const TranscriptionResult& result)
{
    std::vector<int32_t> tokens;
    for (const Segment& segment : result.segments)
        tokens.insert(tokens.end(), segment.tokens.begin(), segment.tokens.end());
    return tokens;
}

bool transcribe(const Model& model, std::span<const float> samples, const DecodeOptions& options, int threads,
                TranscriptionResult& result, std::string& error)
{
    // Resets the result so that a failure leaves it empty.
    result = TranscriptionResult{};
    threads = std::max(1, threads);
    try {
        std::shared_ptr<const Tokenizer> tokenizer =
            Tokenizer::shared(model.vocab(), model.hparams().n_vocab, error);
        if (!tokenizer) {
            error = "the model's vocabulary cannot be used: " + error;
            return false;
        }
        auto nothingToDecode = [&] {
            if (options.language && *options.language != "auto")
                result.language = *options.language;
            return true;
        };
        double offset = 0.0; // seconds cut off at the start
        if (options.skipSilence) {
            const SpeechActivity activity = measureSpeechActivity(samples);
            if (!activity.hasSpeech())
                return nothingToDecode();
            // Trims only when neither clipTimestamps nor maxWindowSeek is set, so those keep
            // referring to the untrimmed samples.
            if (options.clipTimestamps.empty() && !options.maxWindowSeek) {
                samples = samples.subspan(activity.begin, activity.end - activity.begin);
                offset = double(activity.begin) / kSampleRate;
            }
        }
        const bool ok = transcribeSpeech(model, *tokenizer, samples, options, threads, result, error);
        // Adds the trimmed lead back, so times refer to the caller's samples.
        if (ok && offset > 0.0) {
            for (Segment& s : result.segments) {
                s.t0 += offset;
                s.t1 += offset;
            }
        }
        return ok;
    } catch (const std::bad_alloc&) {
        error = "out of memory while transcribing";
    } catch (const std::exception& e) {
        error = std::string("transcription failed: ") + e.what();
    }
    return false;
}

bool transcribeFile(const Model& model, const std::string& path, const DecodeOptions& options, int threads,
                    TranscriptionResult& result, std::string& error)
{
    // Cleared before reading, so a file that cannot be read leaves an empty result.
    result = TranscriptionResult{};
    std::vector<float> samples;
    if (!readAudioFile(path, samples, error))
        return false;
    return transcribe(model, samples, options, threads, result, error);
}

} // namespace whisper
