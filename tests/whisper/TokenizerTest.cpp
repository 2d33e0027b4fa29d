/*
 * Tests of the Tokenizer: the special token ids of the three vocabulary sizes, language tokens,
 * rejection of unknown sizes, decoding bytes into text, lookup and encoding over an awkward
 * vocabulary, UTF-8 repair, and, where the files exist, the real published vocabularies. Most
 * tests build tokenizers through the fakes header's makeTokenizer and generatedVocabulary. The
 * last test instead reads token bytes out of ggml header files with readHeaderVocabulary and skips
 * when neither file is present.
 */
#include "DecodingTestFakes.h"

#include "whisper/Tokenizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace whisper;
using namespace whisper::testing;

namespace {

// The token bytes stored in a ggml header file (magic, hyper-parameters, mel filters, vocabulary).
bool readHeaderVocabulary(const std::filesystem::path& path, int& n_vocab, std::vector<std::string>& tokens)
{
    std::ifstream in(path, std::ios::binary);
    auto readInt = [&](int32_t& v) { return bool(in.read(reinterpret_cast<char*>(&v), 4)); };
    // hp takes the eleven 32-bit hyper-parameters that follow the magic; only hp[0] is used.
    int32_t magic = 0, hp[11] = {}, nMel = 0, nFft = 0, count = 0;
    // A file without the expected magic is rejected before anything else is read.
    if (!readInt(magic) || magic != 0x67676d6c)
        return false;
    // The results are ignored here; a short read leaves the stream failed, so the next checked
    // read or the final check reports it.
    for (int32_t& v : hp)
        readInt(v);
    readInt(nMel);
    readInt(nFft);
    // Skips the mel filter bank of nMel x nFft four-byte floats; widening to streamoff first keeps
    // the product from overflowing int. For example, 2 x 3 filters skip 24 bytes.
    in.seekg(std::streamoff(nMel) * nFft * 4, std::ios::cur);
    readInt(count);
    tokens.resize(size_t(count));
    for (std::string& t : tokens) {
        int32_t len = 0;
        // Negative lengths and lengths above 256 count as a corrupt file, so a bad length cannot
        // cause a huge allocation.
        if (!readInt(len) || len < 0 || len > 256)
            return false;
        t.resize(size_t(len));
        in.read(t.data(), len);
    }
    // The vocabulary size comes from the first hyper-parameter, not from the stored token count;
    // the two may differ.
    n_vocab = hp[0];
    // True only if every read up to the last token's bytes succeeded.
    return bool(in);
}

std::filesystem::path sharedData(const char* name)
{
    // Without QUILLO_SOURCE_DIR the path is taken relative to the working directory.
    const char* source = std::getenv("QUILLO_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / ".." / "shared" / "data" / name;
}

} // namespace

TEST(TokenizerTest, SpecialTokensOfTheThreeVocabularies)
{
    struct Case
    {
        int n_vocab;
        bool multilingual;
        int languages;
        int32_t eot, sot, translate, transcribe, sotLm, sotPrev, noSpeech, noTimestamps, timestampBegin;
    };
    // The ids shift by one between the English and multilingual tables, and again after
    // transcribe... more precisely from translate onwards in 51866, which has one more language.
    const std::vector<Case> cases = {
        {51864, false, 0, 50256, 50257, 50357, 50358, 50359, 50360, 50361, 50362, 50363},
        {51865, true, 99, 50257, 50258, 50358, 50359, 50360, 50361, 50362, 50363, 50364},
        {51866, true, 100, 50257, 50258, 50359, 50360, 50361, 50362, 50363, 50364, 50365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n_vocab);
        auto t = makeTokenizer(c.n_vocab);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->isMultilingual(), c.multilingual);
        EXPECT_EQ(t->languageCount(), c.languages);
        EXPECT_EQ(t->eot(), c.eot);
        EXPECT_EQ(t->sot(), c.sot);
        EXPECT_EQ(t->translate(), c.translate);
        EXPECT_EQ(t->transcribe(), c.transcribe);
        EXPECT_EQ(t->sotLm(), c.sotLm);
        EXPECT_EQ(t->sotPrev(), c.sotPrev);
        EXPECT_EQ(t->noSpeech(), c.noSpeech);
        EXPECT_EQ(t->noTimestamps(), c.noTimestamps);
        EXPECT_EQ(t->timestampBegin(), c.timestampBegin);
        // Timestamps step by 0.02 s from timestampBegin, so 62 steps give 1.24.
        EXPECT_EQ(t->tokenText(c.timestampBegin + 62), "<|1.24|>");
        // The last id is 1500 steps past timestampBegin in every table, e.g. 51864 - 1 - 50363 =
        // 1500, which is 30.00 s.
        EXPECT_EQ(t->tokenText(c.n_vocab - 1), "<|30.00|>");
        EXPECT_EQ(t->tokenText(c.sot), "<|startoftranscript|>");
    }
}

TEST(TokenizerTest, LanguagesInWhisperOrder)
{
    auto multi = makeTokenizer(51865);
    auto v3 = makeTokenizer(51866);
    auto english = makeTokenizer(51864);
    // Languages start right after sot (50258 + 1 = 50259), so "de", the third, is 50261 and the
    // 99th is 50259 + 98 = 50357.
    EXPECT_EQ(multi->languageToken("en"), 50259);
    EXPECT_EQ(multi->languageToken("de"), 50261);
    EXPECT_EQ(multi->languageToken("su"), 50357); // the 99th
    EXPECT_EQ(multi->languageToken("yue"), -1);   // only large-v3 has Cantonese
    EXPECT_EQ(v3->languageToken("yue"), 50358);
    EXPECT_EQ(multi->languageCode(50260), "zh");
    // An id that is not a language token yields an empty code.
    EXPECT_EQ(multi->languageCode(multi->translate()), "");
    // The English-only vocabulary has no language tokens at all.
    EXPECT_EQ(english->languageToken("en"), -1);
    EXPECT_EQ(multi->languageToken("xx"), -1);
    // The codes the settings offer must all exist.
    for (const char* code : {"de", "en", "fr", "es", "it", "pt", "nl", "pl", "ru", "ja", "zh"})
        EXPECT_GE(multi->languageToken(code), 0) << code;
}

TEST(TokenizerTest, RejectsUnknownVocabularySizes)
{
    // Sizes next to the three valid ones, plus zero and negative; the error must name the rejected
    // size.
    for (int n : {0, 51863, 51867, 50000, -1}) {
        std::string error;
        EXPECT_FALSE(Tokenizer::create(generatedVocabulary(10), n, error));
        EXPECT_NE(error.find(std::to_string(n)), std::string::npos) << error;
    }
    std::string error;
    // More stored tokens than the vocabulary size allows is an error.
    EXPECT_FALSE(Tokenizer::create(generatedVocabulary(51866), 51865, error));
    EXPECT_FALSE(error.empty());
    // Fewer stored tokens than ordinary ids is fine: the rest decode to nothing.
    EXPECT_TRUE(Tokenizer::create(generatedVocabulary(1000), 51865, error));
}

TEST(TokenizerTest, DecodeJoinsBytesAndDropsSpecialTokens)
{
    auto t = makeTokenizer();
    struct Case
    {
        const char* name;
        std::vector<int32_t> ids;
        std::string text;
    };
    // Special and timestamp tokens are dropped; a lead byte followed by a non-continuation byte
    // turns into one U+FFFD, and ids outside the vocabulary are skipped silently.
    const std::vector<Case> cases = {
        {"words", {kHello, kWorld}, " hello world"},
        {"a character split over two tokens", {kHello, kEuroA, kEuroB}, " hello\xE2\x82\xAC"},
        {"specials and timestamps left out",
         {t->sot(), t->languageToken("en"), t->timestampBegin(), kHello, t->timestampBegin() + 50, t->eot()},
         " hello"},
        {"half a character becomes U+FFFD", {kEuroA, kHello}, "\xEF\xBF\xBD hello"},
        {"a lone continuation byte", {kEuroB}, "\xEF\xBF\xBD"},
        {"out of range ids", {-5, 999999, kWorld}, " world"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->decode(c.ids), c.text) << c.name;
}

TEST(TokenizerTest, FindAndEncodeOverAVocabularyWithDuplicatesAndPrefixes)
{
    // Ids 1 and 4 hold the same bytes, id 3 none; "ab" and "abc" are prefixes of longer tokens.
    const std::vector<std::string> tokens = {"a", "ab", "abc", "", "ab", "b", "\xff", "zzz"};
    std::string error;
    auto t = Tokenizer::create(tokens, 51864, error);
    ASSERT_TRUE(t) << error;
    struct Case
    {
        std::string text;
        int32_t id;
    };
    // Duplicate bytes resolve to the lower id ("ab" finds 1, not 4), and empty text, unknown text
    // and bare prefixes such as "zz" give -1.
    const std::vector<Case> finds = {
        {"a", 0}, {"ab", 1},    {"abc", 2}, {"b", 5},  {"\xff", 6},  {"zzz", 7},
        {"", -1}, {"abcd", -1}, {"zz", -1}, {"c", -1}, {"zzzz", -1},
    };
    for (const Case& c : finds)
        EXPECT_EQ(t->find(c.text), c.id) << "find \"" << c.text << "\"";
    // Each position takes the longest matching token, so the text splits into abc, ab, zzz, b and
    // a; "?" has no token and is left out.
    EXPECT_EQ(t->encode("abcabzzzb?a"), (std::vector<int32_t>{2, 1, 7, 5, 0}));
    EXPECT_EQ(t->tokenText(4), "ab");
    // The empty token and an id past the stored tokens both give empty text.
    EXPECT_EQ(t->tokenText(3), "");
    EXPECT_EQ(t->tokenText(100), "");
}

TEST(TokenizerTest, SanitizeUtf8)
{
    struct Case
    {
        std::string in, out;
    };
    const std::string bad = "\xEF\xBF\xBD";
    // Each broken sequence becomes a single U+FFFD. "\xFF" and "a" are written as separate
    // literals because a hex escape would otherwise swallow the "a".
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"}, // ä € 😀
        {"\xC0\xAF", bad},            // overlong "/": one U+FFFD per broken sequence
        {"\xED\xA0\x80", bad},        // surrogate
        {"a\xF0\x9F\x98", "a" + bad}, // cut at the end
        {"\xFF"
         "a",
         bad + "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeUtf8(c.in), c.out);
}

TEST(TokenizerTest, RealVocabularies)
{
    struct Case
    {
        const char* file;
        int32_t expectedDash, expectedQuote;
    };
    // " -" and " '" of the two byte-pair vocabularies.
    const std::vector<Case> cases = {{"ggml-header-english.bin", 532, 705},
                                     {"ggml-header-multilingual.bin", 359, 922}};
    int found = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = sharedData(c.file);
        // A missing file skips only its own case; the whole test is skipped only when neither file
        // was found.
        if (!std::filesystem::exists(path))
            continue;
        ++found;
        int n_vocab = 0;
        std::vector<std::string> tokens;
        ASSERT_TRUE(readHeaderVocabulary(path, n_vocab, tokens));
        std::string error;
        auto t = Tokenizer::create(tokens, n_vocab, error);
        ASSERT_TRUE(t) << error;
        EXPECT_EQ(t->find(" -"), c.expectedDash);
        EXPECT_EQ(t->find(" '"), c.expectedQuote);
        EXPECT_EQ(t->find(" "), 220);
        // The blank tokens are exactly the space and end of text, in that order.
        EXPECT_EQ(t->blankTokens(), (std::vector<int32_t>{220, t->eot()}));

        const std::vector<int32_t> nonSpeech = t->nonSpeechTokens();
        // binary_search relies on nonSpeechTokens returning a sorted list.
        for (int32_t id : {1,
                           2,
                           7,
                           8,
                           9,
                           10,
                           14,
                           25,
                           26,
                           27,
                           28,
                           29,
                           31,
                           58,
                           59,
                           60,
                           61,
                           62,
                           63,
                           90,
                           91,
                           92,
                           93,
                           c.expectedDash,
                           c.expectedQuote})
            EXPECT_TRUE(std::binary_search(nonSpeech.begin(), nonSpeech.end(), id)) << id;
        // Every non-speech id is an ordinary text token and never the plain space.
        for (int32_t id : nonSpeech) {
            EXPECT_LT(id, t->eot());
            EXPECT_NE(id, 220);
        }
        EXPECT_GT(nonSpeech.size(), 60u);
        EXPECT_LT(nonSpeech.size(), 110u);

        // Text comes back byte for byte, including characters that span tokens.
        std::vector<int32_t> ids;
        for (const char* word : {" And", " so", " my", " fellow", " Americans"})
            ids.push_back(t->find(word));
        EXPECT_EQ(t->decode(ids), " And so my fellow Americans");

        // Encoding picks the whole-word tokens, and text with umlauts and names comes back unchanged.
        // The published files store the single high bytes as U+FFFD, so a character without a token
        // of its own (☕) cannot be spelled and is left out.
        EXPECT_EQ(t->encode(" And so my fellow Americans"), ids);
        for (const char* text : {" Kubernetes, Quillo, Grüße, Straße", " naïve café"})
            EXPECT_EQ(t->decode(t->encode(text)), text);
        // ☕ has no token and is dropped, which leaves the two spaces around it.
        EXPECT_EQ(t->decode(t->encode(" café ☕ bar")), " café  bar");
    }
    if (found == 0)
        GTEST_SKIP() << "the real vocabularies (../shared/data/ggml-header-*.bin) are not present";
}
