#pragma once

#include "whisper/DecodeOptions.h"
#include "whisper/Tokenizer.h"
#include "whisper/Transcriber.h"

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace whisper {

// One step of the text decoder: feeds `tokens` at positions n_past.. and returns the logits of the
// last one (n_vocab values, valid until the next call). Session is the real one; tests script logits.
class DecoderStep
{
public:
    virtual ~DecoderStep() = default;
    virtual std::span<const float> decode(std::span<const int32_t> tokens, int n_past) = 0;

    // Feeds `tokens` as decode() does and returns the logits after each of them (tokens.size() rows
    // of n_vocab values), row i exactly what decode() gives for tokens[i] when they are fed one by
    // one. At most maxDecodeEach() tokens; 0 there: the step has no such pass.
    virtual std::span<const float> decodeEach(std::span<const int32_t> /*tokens*/, int /*n_past*/)
    {
        return {};
    }
    virtual int maxDecodeEach() const { return 0; }
};

// The encoder and decoder of a long audio: encodeWindow() prepares the 30 s window starting at a mel
// frame, after which decode() runs against it.
class WindowBackend : public DecoderStep
{
public:
    virtual bool encodeWindow(int frameOffset, std::string& error) = 0;
};

inline constexpr double kTimePrecision = 0.02; // seconds per timestamp token
inline constexpr int kFramesPerTimestamp = 2;  // mel frames (10 ms) per timestamp step
inline constexpr int kFramesPerWindow = 3000;

struct LanguageDetection
{
    int32_t token = -1;
    std::string code;
    float probability = 0.0f;
};

// Runs the decoder on <|startoftranscript|> alone and picks the most likely language token
// (softmax over the language tokens only). Multilingual vocabularies only.
LanguageDetection detectLanguage(DecoderStep& step, const Tokenizer& tokenizer);

// Compressed size ratio of the UTF-8 text (zlib, default level): high for repetitive text.
float compressionRatio(std::string_view text);

// Logit rules, each applied in place to the logits of the next token. `sampled` holds the tokens
// sampled so far in this window (after the forced start tokens).
void suppressBlankAtStart(std::span<float> logits, const Tokenizer& tokenizer,
                          std::span<const int32_t> sampled);
void suppressIds(std::span<float> logits, std::span<const int32_t> ids);
// Timestamps come in pairs, never decrease, the first is at most `maxInitialTimestampIndex` steps
// in, and a timestamp is forced when all of them together are likelier than any one text token.
void applyTimestampRules(std::span<float> logits, const Tokenizer& tokenizer,
                         std::span<const int32_t> sampled, int maxInitialTimestampIndex);

// Where a draft of the text (DecodeOptions::draftTokens) stands against the tokens decoded so far:
// the tokens it expects next, and where it goes on once the decoder chose otherwise. Carried from
// window to window.
class DraftCursor
{
public:
    // Keeps the draft's tokens that decoding can yield: text and, unless they are off, timestamps.
    DraftCursor(const Tokenizer& tokenizer, std::span<const int32_t> draft, bool withoutTimestamps);

    // Up to `count` tokens the draft expects next, fewer after guesses that went wrong.
    std::span<const int32_t> expected(size_t count) const;
    // A pass checked `proposed` expected tokens and the decoder chose the first `taken` of them:
    // the next pass gets twice as many as that, or twice as many as before when all were taken,
    // so that a wrong draft costs passes of hardly more than one token.
    void checked(size_t proposed, size_t taken);
    // The decoder chose `decoded.back()` (`decoded`: the window's tokens so far): on when it is the
    // expected token, else on after the place in the draft that matches the latest tokens, the one
    // nearest to where it stood. Where none does, the text has what the draft lacks: the place
    // stays, and the next guess skips the token there (as if the chosen one replaced it).
    void follow(std::span<const int32_t> decoded);

private:
    const Tokenizer* m_tokenizer = nullptr;
    std::vector<int32_t> m_draft;
    size_t m_next = 0;   // where the text meets the draft
    bool m_skip = false; // the next guess starts one token later
    size_t m_budget = kMaxGuess;
    static constexpr size_t kMaxGuess = 64;
};

struct WindowDecode
{
    std::vector<int32_t> tokens; // sampled tokens, without the final <|endoftext|>
    std::string text;
    float sumLogprob = 0.0f;
    float avgLogprob = 0.0f;
    float firstTokenLogprob = 0.0f; // 0 when nothing was sampled
    float noSpeechProb = 0.0f;
    float compressionRatio = 0.0f;
    float temperature = 0.0f;
    bool endedWithEot = false;
    int decoderPasses = 0; // decoder passes after the start sequence's
    int draftAccepted = 0; // tokens that a pass took from the draft, beyond the one it was run for
    // Set when the window could not be decoded: the decoder gave no logits (tokens outside its
    // context or vocabulary) or logits that are not numbers (a model with broken weights).
    std::string failure;
};

// Decodes one window: the start sequence, then sampling under the logit rules until <|endoftext|>
// or the sample length.
class WindowDecoder
{
public:
    // `n_text_ctx` bounds start sequence plus sampled tokens.
    WindowDecoder(const Tokenizer& tokenizer, const DecodeOptions& options, int n_text_ctx);

    // <|startofprev|> + prompt (its last n_text_ctx/2 - 1 tokens, fewer if the context is short)
    // when the prompt is not empty, then <|startoftranscript|>, language, task, <|notimestamps|> when
    // timestamps are off, and the prefix (its last n_text_ctx/2 text tokens).
    std::vector<int32_t> startSequence(std::span<const int32_t> prompt, int32_t languageToken) const;

    // With a `draft` (greedy decoding only, and a step with decodeEach()), each pass feeds the
    // draft's next tokens behind the newest one and keeps those that the model chooses itself: the
    // tokens are the same as without it.
    WindowDecode decode(DecoderStep& step, std::span<const int32_t> prompt, int32_t languageToken,
                        float temperature, std::mt19937_64& rng, DraftCursor* draft = nullptr) const;

    // Tries the temperatures start, start + increment, ... until a result needs no fallback; returns
    // the last attempt when all of them do. The draft serves the greedy attempt.
    WindowDecode decodeWithFallback(DecoderStep& step, std::span<const int32_t> prompt, int32_t languageToken,
                                    std::mt19937_64& rng, DraftCursor* draft = nullptr) const;

    bool needsFallback(const WindowDecode& result) const;
    // The window is silence: high <|nospeech|> probability and a log-probability that does not
    // contradict it.
    bool isSilent(const WindowDecode& result) const;

    std::vector<float> temperatures() const;
    const std::vector<int32_t>& suppressedIds() const { return m_suppress; }

private:
    int32_t sample(std::span<float> logits, float temperature, std::mt19937_64& rng, float& logprob) const;

    const Tokenizer& m_tokenizer;
    DecodeOptions m_options;
    int m_nTextCtx;
    std::vector<int32_t> m_suppress;
    int m_maxInitialTimestampIndex;
};

// The tokens of `words` as a context: " word, word, ..." in their order, leaving out empty words
// and each word that would not fit whole into `maxTokens`.
std::vector<int32_t> promptFromWords(const Tokenizer& tokenizer, const std::vector<std::string>& words,
                                     size_t maxTokens);

struct WindowSegments
{
    std::vector<Segment> segments;
    int seekFrames = 0; // how far the next window starts after this one
};

// Cuts a window's tokens into segments at timestamp pairs. Without a closing timestamp pair the
// window is consumed whole; otherwise the next window starts at the last timestamp. Segments keep
// all their tokens, timestamps included; blank or zero-length ones are left out.
WindowSegments splitSegments(const Tokenizer& tokenizer, const WindowDecode& decoded, int windowStartFrame,
                             int windowFrames);

// Transcribes `contentFrames` mel frames window by window through `backend`: language choice or
// detection on the first window, fallback per window, silence skipped, seeking by the last timestamp.
bool transcribeWindows(WindowBackend& backend, const Tokenizer& tokenizer, int contentFrames, int n_text_ctx,
                       const DecodeOptions& options, TranscriptionResult& result, std::string& error);

} // namespace whisper
