// quillo-bench-engine: speed and memory of the speech engine on given models and a spoken clip.
//
// For each model and thread count: the log-mel spectrogram of 30 s of audio, the encoder on one
// 30 s window, the steady per-token time of greedy decoding (30 single-token steps after the
// start sequence), and a whole transcription of the clip with the model already loaded, limited to
// 30 sampled tokens, then the same transcription with the first one's tokens as its draft (what the
// text at a key's release gets from the live text before it); each repeated (after one warm-up
// round), reported as minimum and median. The
// rounds alternate between the models, so that their ratios share the machine's conditions. Peak
// resident memory for the whole clip (load + transcription) is measured in a fresh process per
// model and thread count. Beside each wall-clock figure stands the process's CPU time (all
// threads), which tells what the work costs when other processes compete for the cores. The
// result is one JSON object on standard output.
//
// Just before each round's decoding steps of each model, a streaming read of a buffer much larger
// than the last-level cache, with the same thread count, gives the machine's read bandwidth under
// that moment's conditions. A decoding step reads every decoder weight, the token embedding (for
// the logits) and the cross-attention caches once, so the bytes it streams divided by that
// bandwidth are its floor; each round's step time is reported as a multiple of its floor
// (`token_of_floor`: the smallest and the median of the rounds' multiples).

#include "whisper/AudioInput.h"
#include "whisper/Model.h"
#include "whisper/ModelLoader.h"
#include "whisper/PageBuffer.h"
#include "whisper/Session.h"
#include "whisper/ThreadPool.h"
#include "whisper/Transcriber.h"
#include "whisper/writer/ModelWriter.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace whisper;

namespace {

constexpr int kDecodeTokens = 30;
// The buffer of the bandwidth read: far beyond the last-level cache a core of this machine kind
// sees (the L3 size the system reports can be the whole processor's, not a core's share).
constexpr size_t kBandwidthBytes = size_t(1) << 30;

// Wall-clock time, and the process's CPU time (all threads) beside it: on a busy machine the CPU
// time shows what the work itself costs.
struct Stats
{
    double min = 0.0, median = 0.0;
    double cpuMin = 0.0, cpuMedian = 0.0;
};

std::pair<double, double> minAndMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2])};
}

double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The runs of one figure: wall-clock and CPU milliseconds of each.
struct Samples
{
    std::vector<double> wall, cpu;

    // Times `work` once, divided by `divisor` (per-token figures); `record` false for a warm-up.
    void time(bool record, int divisor, const std::function<void()>& work)
    {
        const double cpuStart = cpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = cpuMilliseconds();
        if (!record)
            return;
        wall.push_back(std::chrono::duration<double, std::milli>(end - start).count() / divisor);
        cpu.push_back((cpuEnd - cpuStart) / divisor);
    }

    Stats stats() const
    {
        Stats s;
        std::tie(s.min, s.median) = minAndMedian(wall);
        std::tie(s.cpuMin, s.cpuMedian) = minAndMedian(cpu);
        return s;
    }
};

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

std::string jsonStats(const Stats& s)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "{\"min\": %.3f, \"median\": %.3f, \"cpu_min\": %.3f, \"cpu_median\": %.3f}", s.min,
                  s.median, s.cpuMin, s.cpuMedian);
    return buffer;
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

std::string typeName(int32_t ftype)
{
    switch (ftype % 1000) {
    case 0:
        return "f32";
    case 1:
        return "f16";
    case 7:
        return "q8_0";
    case 8:
        return "q5_0";
    case 9:
        return "q5_1";
    default:
        return "ftype " + std::to_string(ftype);
    }
}

// Bytes a single-token decoding step reads at position `n_past`: every decoder matrix, bias and
// norm but the cross-attention key and value projections (used once per window, to fill the cross
// caches), the whole token embedding (the logits), one positional row, the cross-attention caches
// (q8_0 blocks for models whose matrices take the integer path and whose heads are whole blocks,
// values padded to whole blocks of positions; f16 otherwise) and the self-attention caches so far.
size_t stepBytes(const Model& model, int n_past)
{
    const Hparams& hp = model.hparams();
    const ModelWeights& w = model.weights();
    auto bytesOf = [](const Tensor* t) -> size_t {
        if (!t)
            return 0;
        if (t->q8)
            return size_t(t->elements() / t->ne[0]) * tensorRowBytes(TensorType::Q8_0, t->ne[0]);
        return t->nbytes;
    };
    auto norm = [&](const LayerNormWeights& ln) { return bytesOf(ln.w) + bytesOf(ln.b); };
    size_t bytes = bytesOf(w.token_embedding) + norm(w.decoder_ln) + size_t(hp.n_text_state) * sizeof(float);
    for (const DecoderLayer& l : w.decoder) {
        for (const AttentionWeights* a : {&l.attn, &l.cross_attn}) {
            bytes += bytesOf(a->query_w) + bytesOf(a->query_b) + bytesOf(a->out_w) + bytesOf(a->out_b);
            if (a == &l.attn)
                bytes += bytesOf(a->key_w) + bytesOf(a->value_w) + bytesOf(a->value_b);
        }
        bytes += norm(l.attn_ln) + norm(l.cross_attn_ln) + norm(l.mlp_ln) + bytesOf(l.mlp0_w) +
                 bytesOf(l.mlp0_b) + bytesOf(l.mlp2_w) + bytesOf(l.mlp2_b);
    }
    const int64_t heads = hp.n_text_head, dHead = hp.n_text_state / std::max(1, hp.n_text_head);
    const Tensor* crossKey = w.decoder.empty() ? nullptr : w.decoder[0].cross_attn.key_w;
    const bool q8Caches = crossKey && (crossKey->type == TensorType::Q8_0 || crossKey->q8) && dHead % 32 == 0;
    const TensorType cacheType = q8Caches ? TensorType::Q8_0 : TensorType::F16;
    const int64_t ctx = hp.n_audio_ctx, paddedCtx = q8Caches ? (ctx + 31) / 32 * 32 : ctx;
    const size_t crossPerLayer = size_t(heads * ctx) * tensorRowBytes(cacheType, dHead) +
                                 size_t(hp.n_text_state) * tensorRowBytes(cacheType, paddedCtx);
    const size_t selfPerLayer = 2 * size_t(n_past + 1) * size_t(hp.n_text_state) * sizeof(float);
    return bytes + w.decoder.size() * (crossPerLayer + selfPerLayer);
}

// A streaming read of a buffer far larger than the last-level cache (page-aligned), cut among the
// pool's members as the engine cuts its products; returns a checksum so that the reads stay.
uint64_t readThrough(ThreadPool& pool, const PageBuffer& buffer)
{
    constexpr int64_t kPiece = 1 << 20;
    const auto* base = static_cast<const uint8_t*>(buffer.data());
    std::atomic<uint64_t> checksum{0};
    // Four independent sums of 16-byte vectors (SSE2 or NEON), so that the loads are what bounds
    // it, and each line asked for 4 KiB ahead, as the engine's kernels do: without that, this
    // machine kind's hardware prefetchers give two threads about 30 GB/s instead of about 50.
    using Lane = uint64_t __attribute__((vector_size(16)));
    pool.forRanges(int64_t(buffer.size()) / kPiece, 1, 4, [&](int, int64_t p0, int64_t p1) {
        Lane sums[4] = {};
        const auto* p = reinterpret_cast<const Lane*>(base + p0 * kPiece);
        const auto* end = reinterpret_cast<const Lane*>(base + p1 * kPiece);
        for (; p < end; p += 4) {
            __builtin_prefetch(reinterpret_cast<const uint8_t*>(p) + 4096);
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
            sums[3] += p[3];
        }
        const Lane all = sums[0] + sums[1] + sums[2] + sums[3];
        checksum += all[0] + all[1];
    });
    return checksum;
}

DecodeOptions clipOptions()
{
    DecodeOptions options;
    options.language = "en";
    options.sampleLength = kDecodeTokens;
    return options;
}

bool loadInputs(const std::string& modelPath, const std::string& audioPath, std::unique_ptr<Model>& model,
                std::vector<float>& clip)
{
    std::string error;
    model = Model::load(modelPath, error);
    if (!model) {
        std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
        return false;
    }
    if (!readAudioFile(audioPath, clip, error)) {
        std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The fresh-process part: load, transcribe the clip once, report the peak resident set in KiB.
int rssChild(const std::string& modelPath, const std::string& audioPath, int threads)
{
    std::unique_ptr<Model> model;
    std::vector<float> clip;
    if (!loadInputs(modelPath, audioPath, model, clip))
        return 1;
    TranscriptionResult result;
    std::string error;
    if (!transcribe(*model, clip, clipOptions(), threads, result, error)) {
        std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

long peakRssKiB(const std::string& self, const std::string& modelPath, const std::string& audioPath,
                int threads)
{
    auto quoted = [](const std::string& s) {
        std::string out = "'";
        for (char c : s)
            out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::string command = quoted(self) + " --rss-child --threads " + std::to_string(threads) +
                                " --audio " + quoted(audioPath) + " " + quoted(modelPath);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long kib = -1;
    if (std::fscanf(pipe, "%ld", &kib) != 1)
        kib = -1;
    return pclose(pipe) == 0 ? kib : -1;
}

struct Options
{
    std::vector<std::string> models;
    std::string audio;
    std::vector<int> threads = {1, 2};
    int repeat = 5;
    std::string commit = "unknown";
    bool rssChild = false;
};

const char* kUsage =
    "usage: quillo-bench-engine --audio CLIP.wav [--threads 1,2] [--repeat 5] [--commit ID] MODEL...\n";

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--audio") {
            o.audio = value();
        } else if (arg == "--threads") {
            o.threads.clear();
            std::stringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                o.threads.push_back(std::max(1, std::atoi(item.c_str())));
        } else if (arg == "--repeat") {
            o.repeat = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--commit") {
            o.commit = value();
        } else if (arg == "--rss-child") {
            o.rssChild = true;
        } else if (arg.rfind("--", 0) == 0) {
            throw std::runtime_error("unknown option " + arg);
        } else {
            o.models.push_back(arg);
        }
    }
    return !o.audio.empty() && !o.models.empty() && !o.threads.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    try {
        if (!parse(argc, argv, o)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillo-bench-engine: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (o.rssChild)
        return rssChild(o.models.front(), o.audio, o.threads.front());

    char selfPath[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string self =
        selfLength > 0 ? std::string(selfPath, size_t(selfLength)) : std::string(argv[0]);

    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    std::printf("{\n  \"commit\": %s,\n  \"cpu\": %s,\n  \"cpus\": %ld,\n  \"openblas_coretype\": %s,\n"
                "  \"repeat\": %d,\n  \"decode_tokens\": %d,\n  \"clip\": %s,\n  \"results\": [",
                jsonString(o.commit).c_str(), jsonString(cpuModel()).c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                coretype ? jsonString(coretype).c_str() : "null", o.repeat, kDecodeTokens,
                jsonString(o.audio).c_str());
    std::fflush(stdout);

    // Every model is loaded first; then each round measures every figure of every model in turn
    // (the first round is a warm-up), so that the ratios between models, f16 against q8_0 say,
    // share the machine's conditions even where these change from minute to minute.
    struct Subject
    {
        std::string path;
        std::unique_ptr<Model> model;
        std::vector<float> clip, thirtySeconds;
        std::vector<int32_t> prompt;
    };
    std::vector<Subject> subjects;
    for (const std::string& path : o.models) {
        Subject subject;
        subject.path = path;
        if (!loadInputs(path, o.audio, subject.model, subject.clip))
            return 1;
        const auto ids = SpecialTokenIds::forVocabularySize(subject.model->hparams().n_vocab);
        if (!ids) {
            std::fprintf(stderr, "quillo-bench-engine: %s has an unknown vocabulary size\n", path.c_str());
            return 1;
        }
        subject.thirtySeconds.resize(static_cast<size_t>(kWindowSamples));
        for (size_t i = 0; i < subject.thirtySeconds.size() && !subject.clip.empty(); ++i)
            subject.thirtySeconds[i] = subject.clip[i % subject.clip.size()];
        subject.prompt = {ids->sot, ids->language("en") < 0 ? ids->sot : ids->language("en"),
                          ids->transcribe};
        subjects.push_back(std::move(subject));
    }

    bool first = true;
    for (int threads : o.threads) {
        struct Figures
        {
            std::unique_ptr<Session> session;
            Mel mel;
            Samples melTime, encoderTime, tokenTime, clipTime, draftTime;
            size_t clipTokens = 0;
            std::vector<int32_t> draft; // the clip's tokens of the first transcription
            int clipPasses = 0, draftPasses = 0;
            double stepBytes = 0.0; // averaged over the timed steps
            // The bandwidth read just before each round's steps, and each round's steps against
            // the floor that read gives.
            Samples readTime;
            std::vector<double> ofFloor;
        };
        std::vector<Figures> figures(subjects.size());
        for (size_t m = 0; m < subjects.size(); ++m)
            figures[m].session = std::make_unique<Session>(*subjects[m].model, threads);
        ThreadPool readers(threads);
        PageBuffer readBuffer(kBandwidthBytes, PageBuffer::SmallPages);
        if (!readBuffer.data()) {
            std::fprintf(stderr, "quillo-bench-engine: no memory for the bandwidth read\n");
            return 1;
        }
        std::memset(readBuffer.data(), 1, readBuffer.size());
        volatile uint64_t readChecksum = 0; // keeps the reads
        for (int round = 0; round <= o.repeat; ++round) {
            const bool record = round > 0;
            for (size_t m = 0; m < subjects.size(); ++m) {
                const Subject& subject = subjects[m];
                Figures& f = figures[m];
                Session& session = *f.session;
                std::string error;
                f.melTime.time(record, 1, [&] { f.mel = session.computeMel(subject.thirtySeconds); });
                bool encoded = true;
                f.encoderTime.time(record, 1, [&] { encoded = session.encode(f.mel, 0, error); });
                if (!encoded) {
                    std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
                    return 1;
                }
                std::span<const float> logits = session.decode(subject.prompt, 0);
                int n_past = int(subject.prompt.size());
                f.stepBytes = 0.0;
                for (int i = 0; i < kDecodeTokens; ++i)
                    f.stepBytes += double(stepBytes(*subject.model, n_past + i)) / kDecodeTokens;
                f.readTime.time(record, 1, [&] { readChecksum = readThrough(readers, readBuffer); });
                f.tokenTime.time(record, kDecodeTokens, [&] {
                    for (int i = 0; i < kDecodeTokens; ++i) {
                        const int32_t next =
                            int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
                        logits = session.decode(std::span<const int32_t>(&next, 1), n_past++);
                    }
                });
                if (record) {
                    const double floorMs = f.stepBytes * f.readTime.wall.back() / double(kBandwidthBytes);
                    f.ofFloor.push_back(f.tokenTime.wall.back() / floorMs);
                }
                bool transcribed = true;
                f.clipTime.time(record, 1, [&] {
                    TranscriptionResult result;
                    transcribed =
                        transcribe(*subject.model, subject.clip, clipOptions(), threads, result, error);
                    f.clipTokens = 0;
                    for (const Segment& s : result.segments)
                        f.clipTokens += s.tokens.size();
                    f.clipPasses = result.decoderPasses;
                    if (f.draft.empty())
                        f.draft = draftTokensOf(result);
                });
                if (!transcribed) {
                    std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
                    return 1;
                }
                // The same transcription with the earlier one's tokens as its draft.
                DecodeOptions withDraft = clipOptions();
                withDraft.draftTokens = f.draft;
                f.draftTime.time(record, 1, [&] {
                    TranscriptionResult result;
                    transcribed = transcribe(*subject.model, subject.clip, withDraft, threads, result, error);
                    f.draftPasses = result.decoderPasses;
                });
                if (!transcribed) {
                    std::fprintf(stderr, "quillo-bench-engine: %s\n", error.c_str());
                    return 1;
                }
            }
        }
        for (size_t m = 0; m < subjects.size(); ++m) {
            const Subject& subject = subjects[m];
            const Figures& f = figures[m];
            const Hparams& hp = subject.model->hparams();
            const long rss = peakRssKiB(self, subject.path, o.audio, threads);
            const Stats token = f.tokenTime.stats();
            // Bandwidth in bytes per millisecond: the best round's and the median round's.
            const Stats read = f.readTime.stats();
            const double bestBandwidth = double(kBandwidthBytes) / read.min;
            const double medianBandwidth = double(kBandwidthBytes) / read.median;
            const auto [fewestFloors, medianFloors] = minAndMedian(f.ofFloor);
            std::printf("%s\n    {\"model\": %s, \"type\": %s, \"n_audio_state\": %d, \"n_text_layer\": %d, "
                        "\"threads\": %d,\n     \"mel_30s_ms\": %s,\n     \"encoder_ms\": %s,\n"
                        "     \"token_ms\": %s,\n     \"clip_ms\": %s, \"clip_tokens\": %zu, "
                        "\"clip_seconds\": %.2f,\n"
                        "     \"clip_draft_ms\": %s, \"clip_passes\": %d, \"clip_draft_passes\": %d,\n"
                        "     \"peak_rss_mb\": %.1f,\n"
                        "     \"read_gb_s\": {\"max\": %.1f, \"median\": %.1f}, \"step_mb\": %.1f, "
                        "\"token_floor_ms\": %.3f, \"token_of_floor\": {\"min\": %.2f, \"median\": %.2f}}",
                        first ? "" : ",", jsonString(subject.path).c_str(),
                        jsonString(typeName(hp.ftype)).c_str(), hp.n_audio_state, hp.n_text_layer, threads,
                        jsonStats(f.melTime.stats()).c_str(), jsonStats(f.encoderTime.stats()).c_str(),
                        jsonStats(token).c_str(), jsonStats(f.clipTime.stats()).c_str(), f.clipTokens,
                        double(subject.clip.size()) / kSampleRate, jsonStats(f.draftTime.stats()).c_str(),
                        f.clipPasses, f.draftPasses, rss < 0 ? -1.0 : double(rss) / 1024.0,
                        bestBandwidth * 1e-6, medianBandwidth * 1e-6, f.stepBytes * 1e-6,
                        f.stepBytes / bestBandwidth, fewestFloors, medianFloors);
            std::fflush(stdout);
            first = false;
        }
    }
    std::printf("\n  ]\n}\n");
    return 0;
}
