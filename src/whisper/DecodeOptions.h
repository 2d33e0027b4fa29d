#pragma once

#include <atomic>
#include <memory>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

enum class DecodingTask
{
    Transcribe,
    Translate, // into English
};

enum class ChunkingStrategy
{
    None, // windows of 30 s one after the other, each starting where the previous one's text ended
    Vad,  // split at pauses first (energy based), then decode the chunks independently
};

// Options of one transcription call. Every field has the engine's default; callers set only what
// they mean to change.
struct DecodeOptions
{
    DecodingTask task = DecodingTask::Transcribe;

    // Whisper language code ("de", "en", ...). Unset (or "auto"): detected from the first window.
    // English-only models always use English.
    std::optional<std::string> language;

    // Unset: detect only when no language is given. true: detect and use the detected language even
    // when one is given. false: never detect; without a language, English is used.
    std::optional<bool> detectLanguage;

    // Temperature of the first attempt; each fallback adds the increment, at most
    // `temperatureFallbackCount` times. 0 is greedy decoding, above 0 top-k sampling.
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;

    // Tokens sampled per 30 s window at most (further limited by the model's text context).
    int sampleLength = 224;

    // Candidates kept when sampling above temperature 0.
    int topK = 5;

    // Seed of the sampler, so that sampled runs are reproducible.
    uint64_t seed = 0;

    // true: the language and task tokens are forced after <|startoftranscript|>.
    // false: only the task is forced; the language is the model's own choice (the most likely
    // language token), whatever `language` says.
    bool usePrefillPrompt = true;

    // Segment texts never contain special tokens. This only decides whether Segment::tokens keeps the
    // timestamp tokens (false) or holds text tokens only (true).
    bool skipSpecialTokens = false;

    // true: <|notimestamps|> mode; each window becomes one segment spanning the window.
    bool withoutTimestamps = false;

    // Latest time (s) the first timestamp of a window may take. Unset: 1.0 s; negative: no limit.
    std::optional<float> maxInitialTimestamp;

    // Stop decoding once this many mel frames (10 ms each) of the audio have been consumed.
    std::optional<int> maxWindowSeek;

    // Start/end pairs (s) of the parts of the audio to decode; an odd last entry runs to the end.
    // Empty: the whole audio.
    std::vector<float> clipTimestamps;

    // A remainder shorter than this (s) at the end of the audio, after at least one window, is not
    // decoded: a sliver of audio mostly yields invented text.
    float windowClipTime = 1.0f;

    // Tokens of text given as the previous context (<|startofprev|> ...) of the first window.
    std::optional<std::vector<int32_t>> promptTokens;
    // Tokens forced at the start of every window's text.
    std::optional<std::vector<int32_t>> prefixTokens;

    // Words the speaker is likely to use (a personal dictionary). When `promptTokens` is unset they
    // become the context of the first window, as " word, word, ...", keeping the words that fit whole
    // into Whisper's prompt limit (n_text_ctx / 2 - 1 tokens).
    std::vector<std::string> promptWords;

    // Feed the text of the previous windows as context (<|startofprev|>) of the next one.
    bool conditionOnPreviousText = true;

    // Forbid a space or end-of-text as the first sampled token.
    bool suppressBlank = true;

    // Unset: the non-speech symbols (♪, brackets, ...). A list: those ids; -1 in it stands for the
    // non-speech symbols. Special tokens other than end-of-text and timestamps are always suppressed.
    std::optional<std::vector<int32_t>> suppressTokens;

    // Fallback to the next temperature when the window's text compresses better than this (repetition),
    // its average log-probability is below `logProbThreshold`, or its first sampled token's
    // log-probability is below `firstTokenLogProbThreshold`. Unset: that check is off.
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;

    // A window whose <|nospeech|> probability is above this, and whose average log-probability is not
    // above `logProbThreshold`, is silence: it yields no segment.
    std::optional<float> noSpeechThreshold = 0.6f;

    // With ChunkingStrategy::Vad, up to this many chunks are decoded at the same time (each with its
    // own session sharing the threads). Without chunking, windows depend on each other and run in order.
    int concurrentWorkerCount = 4;

    std::optional<ChunkingStrategy> chunkingStrategy;

    // Measure the speech activity first (see SpeechActivity): audio without any yields no segments
    // and is not decoded at all, which is where Whisper would invent text for silence or noise.
    // Silence before and after the speech is cut off, keeping a margin, unless `clipTimestamps` or
    // `maxWindowSeek` refer to places in the audio. Timestamps always count from the audio's start.
    bool skipSilence = true;

    // The text the decoding likely yields, as tokens: say an earlier transcription of the start of
    // the same audio (draftTokensOf()). Greedy decoding checks several of its tokens in one decoder
    // pass and keeps those that the model chooses itself: the result is the same token for token as
    // without it, and takes fewer passes one after the other where the draft is right. Sampling
    // (temperatures above 0, fallbacks) does not use it.
    std::vector<int32_t> draftTokens;

    // Set from another thread to stop the run early: checked before each window and after each
    // decoded token, the transcription then fails with `kCancelledError`. Null: never stopped.
    std::shared_ptr<const std::atomic<bool>> cancel;

    // For benchmarks: when > 0, every window decodes exactly this many tokens (end-of-text is
    // suppressed until then). 0: normal decoding.
    int fixedTokenCount = 0;
};

// The error of a run stopped through `DecodeOptions::cancel`.
inline constexpr const char* kCancelledError = "cancelled";

inline bool isCancelled(const DecodeOptions& options)
{
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

} // namespace whisper
