#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace whisper {

// Level and zero-crossing rate of one 20 ms frame of 16 kHz audio, after a high-pass that takes
// away hum and rumble below about 100 Hz.
struct ActivityFrame
{
    float levelDb = -120.0f;       // mean power in dB relative to full scale
    float zeroCrossingRate = 0.0f; // sign changes per sample, 0 to 1
};

// Where a recording has speech. Speech is told from silence and steady noise (fans, hiss, hum) by
// its changing level: a frame is active when it stands well above the recording's own noise floor
// (a low percentile of all frame levels) and above an absolute floor, and is not hiss-like (a zero-
// crossing rate only broadband noise reaches). A recording needs a minimum of active frames to hold
// speech; a click or a knock is shorter than that.
struct SpeechActivity
{
    static constexpr size_t kFrameSamples = 320;      // 20 ms
    static constexpr float kContrastDb = 12.0f;       // above the noise floor
    static constexpr float kAbsoluteFloorDb = -62.0f; // quieter frames are never speech
    static constexpr float kMaxZeroCrossingRate = 0.45f;
    static constexpr int kMinActiveFrames = 6;     // 120 ms
    static constexpr size_t kMarginSamples = 4800; // 0.3 s kept before and after the speech

    std::vector<ActivityFrame> frames;
    float noiseFloorDb = -120.0f;
    float loudestDb = -120.0f;
    int activeFrames = 0;
    // The stretch to decode, [begin, end) in samples: from the first active frame to the end of the
    // last one, widened by the margin. Empty without speech.
    size_t begin = 0;
    size_t end = 0;

    bool hasSpeech() const { return activeFrames >= kMinActiveFrames; }
};

// Measures 16 kHz mono samples. Samples that are not finite numbers count as silence.
SpeechActivity measureSpeechActivity(std::span<const float> samples);

} // namespace whisper
