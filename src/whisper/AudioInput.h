#pragma once

#include <span>
#include <string>
#include <vector>

namespace whisper {

struct AudioReadInfo
{
    int sourceRate = 0;
    int sourceChannels = 0;
    long long framesDeclared = 0; // as the file's header states (a stream: as many as it delivered)
    long long framesRead = 0;     // fewer than declared when the file is cut short
    bool truncated() const { return framesRead < framesDeclared; }
};

struct AudioReadLimits
{
    // Input longer than this is an error; a stream finds out while it is read.
    double maxSeconds = 2.0 * 3600.0;
    // A stream that delivers nothing for this long is an error.
    double stallSeconds = 30.0;
};

// Audio below this rate is refused as not audio (each of its samples would become 16 or more).
inline constexpr int kMinimumSampleRate = 1000;

// The name by which readAudioFile() reads standard input.
inline constexpr const char* kStandardInputName = "-";

// Reads WAV or any other format libsndfile reads and returns 16 kHz mono float samples (channels
// averaged, resampled with libsoxr). `path` must be a regular file, or "-" for standard input
// (a regular file or a pipe). The audio is decoded and resampled block by block, so memory grows
// with the 16 kHz result only, whatever the source rate. A file cut short yields what it holds, with
// `info` telling so. Returns false with `error` naming the file and the reason when it cannot be
// read at all: not a regular file, not audio (or a rate below kMinimumSampleRate), longer than the
// limit, or a stream that stalls.
// Samples that are not finite numbers become silence.
bool readAudioFile(const std::string& path, std::vector<float>& samples, std::string& error,
                   AudioReadInfo* info = nullptr, const AudioReadLimits& limits = {});

// As readAudioFile() for an open descriptor (a regular file or a pipe), which stays open. `name`
// stands for the stream in errors.
bool readAudioStream(int fd, const std::string& name, std::vector<float>& samples, std::string& error,
                     AudioReadInfo* info = nullptr, const AudioReadLimits& limits = {});

// Interleaved float samples of any rate and channel count -> 16 kHz mono.
bool toMono16k(std::span<const float> interleaved, int channels, int sampleRate, std::vector<float>& out,
               std::string& error);

} // namespace whisper
