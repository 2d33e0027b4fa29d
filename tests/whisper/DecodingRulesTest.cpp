// The logit rules on crafted logits, one rule at a time.

#include "DecodingTestFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace whisper;
using namespace whisper::testing;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

int32_t ts(const Tokenizer& t, double seconds)
{
    // Seconds become a timestamp token id by rounding to the nearest step past timestampBegin.
    // Going by the "100 timestamps" case below, one step is 0.02 s, so 2.4 s maps to 120 steps.
    // Rounding rather than truncating keeps a quotient such as 119.9999 from landing one id short.
    return t.timestampBegin() + int32_t(std::lround(seconds / kTimePrecision));
}

bool allowed(const std::vector<float>& logits, int32_t id)
{
    // Rules mark a token as forbidden only by setting it to -infinity, so a very low finite logit
    // such as -20 still counts as allowed.
    return logits[size_t(id)] != -kInf;
}

} // namespace

TEST(DecodingRulesTest, TimestampPairingAndOrder)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    struct Case
    {
        const char* name;
        std::vector<int32_t> sampled;
        bool textAllowed;
        bool eotAllowed;
        // When no timestamp stays allowed, the scan below leaves both first and last at their
        // starting value of -1. That is why -1 in a case means "none allowed".
        double firstTimestamp;  // earliest allowed timestamp, < 0: none allowed
        double lastTimestamp;
    };
    // The final argument 50 caps the initial timestamp in steps: with 0.02 s per step, the first
    // case's latest allowed start is 50 steps, or 1.0 s.
    const std::vector<Case> cases = {
        {"start: only an initial timestamp up to 1 s", {}, false, false, 0.0, 1.0},
        {"after the opening timestamp: text", {ts(t, 0)}, true, true, -1, -1},
        {"inside a segment: text or a later end", {ts(t, 0), kHello}, true, true, 0.02, 30.0},
        {"after a closing timestamp: next start (may equal) or end",
         {ts(t, 0), kHello, ts(t, 2.0)}, false, true, 2.0, 30.0},
        {"after a pair: text or end", {ts(t, 0), kHello, ts(t, 2.0), ts(t, 2.0)}, true, true, -1, -1},
        {"second segment: end after its start",
         {ts(t, 0), kHello, ts(t, 2.0), ts(t, 2.4), kWorld}, true, true, 2.42, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text clearly likelier than any timestamp, so the "force a timestamp" rule stays out of it.
        std::vector<float> logits(size_t(t.vocabSize()), 0.0f);
        // Timestamp ids are taken to run from timestampBegin up to the last id of the vocabulary.
        for (int32_t id = t.timestampBegin(); id < t.vocabSize(); ++id)
            logits[size_t(id)] = -20.0f;
        logits[size_t(kHello)] = 5.0f;
        applyTimestampRules(logits, t, c.sampled, 50);

        EXPECT_EQ(allowed(logits, kHello), c.textAllowed);
        EXPECT_EQ(allowed(logits, t.eot()), c.eotAllowed);
        // No case may ever allow the no-timestamps token.
        EXPECT_FALSE(allowed(logits, t.noTimestamps()));
        double first = -1, last = -1;
        for (int32_t id = t.timestampBegin(); id < t.vocabSize(); ++id) {
            if (allowed(logits, id)) {
                // Each allowed id is mapped back to seconds. first keeps the lowest allowed value
                // and last keeps the highest, because ids are scanned in ascending order.
                const double s = (id - t.timestampBegin()) * kTimePrecision;
                if (first < 0)
                    first = s;
                last = s;
            }
        }
        EXPECT_NEAR(first, c.firstTimestamp, 1e-9);
        EXPECT_NEAR(last, c.lastTimestamp, 1e-9);
    }
}

TEST(DecodingRulesTest, InitialTimestampLimitCanBeLifted)
{
    auto tok = makeTokenizer();
    std::vector<float> logits(size_t(tok->vocabSize()), 0.0f);
    // A cap of -1 lifts the start limit, so even the last timestamp id is allowed at the first
    // step, while text is still not.
    applyTimestampRules(logits, *tok, {}, -1);
    EXPECT_TRUE(allowed(logits, tok->vocabSize() - 1));
    EXPECT_FALSE(allowed(logits, kHello));
}

TEST(DecodingRulesTest, TimestampForcedWhenTheirSummedProbabilityBeatsEveryTextToken)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    const std::vector<int32_t> inSegment = {ts(t, 0), kHello};

    // Each timestamp alone is less likely than " world", all of them together are likelier.
    std::vector<float> logits(size_t(t.vocabSize()), -30.0f);
    // ts(t, 1.0) to ts(t, 3.0) covers 2.0 s, which is 100 ids at logit 0. Their summed probability
    // in log space is ln(100) ≈ 4.6. That beats " world" at 3.0, so text is forbidden, but loses
    // to 5.0 in the second half. The -30 logits add almost nothing.
    for (int32_t id = ts(t, 1.0); id < ts(t, 3.0); ++id)
        logits[size_t(id)] = 0.0f;  // 100 timestamps: log-sum 4.6
    logits[size_t(kWorld)] = 3.0f;
    applyTimestampRules(logits, t, inSegment, 50);
    EXPECT_FALSE(allowed(logits, kWorld));
    EXPECT_TRUE(allowed(logits, ts(t, 1.0)));

    logits.assign(size_t(t.vocabSize()), -30.0f);
    for (int32_t id = ts(t, 1.0); id < ts(t, 3.0); ++id)
        logits[size_t(id)] = 0.0f;
    logits[size_t(kWorld)] = 5.0f;
    applyTimestampRules(logits, t, inSegment, 50);
    EXPECT_TRUE(allowed(logits, kWorld));
}

TEST(DecodingRulesTest, BlankSuppressedOnlyAtTheFirstStep)
{
    auto tok = makeTokenizer();
    std::vector<float> logits(size_t(tok->vocabSize()), 1.0f);
    // An empty sampled list marks the first step, where both the space and end-of-text are
    // suppressed.
    suppressBlankAtStart(logits, *tok, {});
    EXPECT_FALSE(allowed(logits, kSpace));
    EXPECT_FALSE(allowed(logits, tok->eot()));
    EXPECT_TRUE(allowed(logits, kHello));

    logits.assign(size_t(tok->vocabSize()), 1.0f);
    const int32_t one = kHello;
    // With one token already sampled, the blank rule no longer applies.
    suppressBlankAtStart(logits, *tok, std::span<const int32_t>(&one, 1));
    EXPECT_TRUE(allowed(logits, kSpace));
    EXPECT_TRUE(allowed(logits, tok->eot()));
}

TEST(DecodingRulesTest, DefaultSuppressionCoversNonSpeechAndSpecialsButNotTextEndOrTimestamps)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    WindowDecoder decoder(t, DecodeOptions{}, 448);
    const auto& s = decoder.suppressedIds();
    // binary_search is valid only because suppressedIds() returns a sorted list.
    auto suppressed = [&](int32_t id) { return std::binary_search(s.begin(), s.end(), id); };

    for (int32_t id : {kDash, kParen, kMusic, int32_t('"'), int32_t('['), int32_t('~')})
        EXPECT_TRUE(suppressed(id)) << t.tokenText(id);
    for (int32_t id : {t.sot(), t.translate(), t.transcribe(), t.sotPrev(), t.sotLm(), t.noSpeech(),
                       t.noTimestamps(), t.languageToken("de")})
        EXPECT_TRUE(suppressed(id)) << t.tokenText(id);
    for (int32_t id : {kHello, kWorld, kSpace, int32_t('a'), t.eot(), t.timestampBegin(), t.vocabSize() - 1})
        EXPECT_FALSE(suppressed(id)) << t.tokenText(id);

    DecodeOptions own;
    // A list of your own replaces the default non-speech set, so kParen is no longer suppressed,
    // but special tokens such as sot stay suppressed.
    own.suppressTokens = std::vector<int32_t>{kHello};
    WindowDecoder ownList(t, own, 448);
    const auto& o = ownList.suppressedIds();
    EXPECT_TRUE(std::binary_search(o.begin(), o.end(), kHello));
    EXPECT_FALSE(std::binary_search(o.begin(), o.end(), kParen));
    EXPECT_TRUE(std::binary_search(o.begin(), o.end(), t.sot()));

    // A -1 entry in the list brings the default symbol set back in alongside the given ids.
    own.suppressTokens = std::vector<int32_t>{-1, kHello};
    WindowDecoder withSymbols(t, own, 448);
    const auto& w = withSymbols.suppressedIds();
    EXPECT_TRUE(std::binary_search(w.begin(), w.end(), kHello));
    EXPECT_TRUE(std::binary_search(w.begin(), w.end(), kParen));

    DecodeOptions plain;
    // Decoding without timestamps suppresses the timestamp ids, while end-of-text stays available.
    plain.withoutTimestamps = true;
    WindowDecoder noTimestamps(t, plain, 448);
    const auto& n = noTimestamps.suppressedIds();
    EXPECT_TRUE(std::binary_search(n.begin(), n.end(), t.timestampBegin()));
    EXPECT_FALSE(std::binary_search(n.begin(), n.end(), t.eot()));
}

TEST(DecodingRulesTest, CompressionRatioSeparatesRepetitionFromText)
{
    // The numerator 11 is the byte length of "hello world". Because the expected ratio is below 1,
    // text this short does not shrink.
    EXPECT_NEAR(compressionRatio("hello world"), 11.0f / 19.0f, 1e-6);
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += " hello";
    // Forty repeats compress well and rise above the 2.4 threshold, while ordinary prose stays
    // below it.
    EXPECT_GT(compressionRatio(repeated), 2.4f);
    EXPECT_LT(compressionRatio("And so my fellow Americans, ask not what your country can do for you"), 2.4f);
    // Empty input gives 0 rather than dividing by a zero length.
    EXPECT_EQ(compressionRatio(""), 0.0f);
}

TEST(DecodingRulesTest, TemperatureSchedule)
{
    auto tok = makeTokenizer();
    DecodeOptions o;
    // The defaults start at 0 and rise in steps of 0.2 up to 1.0, giving six temperatures.
    EXPECT_EQ(WindowDecoder(*tok, o, 448).temperatures(), (std::vector<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
    o.temperature = 0.5f;
    o.temperatureFallbackCount = 2;
    o.temperatureIncrementOnFallback = 0.25f;
    // A start of 0.5 plus two fallbacks of 0.25 gives 0.5, 0.75 and 1.0.
    EXPECT_EQ(WindowDecoder(*tok, o, 448).temperatures(), (std::vector<float>{0.5f, 0.75f, 1.0f}));
    o.temperature = 0.0f;
    o.temperatureFallbackCount = 0;
    // With no fallbacks, only the starting temperature remains.
    EXPECT_EQ(WindowDecoder(*tok, o, 448).temperatures(), (std::vector<float>{0.0f}));
    o.temperatureFallbackCount = 3;
    o.temperatureIncrementOnFallback = 0.0f;  // greedy again and again gives nothing new
    // A zero increment would repeat the same temperature, so the schedule collapses to a single
    // entry.
    EXPECT_EQ(WindowDecoder(*tok, o, 448).temperatures(), (std::vector<float>{0.0f}));
}
