/*
 * Maps between Whisper token ids and text. SpecialTokenIds derives every special id from the
 * vocabulary size alone. create() copies the ordinary tokens' bytes into one buffer with an offset
 * table, plus an id index sorted by bytes that find() binary-searches. encode(),
 * longestPrefixToken() and nonSpeechTokens() are all built on find(), while decode() joins raw
 * bytes and repairs them with sanitizeUtf8(). shared() keeps a small process-wide cache so
 * repeated transcriptions reuse one tokenizer.
 */
#include "whisper/Tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <mutex>

namespace whisper {

namespace {

// Entry i belongs to token language_begin + i. A 99-language vocabulary uses only the first 99
// entries, so the last one is reached only with 100 languages.
constexpr std::array<std::string_view, 100> kLanguageCodes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv",  "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur",  "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et",  "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn",  "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk",  "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

// The vocabulary sizes of the published models. The multilingual ones have one token more before
// the specials (<|endoftext|> moves up by one) and 99 or 100 language tokens.
constexpr int kEnglishVocab = 51864;
constexpr int kMultilingualVocab = 51865;
constexpr int kLargeV3Vocab = 51866;
constexpr int kTimestampCount = 1501; // <|0.00|> .. <|30.00|>

} // namespace

// Lays the special ids out one after another from n_text, then checks that the 1501 timestamps end
// exactly at n_vocab. For 51864: eot 50256, sot 50257, languages 50258..50356, translate 50357,
// notimestamps 50362, timestamp_begin 50363, and 50363 + 1501 = 51864. For 51866, the extra text
// token and the extra language move timestamp_begin to 50365.
std::optional<SpecialTokenIds> SpecialTokenIds::forVocabularySize(int32_t n_vocab)
{
    SpecialTokenIds ids;
    if (n_vocab == kEnglishVocab) {
        ids.n_text = 50256;
        ids.n_languages = 99;
    } else if (n_vocab == kMultilingualVocab || n_vocab == kLargeV3Vocab) {
        ids.n_text = 50257;
        ids.n_languages = n_vocab == kMultilingualVocab ? 99 : 100;
    } else {
        return std::nullopt;
    }
    ids.eot = ids.n_text;
    ids.sot = ids.eot + 1;
    ids.language_begin = ids.sot + 1;
    ids.translate = ids.language_begin + ids.n_languages;
    ids.transcribe = ids.translate + 1;
    ids.startoflm = ids.transcribe + 1;
    ids.startofprev = ids.startoflm + 1;
    ids.nospeech = ids.startofprev + 1;
    ids.notimestamps = ids.nospeech + 1;
    ids.timestamp_begin = ids.notimestamps + 1;
    if (ids.timestamp_begin + kTimestampCount != n_vocab)
        return std::nullopt;
    return ids;
}

// Searches only the first n_languages codes, so "yue" gives -1 with 99 languages. Unlike
// Tokenizer::languageToken, it also answers for the English-only size, where the ids exist but go
// unused.
int32_t SpecialTokenIds::language(std::string_view code) const
{
    const auto codes = Tokenizer::allLanguageCodes();
    for (int32_t i = 0; i < n_languages && i < int32_t(codes.size()); ++i)
        if (codes[size_t(i)] == code)
            return language_begin + i;
    return -1;
}

std::span<const std::string_view> Tokenizer::allLanguageCodes()
{
    return kLanguageCodes;
}

// Builds views so both overloads share one body; create() copies the bytes, so the views only need
// to live for this call.
std::unique_ptr<Tokenizer> Tokenizer::create(const std::vector<std::string>& tokens, int n_vocab,
                                             std::string& error)
{
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    return create(std::span<const std::string_view>(views), n_vocab, error);
}

std::unique_ptr<Tokenizer> Tokenizer::create(std::span<const std::string_view> tokens, int n_vocab,
                                             std::string& error)
{
    const std::optional<SpecialTokenIds> ids = SpecialTokenIds::forVocabularySize(n_vocab);
    if (!ids) {
        error = "unsupported vocabulary size " + std::to_string(n_vocab) + " (expected " +
                std::to_string(kEnglishVocab) + ", " + std::to_string(kMultilingualVocab) + " or " +
                std::to_string(kLargeV3Vocab) + ")";
        return nullptr;
    }
    if (tokens.size() > size_t(n_vocab)) {
        error = "the vocabulary holds " + std::to_string(tokens.size()) + " tokens, more than n_vocab " +
                std::to_string(n_vocab);
        return nullptr;
    }
    std::unique_ptr<Tokenizer> t(new Tokenizer());
    t->m_nVocab = n_vocab;
    t->m_multilingual = n_vocab >= kMultilingualVocab;
    // English-only vocabularies keep room for the language tokens but never use them.
    t->m_languageCount = t->m_multilingual ? ids->n_languages : 0;
    t->m_eot = ids->eot;
    t->m_sot = ids->sot;
    t->m_translate = ids->translate;
    t->m_transcribe = ids->transcribe;
    t->m_sotLm = ids->startoflm;
    t->m_sotPrev = ids->startofprev;
    t->m_noSpeech = ids->nospeech;
    t->m_noTimestamps = ids->notimestamps;
    t->m_timestampBegin = ids->timestamp_begin;
    // The ordinary tokens' bytes back to back, and an index of them sorted by their bytes: a few
    // bytes per token, where a string and a hash node each cost several times their text.
    const size_t stored = std::min<size_t>(tokens.size(), size_t(t->m_eot));
    size_t totalBytes = 0;
    for (size_t id = 0; id < stored; ++id)
        totalBytes += tokens[id].size();
    // Offsets are uint32_t, so the byte total must fit in 32 bits.
    if (totalBytes > UINT32_MAX) {
        error = "the vocabulary holds more than 4 GiB of token bytes";
        return nullptr;
    }
    t->m_bytes.reserve(totalBytes);
    t->m_offsets.reserve(size_t(t->m_eot) + 1);
    t->m_offsets.push_back(0);
    // Every id below eot gets an offset, even past the end of `tokens`, so bytesOf() works for any
    // such id. A missing id repeats the previous offset and comes out empty.
    for (size_t id = 0; id < size_t(t->m_eot); ++id) {
        if (id < stored)
            t->m_bytes += tokens[id];
        t->m_offsets.push_back(uint32_t(t->m_bytes.size()));
    }
    // Empty tokens stay out of the index, so a lookup never returns a zero-length token.
    // m_longestToken bounds how many prefix lengths longestPrefixToken() tries.
    for (int32_t id = 0; id < t->m_eot; ++id) {
        const size_t length = t->bytesOf(id).size();
        if (length > 0) {
            t->m_byText.push_back(id);
            t->m_longestToken = std::max(t->m_longestToken, length);
        }
    }
    // Ids ascend within equal bytes, so the first of duplicates comes first and stays.
    std::stable_sort(t->m_byText.begin(), t->m_byText.end(),
                     [&](int32_t a, int32_t b) { return t->bytesOf(a) < t->bytesOf(b); });
    t->m_byText.erase(std::unique(t->m_byText.begin(), t->m_byText.end(),
                                  [&](int32_t a, int32_t b) { return t->bytesOf(a) == t->bytesOf(b); }),
                      t->m_byText.end());
    t->m_byText.shrink_to_fit();
    return t;
}

// The fingerprint mixes n_vocab, the token count and each token's hash and length. A hit returns
// the cached object without comparing the tokens themselves. The lock is held through create(), so
// two callers with a new vocabulary build it only once: the second finds the first's entry.
std::shared_ptr<const Tokenizer> Tokenizer::shared(std::span<const std::string_view> tokens, int n_vocab,
                                                   std::string& error)
{
    // A fingerprint of the contents, not the address: a model loaded later at the same place may
    // hold another vocabulary.
    uint64_t key = uint64_t(n_vocab) * 0x9E3779B97F4A7C15ull ^ tokens.size();
    for (std::string_view t : tokens)
        key = (key ^ std::hash<std::string_view>{}(t)) * 0x100000001B3ull + t.size();

    static std::mutex mutex;
    static std::vector<std::pair<uint64_t, std::shared_ptr<const Tokenizer>>> cache;
    std::lock_guard lock(mutex);
    for (const auto& [k, tokenizer] : cache) {
        if (k == key)
            return tokenizer;
    }
    std::shared_ptr<const Tokenizer> tokenizer = create(tokens, n_vocab, error);
    if (!tokenizer)
        return nullptr;
    // At most four entries, and the oldest insertion is evicted first. Callers still holding an
    // evicted tokenizer keep it alive through their shared_ptr.
    if (cache.size() >= 4)
        cache.erase(cache.begin());
    cache.emplace_back(key, tokenizer);
    return tokenizer;
}

// English-only tokenizers answer -1 for every code.
int32_t Tokenizer::languageToken(std::string_view code) const
{
    if (!m_multilingual)
        return -1;
    for (int i = 0; i < m_languageCount; ++i) {
        if (kLanguageCodes[size_t(i)] == code)
            return languageBegin() + i;
    }
    return -1;
}

std::string Tokenizer::languageCode(int32_t id) const
{
    if (!isLanguage(id))
        return {};
    return std::string(kLanguageCodes[size_t(id - languageBegin())]);
}

// Ordinary ids are checked first, then timestamps, then each named special. Timestamps step by
// 0.02 s, so timestampBegin() + 62 prints as "<|1.24|>". Ids that match nothing, such as language
// ids in an English-only vocabulary (where isLanguage() is false), print as "<|unused|>".
std::string Tokenizer::tokenText(int32_t id) const
{
    if (id < 0 || id >= m_nVocab)
        return "<|invalid|>";
    if (id < m_eot)
        return std::string(bytesOf(id));
    if (isTimestamp(id)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "<|%.2f|>", (id - m_timestampBegin) * 0.02);
        return buf;
    }
    if (id == m_eot)
        return "<|endoftext|>";
    if (id == m_sot)
        return "<|startoftranscript|>";
    if (id == m_translate)
        return "<|translate|>";
    if (id == m_transcribe)
        return "<|transcribe|>";
    if (id == m_sotLm)
        return "<|startoflm|>";
    if (id == m_sotPrev)
        return "<|startofprev|>";
    if (id == m_noSpeech)
        return "<|nospeech|>";
    if (id == m_noTimestamps)
        return "<|notimestamps|>";
    if (isLanguage(id))
        return "<|" + languageCode(id) + "|>";
    return "<|unused|>";
}

std::string Tokenizer::decode(std::span<const int32_t> ids) const
{
    std::string bytes;
    for (int32_t id : ids) {
        if (id >= 0 && id < m_eot)
            bytes += bytesOf(id);
    }
    return sanitizeUtf8(bytes);
}

// Binary search over m_byText, which create() sorted by this same byte comparison.
int32_t Tokenizer::find(std::string_view text) const
{
    auto it = std::lower_bound(m_byText.begin(), m_byText.end(), text,
                               [&](int32_t id, std::string_view value) { return bytesOf(id) < value; });
    return it != m_byText.end() && bytesOf(*it) == text ? *it : -1;
}

// Works greedily from left to right, advancing by the length of the token taken. Example: if "ab"
// and "c" are tokens but "abc" is not, "abc" becomes the ids of "ab" then "c". A byte that starts
// no token is dropped, and the scan moves one byte on.
std::vector<int32_t> Tokenizer::encode(std::string_view text) const
{
    std::vector<int32_t> ids;
    size_t at = 0;
    while (at < text.size()) {
        const int32_t id = longestPrefixToken(text.substr(at));
        if (id < 0) {
            ++at;
            continue;
        }
        ids.push_back(id);
        at += bytesOf(id).size();
    }
    return ids;
}

// Tries every length, from the longest token length down to 1, with one binary search each, and
// returns the first hit. Gives -1 for empty input or when even the first byte is no token.
int32_t Tokenizer::longestPrefixToken(std::string_view bytes) const
{
    for (size_t n = std::min(bytes.size(), m_longestToken); n > 0; --n) {
        int32_t id = find(bytes.substr(0, n));
        if (id >= 0)
            return id;
    }
    return -1;
}

// The space is included only when one token is exactly " ", while <|endoftext|> is always
// included.
std::vector<int32_t> Tokenizer::blankTokens() const
{
    std::vector<int32_t> ids;
    if (int32_t space = find(" "); space >= 0)
        ids.push_back(space);
    ids.push_back(m_eot);
    return ids;
}

std::vector<int32_t> Tokenizer::nonSpeechTokens() const
{
    // Symbols that stand for sounds rather than speech, and the music signs (U+2640..U+267F block).
    static const std::vector<std::string_view> symbols = {
        "\"",  "#",  "(",  ")",  "*",   "+",  "/",  ":",   ";",   "<",  "=",  ">",  "@",  "[",   "\\",  "]",
        "^",   "_",  "`",  "{",  "|",   "}",  "~",  "「",  "」",  "『", "』", "<<", ">>", "<<<", ">>>", "--",
        "---", "-(", "-[", "('", "(\"", "((", "))", "(((", ")))", "[[", "]]", "{{", "}}", "♪♪",  "♪♪♪",
    };
    static const std::vector<std::string_view> musicSigns = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};

    std::vector<int32_t> ids;
    auto add = [&](int32_t id) {
        if (id >= 0)
            ids.push_back(id);
    };
    // First token of a text, as the byte-pair encoder would start it; the bare space that a
    // vocabulary without " '" would leave is speech's own separator and stays allowed.
    auto addFirstToken = [&](std::string_view text) {
        const int32_t id = longestPrefixToken(text);
        if (id >= 0 && bytesOf(id) != " ")
            ids.push_back(id);
    };
    addFirstToken(" -");
    addFirstToken(" '");
    // A symbol counts only when it is a whole token, alone or after a space; one that the
    // vocabulary splits adds nothing here.
    for (std::string_view s : symbols) {
        add(find(s));
        add(find(" " + std::string(s)));
    }
    // A music sign usually spans several byte tokens; its first token is suppressed whatever follows.
    for (std::string_view s : musicSigns) {
        addFirstToken(s);
        addFirstToken(" " + std::string(s));
    }
    // The same id can arrive from several sources, so the list is sorted and made unique.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Handles one sequence at a time. ASCII is copied; a lead byte sets the expected length and its
// payload bits; continuation bytes are checked and folded into cp. A byte that is neither ASCII
// nor a lead (a stray continuation byte, or 0xF8 and above) leaves len at 0 and counts as invalid.
std::string sanitizeUtf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok) {
            // Indexed by length, each entry is the smallest code point needing that many bytes.
            // Example: C0 80 decodes to 0, which is below 0x80, so it is rejected.
            static constexpr uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                ok = false;
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes that belong to the broken sequence.
            ++i;
            // Skips at most len - 1 continuation bytes, so a following sequence is never
            // swallowed. Example: E2 82 41 yields one replacement for E2 82, and then 'A' is
            // copied. A stray continuation byte (len 0) gets a replacement of its own.
            while (i < n && (s[i] & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
            }
        }
    }
    return out;
}

} // namespace whisper
