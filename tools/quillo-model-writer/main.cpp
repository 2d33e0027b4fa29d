// quillo-model-writer: writes synthetic Whisper models in the ggml file format, for tests and benchmarks.

#include "whisper/writer/ModelWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const char* kUsage =
    "usage: quillo-model-writer [options] OUT.bin\n"
    "  --preset NAME       test (default), tiny, base, small, medium, large-v3 or large-v3-turbo\n"
    "  --english           English-only vocabulary (51864 tokens; not for the large-v3 ones)\n"
    "  --set NAME=VALUE    override one header field, e.g. --set n_text_layer=1\n"
    "  --seed N            seed of the random weights (default 0)\n"
    "  --type TYPE         f16 (default), f32, q8_0, q5_0 or q5_1\n"
    "  --vocab-from FILE   take the stored text tokens from another ggml Whisper file\n"
    "  --script PHRASE     make the decoder emit PHRASE whatever the audio\n"
    "  --language CODE     language token the scripted model predicts (default en)\n"
    "  --script-end SEC    closing timestamp of the scripted phrase (default 2.0)\n";

// Looks the name up in the table by exact, case-sensitive match; an unknown name returns false and
// leaves type unchanged, so the caller's default (f16 per the usage text) stays in place.
bool parseType(std::string_view text, whisper::TensorType& type)
{
    using whisper::TensorType;
    const std::pair<std::string_view, TensorType> types[] = {{"f32", TensorType::F32},
                                                             {"f16", TensorType::F16},
                                                             {"q8_0", TensorType::Q8_0},
                                                             {"q5_0", TensorType::Q5_0},
                                                             {"q5_1", TensorType::Q5_1}};
    for (const auto& [name, value] : types) {
        if (name == text) {
            type = value;
            return true;
        }
    }
    return false;
}

// Parses base 10 with strtoll and accepts only when the whole string was consumed and no range
// error was raised; the empty check is needed because strtoll on "" leaves end on the terminating
// '\0', which would otherwise pass.
bool parseInt(const std::string& text, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// Splits at the first '=', so "n_text_layer=1" gives the name n_text_layer and the value 1; the
// value must lie in 0..2^30 so the int32_t store below cannot overflow, and a missing '=', an
// empty or non-numeric value or a name not in the table all return false.
bool setField(whisper::Hparams& hp, const std::string& assignment)
{
    const size_t eq = assignment.find('=');
    long long value = 0;
    if (eq == std::string::npos || !parseInt(assignment.substr(eq + 1), value) || value < 0 ||
        value > 1 << 30)
        return false;
    const std::string name = assignment.substr(0, eq);
    const std::pair<const char*, int32_t*> fields[] = {{"n_vocab", &hp.n_vocab},
                                                       {"n_audio_ctx", &hp.n_audio_ctx},
                                                       {"n_audio_state", &hp.n_audio_state},
                                                       {"n_audio_head", &hp.n_audio_head},
                                                       {"n_audio_layer", &hp.n_audio_layer},
                                                       {"n_text_ctx", &hp.n_text_ctx},
                                                       {"n_text_state", &hp.n_text_state},
                                                       {"n_text_head", &hp.n_text_head},
                                                       {"n_text_layer", &hp.n_text_layer},
                                                       {"n_mels", &hp.n_mels}};
    for (const auto& [field, target] : fields) {
        if (name == field) {
            *target = int32_t(value);
            return true;
        }
    }
    return false;
}

// Reports to stderr with the tool prefix and returns exit status 2, so main can write return
// fail(...) for every error.
int fail(const std::string& message)
{
    std::fprintf(stderr, "quillo-model-writer: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string preset = "test", out, vocabFrom;
    bool english = false;
    std::vector<std::string> assignments;
    whisper::ModelWriterOptions options;
    std::optional<whisper::ScriptedOutput> script;
    std::string language = "en";
    double scriptEnd = 2.0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument by advancing i, so the loop does not see it again as an
        // option or output path; returns nullptr when nothing follows.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--english") {
            english = true;
            continue;
        }
        // Anything not starting with "--" is the output path, including a lone "-"; a second such
        // argument is an error.
        if (!arg.starts_with("--")) {
            if (!out.empty())
                return fail("more than one output file given\n" + std::string(kUsage));
            out = arg;
            continue;
        }
        // Every other "--" option takes a value, and it is consumed before the name is checked, so
        // an unknown option as the last argument is reported as needing a value rather than as
        // unknown.
        const char* v = value();
        if (!v)
            return fail(arg + " needs a value");
        long long number = 0;
        if (arg == "--preset") {
            preset = v;
        } else if (arg == "--set") {
            assignments.emplace_back(v);
        } else if (arg == "--seed") {
            if (!parseInt(v, number) || number < 0)
                return fail(std::string("bad seed: ") + v);
            options.seed = uint64_t(number);
        } else if (arg == "--type") {
            if (!parseType(v, options.type))
                return fail(std::string("unknown type: ") + v);
        } else if (arg == "--vocab-from") {
            vocabFrom = v;
        } else if (arg == "--script") {
            // Only the phrase is stored here; language and closing time are filled in after the
            // loop, so --language and --script-end work in any order relative to --script and are
            // ignored without it.
            script = whisper::ScriptedOutput{v};
        } else if (arg == "--language") {
            language = v;
        } else if (arg == "--script-end") {
            char* end = nullptr;
            scriptEnd = std::strtod(v, &end);
            if (*end != '\0')
                return fail(std::string("bad --script-end: ") + v);
        } else {
            return fail("unknown option " + arg + "\n" + kUsage);
        }
    }
    if (out.empty())
        return fail(std::string("no output file given\n") + kUsage);

    // The preset is resolved after parsing so --english counts wherever it appears; an empty
    // result means no such preset for that vocabulary choice.
    const auto hp = whisper::presetHparams(preset, english);
    if (!hp)
        return fail("unknown preset " + preset + (english ? " (English-only)" : ""));
    options.hparams = *hp;
    // Overrides apply after the preset and in command-line order, so a later --set of the same
    // field wins.
    for (const std::string& assignment : assignments)
        if (!setField(options.hparams, assignment))
            return fail("bad --set " + assignment);
    if (script) {
        script->language = language;
        script->endSeconds = scriptEnd;
        options.script = script;
    }
    std::string error;
    if (!vocabFrom.empty()) {
        // An empty vocabulary is taken as failure, with readVocabulary expected to have filled
        // error.
        options.vocabulary = whisper::readVocabulary(vocabFrom, error);
        if (options.vocabulary.empty())
            return fail(error);
    }

    whisper::WrittenModel written;
    if (!whisper::writeModel(out, options, error, &written))
        return fail(error);
    // The scripted token ids go to stdout on one line, e.g. "scripted tokens: 50258 50259", so a
    // test can read them back.
    if (script) {
        std::printf("scripted tokens:");
        for (int32_t id : written.scriptTokens)
            std::printf(" %d", id);
        std::printf("\n");
    }
    return 0;
}
