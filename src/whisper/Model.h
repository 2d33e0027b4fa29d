#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

struct ModelWeights;

// Tensor element types as the ggml file format numbers them.
enum class TensorType : int32_t
{
    F32 = 0,
    F16 = 1,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

struct Hparams
{
    int32_t n_vocab = 0;
    int32_t n_audio_ctx = 0;
    int32_t n_audio_state = 0;
    int32_t n_audio_head = 0;
    int32_t n_audio_layer = 0;
    int32_t n_text_ctx = 0;
    int32_t n_text_state = 0;
    int32_t n_text_head = 0;
    int32_t n_text_layer = 0;
    int32_t n_mels = 0;
    int32_t ftype = 0; // as stored modulo 1000; the thousands are the quantisation version
};

// A view into the memory-mapped file. ne[0] is the innermost (contiguous) dimension, as in ggml:
// a linear layer's weight has ne = {n_in, n_out}.
struct Tensor
{
    std::string name;
    TensorType type = TensorType::F32;
    int n_dims = 0;
    int64_t ne[4] = {1, 1, 1, 1};
    const uint8_t* data = nullptr;
    size_t nbytes = 0;

    int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    // Bytes of one row of ne[0] elements (quantised rows are whole blocks).
    size_t rowBytes() const { return ne[1] > 0 ? nbytes / size_t(ne[1] * ne[2] * ne[3]) : 0; }
    // Aligned f32 values: set for every f32 norm and bias (a private copy when the file's data is
    // misaligned), and for other f32 tensors only when their data is aligned.
    const float* f32 = nullptr;
    // q5_0 and q5_1 matrices also as q8_0 blocks (same row count, whole blocks), made at load so
    // that their products take the integer path; nullptr for every other tensor.
    const uint8_t* q8 = nullptr;
};

struct MelFilters
{
    int32_t n_mel = 0;
    int32_t n_fft = 0;       // number of frequency bins (n_fft / 2 + 1 = 201)
    std::vector<float> data; // n_mel rows of n_fft weights
};

class Session;

// A loaded model: read-only after load (but for the one idle Session it keeps, under a lock) and
// shared by any number of Sessions on any threads.
class Model
{
public:
    Model();
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Maps and validates the file: header ranges, mel filters, vocabulary, and every tensor's name,
    // type, shape and extent against what the header implies (no tensor missing, unknown or twice). On any
    // problem returns nullptr and sets `error` to a sentence that names what is wrong (and where); never
    // reads outside the file. Only a regular file is opened: a named pipe or a device is refused
    // without waiting for a writer or reading from it.
    static std::unique_ptr<Model> load(const std::string& path, std::string& error);
    // As load() for a descriptor the caller opened (and keeps open), e.g. to copy the same file
    // after checking it.
    static std::unique_ptr<Model> loadOpened(int fd, std::string& error);

    virtual const Hparams& hparams() const = 0;
    virtual const MelFilters& melFilters() const = 0;
    // Token bytes by id, as stored in the file (special tokens past the stored count are empty);
    // views into the model's memory, valid while it lives. Listed anew on each call (the model
    // keeps no list of its own).
    virtual std::vector<std::string_view> vocab() const = 0;
    virtual const Tensor* tensor(std::string_view name) const = 0;
    // The tensors arranged by layer, for the compute code (see ModelLoader.h).
    virtual const ModelWeights& weights() const = 0;

    bool isMultilingual() const { return hparams().n_vocab >= 51865; }

    // A Session on `threads` workers: the one an earlier run gave back, or a new one. A fresh
    // Session spends a good share of a short transcription faulting in its work buffers, so the
    // model keeps the last one given back (only one; others are freed) for the next run.
    std::unique_ptr<Session> acquireSession(int threads) const;
    void giveBackSession(std::unique_ptr<Session> session) const;
    // Frees the kept Session and its buffers.
    void releaseIdleSession() const;

private:
    mutable std::mutex m_idleMutex;
    mutable std::unique_ptr<Session> m_idleSession;
};

} // namespace whisper
