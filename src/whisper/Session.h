#pragma once

#include "whisper/Model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace whisper {

inline constexpr int kSampleRate = 16000;
inline constexpr int kHopLength = 160;
inline constexpr int kWindowSamples = 30 * kSampleRate;           // 480000
inline constexpr int kWindowFrames = kWindowSamples / kHopLength; // 3000

// Log-mel spectrogram: n_mels rows of n_frames values, row-major.
struct Mel
{
    int n_mels = 0;
    int n_frames = 0;
    std::vector<float> data;
};

// Per-run state over a shared Model: work buffers, the encoder output, the decoder's self-attention
// key/value cache and the cross-attention key/value cache. Not thread-safe; one Session per run.
// Internally parallel over `n_threads` workers, which sleep (never spin) while idle.
class Session
{
public:
    Session(const Model& model, int n_threads);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Model& model() const;
    int threads() const;

    // Log-mel spectrogram of 16 kHz mono samples, as Whisper computes it (reflect-padded STFT,
    // Hann window 400, hop 160, log10 clamped to max - 8, scaled (x + 4) / 4). Frames cover the
    // samples plus 30 s of zero padding so that every window can be encoded.
    Mel computeMel(std::span<const float> samples) const;

    // Encodes the 3000 frames of `mel` starting at `frameOffset` (zero beyond its end) and fills the
    // cross-attention cache. A model with n_audio_ctx below 1500 reads 2 * n_audio_ctx frames.
    // Returns false with `error` set if the model cannot be evaluated (e.g. a mel of the wrong
    // number of bins, or a negative offset), and with kCancelledError once `cancel` is set: it is
    // looked at before each layer, so a large model's window stops within a layer's time.
    bool encode(const Mel& mel, int frameOffset, std::string& error,
                const std::atomic<bool>* cancel = nullptr);

    // Encoder output of the last encode(): n_audio_ctx rows of n_audio_state values; empty when
    // that encode() failed or none ran, and once decode() ran after it (decoding gives the
    // encoder's buffers back to the system).
    std::span<const float> encoderOutput() const;

    // Runs the decoder on `tokens` placed at positions n_past .. n_past + size - 1 (the self-
    // attention cache keeps positions below n_past) and returns the logits of the last token
    // (n_vocab values, valid until the next call). Requires a previous successful encode().
    // Returns an empty span, computing nothing, without an encoding, for no tokens, a token id
    // outside [0, n_vocab), or positions beyond n_text_ctx (n_past < 0 or n_past + size > n_text_ctx).
    std::span<const float> decode(std::span<const int32_t> tokens, int n_past);

    // decode(), returning the logits after each of the tokens: tokens.size() rows of n_vocab values
    // (valid until the next call). Row i is, to the bit, what decode() returns when the tokens are
    // fed one pass each, so a guess of several tokens is checked in one pass; the cache keeps the
    // positions of all of them, and a later pass at a lower n_past overwrites the rest. At most
    // kMaxDecodeEach tokens (else an empty span, computing nothing).
    static constexpr int kMaxDecodeEach = 15;
    std::span<const float> decodeEach(std::span<const int32_t> tokens, int n_past);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace whisper
