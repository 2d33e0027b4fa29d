/*
 * Splits the samples into 320-sample frames, high-passes them and records each frame's dB level
 * and zero-crossing rate. It then takes a low percentile of those levels as the noise floor,
 * counts frames above the threshold and below the crossing limit as active, and widens the
 * first-to-last active span by the margin.
 */
#include "whisper/SpeechActivity.h"

#include <algorithm>
#include <cmath>

namespace whisper {

SpeechActivity measureSpeechActivity(std::span<const float> samples)
{
    constexpr size_t kFrame = SpeechActivity::kFrameSamples;
    SpeechActivity activity;
    // Trailing samples short of a whole frame are not measured, so 1000 samples give 3 frames.
    const size_t frameCount = samples.size() / kFrame;
    if (frameCount == 0)
        return activity;

    // One-pole high-pass at about 100 Hz (16 kHz): removes offset, hum and the rumble that dominates
    // brown noise without touching the voice.
    constexpr float kPole = 0.9615f;
    // The filter state carries across frame boundaries rather than restarting in each frame.
    float previousIn = 0.0f, previousOut = 0.0f;
    activity.frames.resize(frameCount);
    for (size_t f = 0; f < frameCount; ++f) {
        double power = 0.0;
        int crossings = 0;
        bool previousNegative = false;
        for (size_t i = 0; i < kFrame; ++i) {
            const float raw = samples[f * kFrame + i];
            const float in = std::isfinite(raw) ? raw : 0.0f;
            const float out = kPole * (previousOut + in - previousIn);
            previousIn = in;
            previousOut = out;
            power += double(out) * double(out);
            const bool negative = out < 0.0f;
            // Only sign changes within the frame are counted, which gives kFrame - 1 pairs and
            // matches the divisor below.
            if (i > 0 && negative != previousNegative)
                ++crossings;
            previousNegative = negative;
        }
        ActivityFrame& frame = activity.frames[f];
        // The 1e-12 keeps log10 finite on silent frames and bottoms them out at -120 dB.
        frame.levelDb = float(10.0 * std::log10(power / double(kFrame) + 1e-12));
        frame.zeroCrossingRate = float(crossings) / float(kFrame - 1);
        activity.loudestDb = std::max(activity.loudestDb, frame.levelDb);
    }

    std::vector<float> levels(frameCount);
    std::transform(activity.frames.begin(), activity.frames.end(), levels.begin(),
                   [](const ActivityFrame& f) { return f.levelDb; });
    // With 50 frames this is index 5, the sixth-quietest level; nth_element works on a copy so the
    // frame order is untouched.
    const size_t floorIndex = frameCount / 10;
    std::nth_element(levels.begin(), levels.begin() + ptrdiff_t(floorIndex), levels.end());
    activity.noiseFloorDb = levels[floorIndex];

    // A noise floor of -70 dB gives max(-62, -58) = -58.
    const float threshold =
        std::max(SpeechActivity::kAbsoluteFloorDb, activity.noiseFloorDb + SpeechActivity::kContrastDb);
    size_t first = frameCount, last = 0;
    for (size_t f = 0; f < frameCount; ++f) {
        const ActivityFrame& frame = activity.frames[f];
        if (frame.levelDb > threshold && frame.zeroCrossingRate < SpeechActivity::kMaxZeroCrossingRate) {
            ++activity.activeFrames;
            first = std::min(first, f);
            last = f;
        }
    }
    if (activity.hasSpeech()) {
        // This guards the unsigned subtraction: at first frame 10, 3200 is below 4800, so begin is
        // 0.
        activity.begin = first * kFrame > SpeechActivity::kMarginSamples
                             ? first * kFrame - SpeechActivity::kMarginSamples
                             : 0;
        // This may reach past the last whole frame into the unmeasured tail, but never past the
        // sample count.
        activity.end = std::min(samples.size(), (last + 1) * kFrame + SpeechActivity::kMarginSamples);
    }
    return activity;
}

} // namespace whisper
