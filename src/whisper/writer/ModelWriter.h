#pragma once

#include "whisper/Model.h"
#include "whisper/Tokenizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// Dimensions of the published models ("tiny", "base", "small", "medium", "large-v3",
// "large-v3-turbo": large-v3's encoder with 4 decoder layers) and of a small model for tests
// ("test": 64 wide, 2 heads, 2 + 2 layers, full 30 s context). `english` selects the English-only
// vocabulary (not for the large-v3 ones).
std::optional<Hparams> presetHparams(std::string_view preset, bool english = false);

// The mel filter bank Whisper uses: librosa's Slaney-style filters (htk=False, norm="slaney") for
// a 400-point FFT at 16 kHz, n_mels rows of 201 frequency bins.
MelFilters slaneyMelFilters(int n_mels);

// Reads the stored text tokens of a ggml Whisper model (or of a header-only file): the token list
// that follows the mel filters. Returns an empty list with `error` set on failure.
std::vector<std::string> readVocabulary(const std::string& path, std::string& error);

// A model whose decoder emits `phrase` whatever the audio: after <|startoftranscript|> it predicts
// the language token (multilingual models) or <|0.00|> (English-only ones); after the task token
// <|0.00|>, then the phrase's tokens, then the closing timestamp and <|endoftext|>. After
// <|notimestamps|> the phrase follows directly and ends in <|endoftext|> once timestamps are
// suppressed (the closing timestamp is the favourite, <|endoftext|> the clear second). Only the
// previous token decides the next one (attention outputs are zero), so prompts with previous text,
// with or without a language token, give the same continuation. The phrase is tokenised so that
// no token repeats; a space is put in front as Whisper's own output has one.
struct ScriptedOutput
{
    std::string phrase;
    std::string language = "en";
    double endSeconds = 2.0; // the closing timestamp, rounded to 0.02 s
};

struct ModelWriterOptions
{
    Hparams hparams;                   // ftype is derived from `type`
    TensorType type = TensorType::F16; // of the matrices; vectors stay f32 as in the published files
    uint64_t seed = 0;
    std::vector<std::string> vocabulary; // stored text tokens; empty: a synthetic vocabulary
    std::optional<ScriptedOutput> script;
};

struct WrittenModel
{
    std::vector<int32_t> scriptTokens;   // the phrase's text tokens (scripted models only)
    std::vector<std::string> vocabulary; // the stored text tokens
};

// Writes a model file (via a temporary file renamed into place). Returns false with `error` set if
// the options are inconsistent (dimensions, a phrase that cannot be scripted) or the file cannot
// be written.
bool writeModel(const std::string& path, const ModelWriterOptions& options, std::string& error,
                WrittenModel* written = nullptr);

// The ftype a file written with `type` carries in its header (quantised types with the ggml
// quantisation version 2 in the thousands, as the published quantised files do).
int32_t fileTypeFor(TensorType type);

} // namespace whisper
