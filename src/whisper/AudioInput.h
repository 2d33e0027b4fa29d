#pragma once

#include <span>
#include <string>
#include <vector>

namespace whisper {

struct AudioReadInfo
{
    int sourceRate = 0;
    int sourceChannels = 0;
    long long framesDeclared = 0;  // as the file's header states
    long long framesRead = 0;      // fewer than declared when the file is cut short
    bool truncated() const { return framesRead < framesDeclared; }
};

// Reads WAV or any other format libsndfile reads and returns 16 kHz mono float samples (channels
// averaged, resampled with libsoxr). A file cut short yields what it holds, with `info` telling so.
// Returns false with `error` naming the file and the reason when it cannot be read at all.
bool readAudioFile(const std::string& path, std::vector<float>& samples, std::string& error,
                   AudioReadInfo* info = nullptr);

// Interleaved float samples of any rate and channel count -> 16 kHz mono.
bool toMono16k(std::span<const float> interleaved, int channels, int sampleRate, std::vector<float>& out,
               std::string& error);

} // namespace whisper
