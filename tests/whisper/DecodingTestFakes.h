#pragma once

// A small generated vocabulary and a scripted decoder, so that the decoding rules can be checked on
// logits we choose instead of a model's.

#include "whisper/Decoding.h"
#include "whisper/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace whisper::testing {

// Token ids of the generated vocabulary with known text.
inline constexpr int32_t kHello = 300;   // " hello"
inline constexpr int32_t kWorld = 301;   // " world"
inline constexpr int32_t kDash = 302;    // " -"
inline constexpr int32_t kParen = 303;   // " ("
inline constexpr int32_t kMusic = 304;   // "♪"
inline constexpr int32_t kEuroA = 305;   // first two bytes of "€"
inline constexpr int32_t kEuroB = 306;   // its last byte
inline constexpr int32_t kSpace = 32;    // " " (the byte tokens are their own byte values)

// A vocabulary laid out like the real ones: 256 byte tokens, some words, filler up to the specials.
inline std::vector<std::string> generatedVocabulary(size_t count = 50257)
{
    std::vector<std::string> tokens(count);
    for (size_t i = 0; i < count; ++i)
        tokens[i] = i < 256 ? std::string(1, char(i)) : "w" + std::to_string(i);
    if (count <= size_t(kEuroB))
        return tokens;
    tokens[kHello] = " hello";
    tokens[kWorld] = " world";
    tokens[kDash] = " -";
    tokens[kParen] = " (";
    tokens[kMusic] = "\xE2\x99\xAA";
    tokens[kEuroA] = "\xE2\x82";
    tokens[kEuroB] = "\xAC";
    return tokens;
}

inline std::unique_ptr<Tokenizer> makeTokenizer(int n_vocab = 51865)
{
    std::string error;
    auto tokenizer = Tokenizer::create(generatedVocabulary(n_vocab == 51864 ? 50256 : 50257), n_vocab, error);
    EXPECT_TRUE(tokenizer) << error;
    return tokenizer;
}

// What the scripted decoder sees when asked for the next logits.
struct StepContext
{
    int window = 0;                // index of the encodeWindow() call (0 = first window)
    int frameOffset = 0;           // its mel frame
    int attempt = 0;               // passes of this window that began at position 0 (1-based); language
                                   // detection is a pass of its own
    std::vector<int32_t> history;  // every token at positions 0.. of this pass
    std::vector<int32_t> sampled;  // the tokens after the start sequence
};

// Logits of the next token: all `base`, with the script's choices raised.
using Script = std::function<void(const StepContext&, std::vector<float>& logits)>;

class ScriptedBackend : public WindowBackend
{
public:
    ScriptedBackend(const Tokenizer& tokenizer, Script script, float base = 0.0f)
        : m_tokenizer(tokenizer), m_script(std::move(script)), m_base(base)
    {
    }

    bool encodeWindow(int frameOffset, std::string& error) override
    {
        if (failEncodeAt >= 0 && int(encodedOffsets.size()) == failEncodeAt) {
            error = "encoder failed on purpose";
            return false;
        }
        encodedOffsets.push_back(frameOffset);
        m_ctx.window = int(encodedOffsets.size()) - 1;
        m_ctx.frameOffset = frameOffset;
        m_ctx.attempt = 0;
        return true;
    }

    std::span<const float> decode(std::span<const int32_t> tokens, int n_past) override
    {
        EXPECT_LE(size_t(n_past), m_ctx.history.size()) << "decode past the tokens fed so far";
        n_past = std::min(n_past, int(m_ctx.history.size()));
        if (n_past == 0) {
            ++m_ctx.attempt;
            passes.emplace_back();
        }
        m_ctx.history.resize(size_t(n_past));
        m_ctx.history.insert(m_ctx.history.end(), tokens.begin(), tokens.end());
        maxPosition = std::max(maxPosition, int(m_ctx.history.size()));
        if (decodeCalls++ == failDecodeAt)
            return {};
        if (!passes.empty())
            passes.back() = m_ctx.history;

        m_ctx.sampled.clear();
        const auto sot = std::find(m_ctx.history.begin(), m_ctx.history.end(), m_tokenizer.sot());
        if (sot != m_ctx.history.end()) {
            auto it = sot + 1;
            while (it != m_ctx.history.end() && m_tokenizer.isSpecial(*it) && !m_tokenizer.isTimestamp(*it))
                ++it;
            m_ctx.sampled.assign(it, m_ctx.history.end());
        }
        m_logits.assign(size_t(m_tokenizer.vocabSize()), m_base);
        m_script(m_ctx, m_logits);
        return m_logits;
    }

    // Token by token through decode(), which the engine's pass matches row for row.
    std::span<const float> decodeEach(std::span<const int32_t> tokens, int n_past) override
    {
        eachSizes.push_back(int(tokens.size()));
        m_rows.clear();
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::span<const float> row = decode(tokens.subspan(i, 1), n_past + int(i));
            if (row.empty())
                return {};
            m_rows.insert(m_rows.end(), row.begin(), row.end());
        }
        return m_rows;
    }
    int maxDecodeEach() const override { return eachLimit; }

    int eachLimit = 0;          // tokens a decodeEach() pass takes at most; 0: none
    std::vector<int> eachSizes; // the tokens of each decodeEach() pass
    std::vector<int> encodedOffsets;
    std::vector<std::vector<int32_t>> passes;  // every token fed in each pass that began at position 0
    int decodeCalls = 0;
    int maxPosition = 0;
    int failEncodeAt = -1;
    int failDecodeAt = -1;  // that call (0-based) returns no logits, as Session does on misuse

private:
    const Tokenizer& m_tokenizer;
    Script m_script;
    float m_base;
    StepContext m_ctx;
    std::vector<float> m_logits;
    std::vector<float> m_rows;
};

// The script of a decoder that says `tokens` (then end-of-text) with a margin of `margin` over the
// text tokens. The other timestamps sit 10 lower, so that their summed probability does not force a
// timestamp where the script wants text.
inline Script sayTokens(const Tokenizer& tokenizer, std::vector<int32_t> tokens, float margin = 20.0f)
{
    return [&tokenizer, tokens, margin](const StepContext& ctx, std::vector<float>& logits) {
        for (int32_t id = tokenizer.timestampBegin(); id < tokenizer.vocabSize(); ++id)
            logits[size_t(id)] -= 10.0f;
        const size_t i = ctx.sampled.size();
        const int32_t want = i < tokens.size() ? tokens[i] : tokenizer.eot();
        logits[size_t(want)] += margin + (tokenizer.isTimestamp(want) ? 10.0f : 0.0f);
    };
}

} // namespace whisper::testing
