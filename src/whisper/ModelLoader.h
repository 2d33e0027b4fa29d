#pragma once

#include "whisper/Model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace whisper {

// The tensors of a model arranged by layer. Pointers refer to Tensors owned by the Model.
struct AttentionWeights
{
    const Tensor* query_w = nullptr;
    const Tensor* query_b = nullptr;
    const Tensor* key_w = nullptr; // the key projection has no bias
    const Tensor* value_w = nullptr;
    const Tensor* value_b = nullptr;
    const Tensor* out_w = nullptr;
    const Tensor* out_b = nullptr;
};

struct LayerNormWeights
{
    const Tensor* w = nullptr;
    const Tensor* b = nullptr;
};

struct EncoderLayer
{
    LayerNormWeights attn_ln;
    AttentionWeights attn;
    LayerNormWeights mlp_ln;
    const Tensor* mlp0_w = nullptr;
    const Tensor* mlp0_b = nullptr;
    const Tensor* mlp2_w = nullptr;
    const Tensor* mlp2_b = nullptr;
};

struct DecoderLayer
{
    LayerNormWeights attn_ln;
    AttentionWeights attn;
    LayerNormWeights cross_attn_ln;
    AttentionWeights cross_attn;
    LayerNormWeights mlp_ln;
    const Tensor* mlp0_w = nullptr;
    const Tensor* mlp0_b = nullptr;
    const Tensor* mlp2_w = nullptr;
    const Tensor* mlp2_b = nullptr;
};

struct ModelWeights
{
    const Tensor* encoder_positional_embedding = nullptr;
    const Tensor* conv1_w = nullptr; // ne = {3, n_mels, n_audio_state}
    const Tensor* conv1_b = nullptr;
    const Tensor* conv2_w = nullptr; // ne = {3, n_audio_state, n_audio_state}
    const Tensor* conv2_b = nullptr;
    std::vector<EncoderLayer> encoder;
    LayerNormWeights ln_post;

    const Tensor* decoder_positional_embedding = nullptr;
    const Tensor* token_embedding = nullptr; // ne = {n_text_state, n_vocab}
    std::vector<DecoderLayer> decoder;
    LayerNormWeights decoder_ln;
};

// Size in bytes of `elements` values of `type` laid out in one row; 0 if `type` is unknown or the
// row is not a whole number of quantisation blocks. Overflow-safe for any int64 input.
size_t tensorRowBytes(TensorType type, int64_t elements);
bool isKnownTensorType(int32_t type);
const char* tensorTypeName(TensorType type);

// Parses and validates a whole model file held in memory. `keepAlive` owns that memory (the
// mapping) and is kept by the returned Model. `data` must be a read-only mapping of the file: once
// a q5 matrix has its q8_0 copy, the pages it fully covers are given back (MADV_DONTNEED), and
// would be read from the file again if anything touched them.
std::unique_ptr<Model> parseModel(const uint8_t* data, size_t size, std::shared_ptr<void> keepAlive,
                                  std::string& error);

} // namespace whisper
