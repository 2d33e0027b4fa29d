#pragma once

#include "whisper/Model.h"
#include "whisper/Session.h"
#include "whisper/ThreadPool.h"

#include <span>

namespace whisper {

inline constexpr int kFftSize = 400;
inline constexpr int kFftBins = kFftSize / 2 + 1;  // 201

// The log-mel spectrogram of 16 kHz mono samples followed by 30 s of silence: a centred STFT
// (reflect padding of 200 samples), periodic Hann window of 400, hop 160, power spectrum, mel
// filter bank, log10 clamped at 1e-10 and at max - 8, scaled (x + 4) / 4. The DFT runs as a matrix
// product against a precomputed windowed cos/sin basis.
Mel computeLogMel(const MelFilters& filters, std::span<const float> samples, ThreadPool& pool);

} // namespace whisper
