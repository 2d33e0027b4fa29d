// quillo-transcribe: transcribes audio files with a Whisper model in the ggml format.

#include "whisper/AudioInput.h"
#include "whisper/Model.h"
#include "whisper/Transcriber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Process exit statuses, matching those listed in the usage text.
enum ExitCode
{
    kOk = 0,
    kUsage = 2,
    kBadModel = 3,
    kBadAudio = 4,
    kFailed = 5,
};

// Writes to stdout for --help and to stderr when the usage follows an error.
void printUsage(FILE* out)
{
    std::fprintf(
        out, "Usage: quillo-transcribe --model FILE [--language CODE] [--translate] [--threads N]\n"
             "                         [--temperature T] [--no-fallback] [--keep-silence] [--json]\n"
             "                         [--max-length SECONDS] [--input-timeout SECONDS] AUDIO...\n"
             "\n"
             "Transcribes each AUDIO file (WAV or any format libsndfile reads) and prints its text.\n"
             "AUDIO is a regular file, or \"-\" for standard input (a file or a pipe).\n"
             "\n"
             "  --model FILE      Whisper model in the ggml format (ggml-tiny.bin, ...)\n"
             "  --language CODE   spoken language (\"en\", \"de\", ...); detected when omitted or \"auto\"\n"
             "  --translate       translate into English\n"
             "  --threads N       worker threads (default: all cores)\n"
             "  --temperature T   sampling temperature of the first attempt (default 0: greedy)\n"
             "  --no-fallback     decode at that temperature only, never retry hotter\n"
             "  --keep-silence    decode all of the audio; by default audio without speech gives no\n"
             "                    text and silence before and after the speech is skipped\n"
             "  --json            one JSON object per file: language, language_probability, text,\n"
             "                    segments [{start, end, text}]\n"
             "  --max-length S    refuse audio longer than S seconds (default 7200)\n"
             "  --input-timeout S give up on standard input after S seconds without data (default 30)\n"
             "\n"
             "Exit status: 0 success, 2 usage error, 3 model cannot be loaded, 4 an audio file cannot\n"
             "be read, 5 a transcription failed.\n");
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// JSON has no NaN or infinity, so those become null; %.6g keeps six significant digits, e.g.
// 0.987654321 becomes 0.987654.
std::string jsonNumber(double v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Segment times are printed with two decimals, e.g. 12.3456 becomes 12.35.
std::string seconds(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Builds the whole object on one line; an empty language and a missing probability both become
// null, and segments keep the result's order with ", " between them.
std::string toJson(const whisper::TranscriptionResult& r)
{
    std::string out = "{\"language\": " + (r.language.empty() ? std::string("null") : jsonString(r.language));
    out += ", \"language_probability\": " +
           (r.languageProbability ? jsonNumber(*r.languageProbability) : std::string("null"));
    out += ", \"text\": " + jsonString(r.text) + ", \"segments\": [";
    for (size_t i = 0; i < r.segments.size(); ++i) {
        const auto& s = r.segments[i];
        if (i > 0)
            out += ", ";
        out += "{\"start\": " + seconds(s.t0) + ", \"end\": " + seconds(s.t1) +
               ", \"text\": " + jsonString(s.text) + "}";
    }
    return out + "]}";
}

// Used for --threads; end == s rejects empty or non-numeric input, and only 1..1024 is accepted,
// leaving out untouched on failure.
bool parseInt(const char* s, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < 1 || v > 1024)
        return false;
    out = int(v);
    return true;
}

// Accepts only finite values above 0 and at most 1e6; out is written only on success, so a
// rejected value keeps the default limit.
bool parseSeconds(const char* s, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || !std::isfinite(v) || v <= 0.0 || v > 1e6)
        return false;
    out = v;
    return true;
}

// Used for --temperature; accepts 0 to 10 inclusive, where 0 means greedy decoding per the usage
// text.
bool parseFloat(const char* s, float& out)
{
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    if (end == s || *end != '\0' || !std::isfinite(v) || v < 0.0f || v > 10.0f)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string modelPath;
    std::vector<std::string> audio;
    whisper::DecodeOptions options;
    bool json = false;
    bool noFallback = false;
    whisper::AudioReadLimits limits;
    // hardware_concurrency may report 0 when unknown, so at least one thread is used.
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Exits the process with kUsage when the option is last, instead of returning to the loop,
        // so callers never see a null value.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quillo-transcribe: %s needs a value\n", name);
                std::exit(kUsage);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return kOk;
        } else if (arg == "--model") {
            modelPath = value("--model");
        } else if (arg == "--language") {
            options.language = value("--language");
        } else if (arg == "--translate") {
            options.task = whisper::DecodingTask::Translate;
        } else if (arg == "--threads") {
            const char* v = value("--threads");
            if (!parseInt(v, threads)) {
                std::fprintf(stderr,
                             "quillo-transcribe: --threads needs a whole number from 1 to 1024, not \"%s\"\n",
                             v);
                return kUsage;
            }
        } else if (arg == "--temperature") {
            const char* v = value("--temperature");
            if (!parseFloat(v, options.temperature)) {
                std::fprintf(stderr,
                             "quillo-transcribe: --temperature needs a number from 0 to 10, not \"%s\"\n", v);
                return kUsage;
            }
        } else if (arg == "--max-length" || arg == "--input-timeout") {
            const char* v = value(arg.c_str());
            // Binds to whichever limit this option sets, so one parse and one message serve both
            // options.
            double& target = arg == "--max-length" ? limits.maxSeconds : limits.stallSeconds;
            if (!parseSeconds(v, target)) {
                std::fprintf(stderr, "quillo-transcribe: %s needs a number of seconds above 0, not \"%s\"\n",
                             arg.c_str(), v);
                return kUsage;
            }
        } else if (arg == "--keep-silence") {
            options.skipSilence = false;
        } else if (arg == "--no-fallback") {
            noFallback = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                audio.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "quillo-transcribe: unknown option %s\n", arg.c_str());
            printUsage(stderr);
            return kUsage;
        } else {
            audio.push_back(arg);
        }
    }
    if (modelPath.empty() || audio.empty()) {
        std::fprintf(stderr, "quillo-transcribe: %s\n",
                     modelPath.empty() ? "--model FILE is required" : "no audio file given");
        printUsage(stderr);
        return kUsage;
    }
    // Applied after parsing, so --no-fallback takes effect wherever it appears relative to
    // --temperature.
    if (noFallback)
        options.temperatureFallbackCount = 0;

    std::string error;
    // The model is loaded once and shared by every audio file; a load failure stops before any
    // audio is read.
    std::unique_ptr<whisper::Model> model = whisper::Model::load(modelPath, error);
    if (!model) {
        std::fprintf(stderr, "quillo-transcribe: cannot load model %s: %s\n", modelPath.c_str(),
                     error.c_str());
        return kBadModel;
    }

    int status = kOk;
    // Each file is handled on its own and a failure skips only that file; status keeps the first
    // failure code, e.g. unreadable audio then a failed transcription exits with 4.
    for (const std::string& path : audio) {
        std::vector<float> samples;
        whisper::AudioReadInfo info;
        if (!whisper::readAudioFile(path, samples, error, &info, limits)) {
            std::fprintf(stderr, "quillo-transcribe: %s\n", error.c_str());
            status = status == kOk ? kBadAudio : status;
            continue;
        }
        // Durations are frames divided by the source rate, e.g. 48000 frames read at 16000 Hz is
        // reported as 3.00 s.
        if (info.truncated()) {
            std::fprintf(
                stderr,
                "quillo-transcribe: warning: %s is cut short; transcribing the %.2f s it holds of %.2f s\n",
                path.c_str(), double(info.framesRead) / info.sourceRate,
                double(info.framesDeclared) / info.sourceRate);
        }
        whisper::TranscriptionResult result;
        if (!whisper::transcribe(*model, samples, options, threads, result, error)) {
            std::fprintf(stderr, "quillo-transcribe: %s: %s\n", path.c_str(), error.c_str());
            status = status == kOk ? kFailed : status;
            continue;
        }
        // One line per file, flushed right away so a consumer reading a pipe sees each result as
        // soon as that file is done.
        const std::string line = json ? toJson(result) : result.text;
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    return status;
}
