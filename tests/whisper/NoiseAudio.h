#pragma once

#include "whisper/DecodeOptions.h"

#include <cstdint>
#include <random>
#include <vector>

// Steady noise as the audio of decoding tests: `seconds` of 16 kHz samples, the same for a seed.
inline std::vector<float> noise(double seconds, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.1f);
    std::vector<float> s(size_t(seconds * 16000));
    for (float& v : s)
        v = n(rng);
    return s;
}

// Noise stands in for speech where only the decoding matters; the silence guard would (rightly)
// find no speech in it.
inline whisper::DecodeOptions noiseAsSpeech()
{
    whisper::DecodeOptions options;
    options.skipSilence = false;
    return options;
}
