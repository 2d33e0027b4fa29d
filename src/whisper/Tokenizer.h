#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// Ids of Whisper's special tokens for a vocabulary of `n_vocab` entries, as the original tokenizer
// numbers them: the text tokens, then <|endoftext|>, <|startoftranscript|>, one token per language,
// <|translate|>, <|transcribe|>, <|startoflm|>, <|startofprev|>, <|nospeech|>, <|notimestamps|>
// and the 1501 timestamps <|0.00|> .. <|30.00|>. English-only models (51864) have 50256 text tokens
// and keep the 99 language ids unused; multilingual ones have 50257 and 99 languages, large-v3
// (51866) adds "yue".
struct SpecialTokenIds
{
    int32_t eot = 0;
    int32_t sot = 0;
    int32_t language_begin = 0; // id of "en"
    int32_t n_languages = 0;
    int32_t translate = 0;
    int32_t transcribe = 0;
    int32_t startoflm = 0;
    int32_t startofprev = 0;
    int32_t nospeech = 0;
    int32_t notimestamps = 0;
    int32_t timestamp_begin = 0; // <|0.00|>; timestamp i (0.02 s steps) is timestamp_begin + i
    int32_t n_text = 0;          // ids below this are text tokens

    // Fails (nullopt) for vocabulary sizes no Whisper model has.
    static std::optional<SpecialTokenIds> forVocabularySize(int32_t n_vocab);

    // Id of a language code ("en", "de", ...) or -1 if the vocabulary has no token for it.
    int32_t language(std::string_view code) const;
};

// Token ids <-> text for the three Whisper vocabularies: English-only (n_vocab 51864),
// multilingual (51865, 99 languages) and large-v3 (51866, 100 languages). The byte strings of the
// ordinary tokens come from the model file; the special tokens follow them at fixed places.
class Tokenizer
{
public:
    // nullptr with `error` set when n_vocab is none of the known sizes or `tokens` has more
    // entries than n_vocab.
    static std::unique_ptr<Tokenizer> create(std::span<const std::string_view> tokens, int n_vocab,
                                             std::string& error);
    static std::unique_ptr<Tokenizer> create(const std::vector<std::string>& tokens, int n_vocab,
                                             std::string& error);

    // Same as create(), but shares one tokenizer among all callers with the same vocabulary (by
    // content), so that a transcription does not rebuild it. Thread-safe.
    static std::shared_ptr<const Tokenizer> shared(std::span<const std::string_view> tokens, int n_vocab,
                                                   std::string& error);

    int vocabSize() const { return m_nVocab; }
    bool isMultilingual() const { return m_multilingual; }
    int languageCount() const { return m_languageCount; }

    int32_t eot() const { return m_eot; }
    int32_t sot() const { return m_sot; }
    int32_t translate() const { return m_translate; }
    int32_t transcribe() const { return m_transcribe; }
    int32_t sotLm() const { return m_sotLm; }
    int32_t sotPrev() const { return m_sotPrev; }
    int32_t noSpeech() const { return m_noSpeech; }
    int32_t noTimestamps() const { return m_noTimestamps; }
    int32_t timestampBegin() const { return m_timestampBegin; }
    // First language token (<|en|>); languages follow in Whisper's order. Multilingual only.
    int32_t languageBegin() const { return m_sot + 1; }

    bool isSpecial(int32_t id) const { return id >= m_eot; }
    bool isTimestamp(int32_t id) const { return id >= m_timestampBegin && id < m_nVocab; }
    bool isLanguage(int32_t id) const
    {
        return m_multilingual && id >= languageBegin() && id < languageBegin() + m_languageCount;
    }

    // Language token of a code ("de"), or -1 when this vocabulary has no such language.
    int32_t languageToken(std::string_view code) const;
    // Code of a language token, or "" when `id` is none.
    std::string languageCode(int32_t id) const;

    // Raw bytes of a token; special tokens render as "<|name|>" and timestamps as "<|1.24|>".
    std::string tokenText(int32_t id) const;

    // Text of the ordinary tokens among `ids`, with special tokens left out. Bytes are joined before
    // UTF-8 is checked, so characters split over tokens come out whole; invalid sequences become U+FFFD.
    std::string decode(std::span<const int32_t> ids) const;

    // Ordinary tokens of `text`, each the longest token that matches at its place (the model file
    // holds no merge rules, so this stands in for the byte-pair encoder; on Whisper's vocabularies it
    // mostly agrees). Bytes that no token starts with are left out.
    std::vector<int32_t> encode(std::string_view text) const;

    // Id of the ordinary token whose bytes are exactly `text`, or -1.
    int32_t find(std::string_view text) const;

    // Ids of <|endoftext|> and the space token(s): what "suppress blank" forbids at the first step.
    std::vector<int32_t> blankTokens() const;

    // Whisper's non-speech symbols (brackets, music signs, ...): every symbol and " " + symbol that is a
    // single token, and the first token of the music signs, found by matching the vocabulary's bytes.
    std::vector<int32_t> nonSpeechTokens() const;

    // Whisper's language codes in token order (100 entries; the multilingual vocabulary uses the first 99).
    static std::span<const std::string_view> allLanguageCodes();

private:
    Tokenizer() = default;
    int32_t longestPrefixToken(std::string_view bytes) const;

    // Bytes of ordinary token `id` (below eot).
    std::string_view bytesOf(int32_t id) const
    {
        return std::string_view(m_bytes).substr(m_offsets[size_t(id)],
                                                m_offsets[size_t(id) + 1] - m_offsets[size_t(id)]);
    }

    std::string m_bytes;             // the ordinary tokens' bytes back to back
    std::vector<uint32_t> m_offsets; // token id -> start in m_bytes; eot + 1 entries
    std::vector<int32_t> m_byText;   // non-empty tokens by their bytes (the lowest id of duplicates)
    size_t m_longestToken = 0;
    int m_nVocab = 0;
    bool m_multilingual = false;
    int m_languageCount = 0;
    int32_t m_eot = 0, m_sot = 0, m_translate = 0, m_transcribe = 0, m_sotLm = 0, m_sotPrev = 0,
            m_noSpeech = 0, m_noTimestamps = 0, m_timestampBegin = 0;
};

// Makes `bytes` valid UTF-8: each invalid or truncated sequence becomes U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

} // namespace whisper
