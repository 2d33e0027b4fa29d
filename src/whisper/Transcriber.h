#pragma once

#include "whisper/DecodeOptions.h"
#include "whisper/Model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace whisper {

struct Segment
{
    std::string text;  // UTF-8, no special tokens; as the model wrote it (usually with a leading space)
    double t0 = 0.0;   // start, seconds from the start of the audio
    double t1 = 0.0;   // end
    float avg_logprob = 0.0f;     // of the window the segment came from
    float no_speech_prob = 0.0f;  // of that window
    float temperature = 0.0f;     // at which that window was decoded
    float compression_ratio = 0.0f;
    std::vector<int32_t> tokens;  // see DecodeOptions::skipSpecialTokens
};

struct TranscriptionResult
{
    std::vector<Segment> segments;
    std::string text;       // the segments' texts joined, trimmed at both ends
    std::string language;   // code used (given or detected), e.g. "en"
    // Probability of the detected language; unset when the language was given, not detected.
    std::optional<float> languageProbability;
    // Decoder passes after the windows' start sequences, and the tokens of DecodeOptions::draftTokens
    // that saved one (taken in a pass run for the token before them).
    int decoderPasses = 0;
    int draftAccepted = 0;
};

// The tokens of a result's segments one after the other: the draft of a later transcription of the
// same audio's start (see DecodeOptions::draftTokens).
std::vector<int32_t> draftTokensOf(const TranscriptionResult& result);

// Transcribes 16 kHz mono samples with a loaded model. Runs on the calling thread, with `threads`
// workers for the matrix work. Several calls may run at the same time on one Model.
// Returns false with `error` set when the model cannot be used (e.g. an unknown vocabulary size) or
// evaluation fails; an empty audio or pure silence is a success with no segments.
bool transcribe(const Model& model, std::span<const float> samples, const DecodeOptions& options,
                int threads, TranscriptionResult& result, std::string& error);

// A stretch of the samples, [begin, end).
struct AudioChunk
{
    size_t begin = 0;
    size_t end = 0;
};

// The stretches with voice, each at most 30 s, cut in the middle of pauses (the energy of 100 ms
// frames against the recording's loudest frame and a fixed floor). Pure silence yields none.
// Used by ChunkingStrategy::Vad.
std::vector<AudioChunk> voiceChunks(std::span<const float> samples);

// Reads the audio file (WAV or any format libsndfile reads, any rate and channel count) and
// transcribes it. A file that cannot be read is an error naming the file and the reason.
bool transcribeFile(const Model& model, const std::string& path, const DecodeOptions& options,
                    int threads, TranscriptionResult& result, std::string& error);

} // namespace whisper
