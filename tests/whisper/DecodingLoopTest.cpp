// The decoding loop and the window loop, driven by a scripted decoder instead of a model.

#include "DecodingTestFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace whisper;
using namespace whisper::testing;

namespace {

// Turns seconds into a timestamp token by rounding to the nearest step of kTimePrecision above
// timestampBegin, so a value such as 1.5 s lands on one exact token.
int32_t ts(const Tokenizer& t, double seconds)
{
    return t.timestampBegin() + int32_t(std::lround(seconds / kTimePrecision));
}

// Fixing the language means no detection pass runs. LanguageDetectedOnTheFirstWindowOrTakenAsGiven
// shows that pass, a lone <|startoftranscript|>, when no language is set.
DecodeOptions english()
{
    DecodeOptions o;
    o.language = "en";
    return o;
}

// Script per attempt: attempt n (1-based) says scripts[min(n, size) - 1].
Script byAttempt(std::vector<Script> scripts)
{
    // The attempt number is clamped to the last script. With two scripts, attempt 1 uses
    // scripts[0], and attempts 2, 3 and later all use scripts[1].
    return [scripts](const StepContext& ctx, std::vector<float>& logits) {
        scripts[size_t(std::min<int>(ctx.attempt, int(scripts.size())) - 1)](ctx, logits);
    };
}

// Raises <|nospeech|> at the <|startoftranscript|> position, then runs `then`.
Script withNoSpeech(const Tokenizer& t, float boost, Script then)
{
    // The tokenizer is captured by reference and must outlive the script. The boost applies only
    // at the step right after <|startoftranscript|>, where the no-speech probability is read.
    return [&t, boost, then](const StepContext& ctx, std::vector<float>& logits) {
        if (ctx.history.back() == t.sot())
            logits[size_t(t.noSpeech())] += boost;
        then(ctx, logits);
    };
}

std::vector<int32_t> repeated(int32_t token, int times)
{
    return std::vector<int32_t>(size_t(times), token);
}

// Collects what transcribeWindows gives: the result, its success flag and the error text.
struct Outcome
{
    TranscriptionResult result;
    bool ok = false;
    std::string error;
};

// The default n_text_ctx of 448 is the decoder context that the start sequence, prompt and sampled
// tokens must share.
Outcome transcribeScripted(ScriptedBackend& backend, const Tokenizer& t, int contentFrames,
                           const DecodeOptions& o, int n_text_ctx = 448)
{
    Outcome run;
    run.ok = transcribeWindows(backend, t, contentFrames, n_text_ctx, o, run.result, run.error);
    return run;
}

} // namespace

TEST(DecodingLoopTest, GreedyDecodeFollowsTheModelAndKeepsSpecialsOutOfTheText)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    ScriptedBackend backend(t, sayTokens(t, {ts(t, 0), kHello, kEuroA, kEuroB, kWorld, ts(t, 1.5)}));
    Outcome run = transcribeScripted(backend, t, 1100, english());
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.result.segments.size(), 1u);
    const Segment& s = run.result.segments[0];
    // Timestamps stay out of the text. The segment text keeps its leading space, while the whole
    // text below has it trimmed.
    EXPECT_EQ(s.text, " hello\xE2\x82\xAC world");
    EXPECT_DOUBLE_EQ(s.t0, 0.0);
    EXPECT_DOUBLE_EQ(s.t1, 1.5);
    EXPECT_EQ(run.result.text, "hello\xE2\x82\xAC world");
    EXPECT_EQ(run.result.language, "en");
    // No language probability is reported, because the language was given rather than detected.
    EXPECT_FALSE(run.result.languageProbability);
    // The scripted margin makes every choice close to certain, so the average log-probability is
    // close to 0.
    EXPECT_GT(s.avg_logprob, -0.01f);
    EXPECT_EQ(s.tokens.front(), ts(t, 0)); // timestamps kept unless asked to skip them

    // The start sequence: <|startoftranscript|> <|en|> <|transcribe|>.
    ASSERT_FALSE(backend.passes.empty());
    EXPECT_EQ(std::vector<int32_t>(backend.passes[0].begin(), backend.passes[0].begin() + 3),
              (std::vector<int32_t>{t.sot(), t.languageToken("en"), t.transcribe()}));

    DecodeOptions skip = english();
    // With skipSpecialTokens set, the segment's tokens lose their timestamps and keep only the
    // text.
    skip.skipSpecialTokens = true;
    ScriptedBackend again(t, sayTokens(t, {ts(t, 0), kHello, ts(t, 1.5)}));
    run = transcribeScripted(again, t, 1100, skip);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_EQ(run.result.segments[0].tokens, std::vector<int32_t>{kHello});
}

TEST(DecodingLoopTest, StartSequenceFollowsTaskTimestampsAndVocabulary)
{
    auto multi = makeTokenizer();
    auto englishOnly = makeTokenizer(51864);
    struct Case
    {
        const char* name;
        const Tokenizer* t;
        DecodeOptions options;
        std::vector<int32_t> expected;
    };
    DecodeOptions translate = english();
    // With no temperature fallback, exactly one decoder pass runs per window, as checked below.
    translate.temperatureFallbackCount = 0;
    translate.language = "de";
    translate.task = DecodingTask::Translate;
    DecodeOptions plain = english();
    plain.temperatureFallbackCount = 0;
    plain.withoutTimestamps = true;
    const std::vector<Case> cases = {
        {"translate", multi.get(), translate, {multi->sot(), multi->languageToken("de"), multi->translate()}},
        {"no timestamps",
         multi.get(),
         plain,
         {multi->sot(), multi->languageToken("en"), multi->transcribe(), multi->noTimestamps()}},
        {"English-only: no language, no task", englishOnly.get(), translate, {englishOnly->sot()}},
        {"English-only without timestamps",
         englishOnly.get(),
         plain,
         {englishOnly->sot(), englishOnly->noTimestamps()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend(*c.t, sayTokens(*c.t, {kHello}));
        Outcome run = transcribeScripted(backend, *c.t, 500, c.options);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(backend.passes.size(), 1u);
        const auto& pass = backend.passes[0];
        ASSERT_GE(pass.size(), c.expected.size());
        EXPECT_EQ(std::vector<int32_t>(pass.begin(), pass.begin() + ptrdiff_t(c.expected.size())),
                  c.expected);
        // The first sampled token after the start sequence must be text or a timestamp, never
        // another special.
        EXPECT_FALSE(c.t->isSpecial(pass[c.expected.size()]) && !c.t->isTimestamp(pass[c.expected.size()]));
        // The English-only vocabulary reports "en" even when "de" was asked for.
        EXPECT_EQ(run.result.language, c.t == englishOnly.get() ? "en" : *c.options.language);
    }
}

TEST(DecodingLoopTest, BlankNonSpeechAndSpecialTokensAreNeverChosen)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // The model's first wishes, in order: a space, end-of-text, symbols, markers; " hello" comes last.
    const std::vector<int32_t> firstWishes = {kSpace,       t.eot(),     kParen,        kMusic,
                                              kDash,        t.sotPrev(), t.translate(), t.languageToken("de"),
                                              t.noSpeech(), kHello};
    Script script = [&](const StepContext& ctx, std::vector<float>& logits) {
        if (ctx.sampled.empty()) {
            float v = 30.0f;
            for (int32_t id : firstWishes)
                logits[size_t(id)] = v--;
        } else {
            // At the second step kParen gets 30, which is still suppressed, so kWorld at 25 wins.
            // sampleLength 2 then ends the window.
            logits[size_t(ctx.sampled.size() < 2 ? kParen : t.eot())] += 30.0f;
            logits[size_t(kWorld)] += 25.0f;
        }
    };
    DecodeOptions o = english();
    o.withoutTimestamps = true;
    o.sampleLength = 2;
    ScriptedBackend backend(t, script);
    Outcome run = transcribeScripted(backend, t, 500, o);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_EQ(run.result.segments[0].tokens, (std::vector<int32_t>{kHello, kWorld}));

    // Without blank suppression a leading space is fine; with an own list the symbols are allowed.
    o.suppressBlank = false;
    // An empty list replaces the default suppress list, so kParen is allowed. With blank
    // suppression off, kSpace leads, and kParen follows at the second step.
    o.suppressTokens = std::vector<int32_t>{};
    ScriptedBackend loose(t, script);
    run = transcribeScripted(loose, t, 500, o);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_EQ(run.result.segments[0].tokens, (std::vector<int32_t>{kSpace, kParen}));
}

TEST(DecodingLoopTest, AnyModelOutputKeepsTimestampsWellFormed)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // Random logits, with timestamps and text about equally likely, for many windows of tokens.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    Script script = [&](const StepContext&, std::vector<float>& logits) {
        for (int k = 0; k < 400; ++k)
            logits[size_t(rng() % uint32_t(t.eot()))] = noise(rng) + 12.0f;
        for (int k = 0; k < 100; ++k)
            logits[size_t(t.timestampBegin() + int32_t(rng() % 1501u))] = noise(rng) + 12.0f;
        logits[size_t(t.eot())] = 4.0f;
    };
    for (int round = 0; round < 10; ++round) {
        ScriptedBackend backend(t, script);
        DecodeOptions o = english();
        o.temperatureFallbackCount = 0;
        // No-speech skipping and conditioning are turned off, so each window is decoded on its own
        // and never dropped.
        o.noSpeechThreshold.reset();
        o.conditionOnPreviousText = false;
        Outcome run = transcribeScripted(backend, t, 3000, o);
        ASSERT_TRUE(run.ok);
        const auto& seq = backend.passes.back();
        // The first three tokens are the start sequence. Everything after them was sampled.
        std::vector<int32_t> sampled(seq.begin() + 3, seq.end());
        ASSERT_FALSE(sampled.empty());
        EXPECT_TRUE(t.isTimestamp(sampled[0]));
        // The first token must be a timestamp no later than 1 s.
        EXPECT_LE(sampled[0], ts(t, 1.0));
        int32_t lastTs = -1;
        for (size_t i = 0; i < sampled.size(); ++i) {
            const int32_t id = sampled[i];
            // End-of-text is never fed back, so every token here must be text or a timestamp.
            EXPECT_TRUE(id < t.eot() || t.isTimestamp(id)) << "special token " << t.tokenText(id);
            if (!t.isTimestamp(id))
                continue;
            EXPECT_GE(id, lastTs) << "timestamps went back at " << i;
            // Never three timestamps in a row; a segment that just ended is followed by a timestamp.
            if (i >= 2) {
                EXPECT_FALSE(t.isTimestamp(sampled[i - 1]) && t.isTimestamp(sampled[i - 2]));
            }
            // A text-then-timestamp pair closes a segment. The timestamp that opens the next one
            // may not go back before it.
            if (i >= 2 && t.isTimestamp(sampled[i - 1]) && !t.isTimestamp(sampled[i - 2])) {
                EXPECT_GE(id, sampled[i - 1]);
            }
            if (i >= 1 && !t.isTimestamp(sampled[i - 1])) {
                EXPECT_GT(id, lastTs) << "a segment must end after it starts";
            }
            lastTs = id;
        }
        // After a closing timestamp, text may not follow directly. An opening timestamp must come
        // next.
        for (size_t i = 2; i + 1 < sampled.size(); ++i) {
            if (t.isTimestamp(sampled[i]) && !t.isTimestamp(sampled[i - 1])) {
                EXPECT_TRUE(t.isTimestamp(sampled[i + 1])) << "text after a closing timestamp at " << i;
            }
        }
        for (const Segment& s : run.result.segments) {
            EXPECT_LT(s.t0, s.t1);
            EXPECT_EQ(s.text.find("<|"), std::string::npos);
        }
    }
}

TEST(DecodingLoopTest, FallbackOnRepetition)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // 40 copies of " hello" between 0 s and 5 s compress well, so the ratio check fails and
    // attempt 2 runs at 0.2.
    std::vector<int32_t> loop = {ts(t, 0)};
    auto hellos = repeated(kHello, 40);
    loop.insert(loop.end(), hellos.begin(), hellos.end());
    loop.push_back(ts(t, 5.0));
    ScriptedBackend backend(t, byAttempt({sayTokens(t, loop, 30.0f),
                                          sayTokens(t, {ts(t, 0), kHello, kWorld, ts(t, 2.0)}, 30.0f)}));
    Outcome run = transcribeScripted(backend, t, 1000, english());
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_EQ(run.result.segments[0].text, " hello world");
    EXPECT_FLOAT_EQ(run.result.segments[0].temperature, 0.2f);
    EXPECT_EQ(backend.passes.size(), 2u);

    // Without the threshold the repetition stands.
    DecodeOptions o = english();
    // With no ratio threshold, the first attempt is kept even though its compression ratio is
    // above 2.4.
    o.compressionRatioThreshold.reset();
    ScriptedBackend lenient(t, byAttempt({sayTokens(t, loop, 30.0f), sayTokens(t, {kWorld}, 30.0f)}));
    run = transcribeScripted(lenient, t, 1000, o);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_GT(run.result.segments[0].compression_ratio, 2.4f);
    EXPECT_EQ(lenient.passes.size(), 1u);
}

TEST(DecodingLoopTest, FallbackOnLowAverageAndFirstTokenLogProbability)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    const std::vector<int32_t> words = {ts(t, 0), kHello, kWorld, ts(t, 2.0)};
    // Unsure all along: margin 3 over ~50k tokens gives a log-probability near -8 per token.
    Script unsure = sayTokens(t, words, 3.0f);
    Script sure = sayTokens(t, words, 30.0f);
    // Unsure only at the first token: <|0.00|> barely ahead of the other 50 allowed timestamps.
    Script unsureStart = [&](const StepContext& ctx, std::vector<float>& logits) {
        if (ctx.sampled.empty())
            logits[size_t(ts(t, 0))] += 1.0f;
        else
            sure(ctx, logits);
    };

    struct Case
    {
        const char* name;
        Script first;
        bool firstTokenCheck;
        size_t expectedPasses;
    };
    // Each case gives the first attempt one script, and the retry, if any, is always confident.
    const std::vector<Case> cases = {
        {"low average log-probability", unsure, false, 2},
        {"low first-token log-probability", unsureStart, true, 2},
        {"first-token check off", unsureStart, false, 1},
        {"confident", sure, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o = english();
        if (!c.firstTokenCheck)
            o.firstTokenLogProbThreshold.reset();
        ScriptedBackend backend(t, byAttempt({c.first, sure}));
        Outcome run = transcribeScripted(backend, t, 1000, o);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(backend.passes.size(), c.expectedPasses);
        ASSERT_EQ(run.result.segments.size(), 1u);
        // Temperature 0.0 means the first attempt stood, and 0.2 means one fallback was taken.
        EXPECT_FLOAT_EQ(run.result.segments[0].temperature, c.expectedPasses == 1 ? 0.0f : 0.2f);
    }

    // When every temperature fails the last attempt is kept. (Two attempts: at 0.2 the sampler
    // still follows the script's margin of 3 with certainty.)
    DecodeOptions o = english();
    o.temperatureFallbackCount = 1;
    ScriptedBackend hopeless(t, unsure);
    Outcome run = transcribeScripted(hopeless, t, 1000, o);
    EXPECT_EQ(hopeless.passes.size(), 2u);
    ASSERT_EQ(run.result.segments.size(), 1u);
    EXPECT_FLOAT_EQ(run.result.segments[0].temperature, 0.2f);
    // Both attempts fail the average log-probability check. The run still succeeds, keeping the
    // 0.2 attempt.
    EXPECT_LT(run.result.segments[0].avg_logprob, -1.0f);
}

TEST(DecodingLoopTest, NoSpeechWindowsAreSkippedWithoutRetrying)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    const std::vector<int32_t> words = {ts(t, 0), kHello, ts(t, 2.0)};
    struct Case
    {
        const char* name;
        float noSpeechBoost; // 30: probability ~1 at the start position; 0: ~0
        float margin;        // 3: unsure text, 30: confident text
        size_t expectedPasses;
        size_t expectedSegments;
    };
    // No speech combined with low confidence skips the window with no retry. Confident text
    // overrides the no-speech signal. A low no-speech probability leaves an unsure window to the
    // normal fallback.
    const std::vector<Case> cases = {
        {"silence: likely no speech, unsure text", 30.0f, 3.0f, 1, 0},
        {"likely no speech but confident text is kept", 30.0f, 30.0f, 1, 1},
        {"speech, unsure text: fallback, text kept", 0.0f, 3.0f, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o = english();
        o.temperatureFallbackCount = 1; // 0.0, then 0.2 (where the script's margin still decides)
        ScriptedBackend backend(t, withNoSpeech(t, c.noSpeechBoost, sayTokens(t, words, c.margin)));
        // 4000 frames give two windows, at frames 0 and 3000. Each window repeats the per-window
        // pass and segment counts.
        Outcome run = transcribeScripted(backend, t, 4000, o);
        ASSERT_TRUE(run.ok);
        // Two windows (0 and 3000): the second shows the seek went on after a silent first.
        EXPECT_EQ(backend.encodedOffsets, (std::vector<int>{0, 3000}));
        EXPECT_EQ(backend.passes.size(), 2 * c.expectedPasses);
        EXPECT_EQ(run.result.segments.size(), 2 * c.expectedSegments);
    }

    DecodeOptions off = english();
    // With no no-speech threshold, the silent, unsure window is kept after its fallback.
    off.noSpeechThreshold.reset();
    off.temperatureFallbackCount = 1;
    ScriptedBackend backend(t, withNoSpeech(t, 30.0f, sayTokens(t, words, 3.0f)));
    Outcome run = transcribeScripted(backend, t, 1000, off);
    EXPECT_EQ(run.result.segments.size(), 1u);
}

TEST(DecodingLoopTest, SampleLengthAndContextCapTheTokensPerWindow)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // chatty always asks for " hello", so only a limit can end the window. quiet asks for
    // end-of-text at once.
    Script chatty = [&](const StepContext&, std::vector<float>& logits) { logits[size_t(kHello)] += 30.0f; };
    Script quiet = [&](const StepContext&, std::vector<float>& logits) { logits[size_t(t.eot())] += 30.0f; };
    struct Case
    {
        const char* name;
        Script script;
        int sampleLength;
        int fixedTokenCount;
        int n_text_ctx;
        size_t expectedTokens;
    };
    // With timestamps off, the start is four tokens, so the context leaves 448 - 4 = 444 for
    // sampling. A fixed count of 30 must hold even though quiet prefers to end at once.
    const std::vector<Case> cases = {
        {"sample length", chatty, 10, 0, 448, 10},
        {"context room (448 - 4 start tokens)", chatty, 1000, 0, 448, 444},
        {"fixed count beats an early end", quiet, 224, 30, 448, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o = english();
        o.withoutTimestamps = true;
        o.sampleLength = c.sampleLength;
        o.fixedTokenCount = c.fixedTokenCount;
        o.temperatureFallbackCount = 0;
        ScriptedBackend backend(t, c.script);
        Outcome run = transcribeScripted(backend, t, 1000, o, c.n_text_ctx);
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(backend.passes.size(), 1u);
        // The pass holds the 4 start tokens plus every sampled token but the last, which is never
        // fed back, hence the - 4 + 1.
        EXPECT_EQ(backend.passes[0].size() - 4 + 1, c.expectedTokens); // the last token is never fed back
        EXPECT_LE(backend.maxPosition, c.n_text_ctx);
    }
}

TEST(DecodingLoopTest, LongAudioSeeksByTheLastTimestamp)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // Window at 0 s: a closed segment, then an unfinished one -> next window starts at 5 s.
    // Window at 5 s: ends on a single timestamp -> consumed whole (30 s) -> next at 35 s.
    // Window at 35 s: the last 10 s; without a timestamp pair its segment starts with the window.
    Script script = [&](const StepContext& ctx, std::vector<float>& logits) {
        std::vector<int32_t> say;
        if (ctx.frameOffset == 0)
            say = {ts(t, 0), kHello, ts(t, 5.0), ts(t, 5.0), kWorld};
        else if (ctx.frameOffset == 500)
            say = {ts(t, 0), kWorld, ts(t, 10.0)};
        else
            say = {ts(t, 0.4), kHello, ts(t, 2.0)};
        sayTokens(t, say, 30.0f)(ctx, logits);
    };
    ScriptedBackend backend(t, script);
    // 4500 frames are 45 s: windows at 0 s and 5 s, then 3500 frames at 35 s, which leaves the
    // last 10 s.
    Outcome run = transcribeScripted(backend, t, 4500, english());
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(backend.encodedOffsets, (std::vector<int>{0, 500, 3500}));
    struct Expected
    {
        const char* text;
        double t0, t1;
    };
    const std::vector<Expected> expected = {
        {" hello", 0.0, 5.0}, {" world", 5.0, 15.0}, {" hello", 35.0, 37.0}};
    ASSERT_EQ(run.result.segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.result.segments[i].text, expected[i].text);
        EXPECT_NEAR(run.result.segments[i].t0, expected[i].t0, 1e-9);
        EXPECT_NEAR(run.result.segments[i].t1, expected[i].t1, 1e-9);
    }
    EXPECT_EQ(run.result.text, "hello world hello");

    // The previous text, timestamps included, is the context of the next window.
    ASSERT_EQ(backend.passes.size(), 3u);
    const auto& second = backend.passes[1];
    // Only the kept closed segment, <|0.00|> hello <|5.00|>, becomes context. The unfinished "
    // world" is decoded again.
    const std::vector<int32_t> context = {t.sotPrev(), ts(t, 0), kHello, ts(t, 5.0), t.sot()};
    EXPECT_EQ(std::vector<int32_t>(second.begin(), second.begin() + 5), context);

    DecodeOptions o = english();
    o.conditionOnPreviousText = false;
    ScriptedBackend fresh(t, script);
    transcribeScripted(fresh, t, 4500, o);
    ASSERT_EQ(fresh.passes.size(), 3u);
    // With conditioning off, the second window starts straight at <|startoftranscript|>, with no
    // <|startofprev|> context.
    EXPECT_EQ(fresh.passes[1][0], t.sot());
}

TEST(DecodingLoopTest, ShortTailClippedWindowsAndSeekLimit)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    Script script = sayTokens(t, {ts(t, 0), kHello, ts(t, 0.3)}, 30.0f);
    struct Case
    {
        const char* name;
        int contentFrames;
        float windowClipTime;
        std::vector<float> clips;
        std::optional<int> maxWindowSeek;
        std::vector<int> expectedOffsets;
    };
    // 3050 frames leave a 50-frame, 0.5 s tail after the first window. Clip times of 10 s to 12 s
    // and from 70 s map to frames 1000 and 7000.
    const std::vector<Case> cases = {
        {"a 0.5 s tail is not decoded", 3050, 1.0f, {}, {}, {0}},
        {"unless the clip time allows it", 3050, 0.0f, {}, {}, {0, 3000}},
        {"audio shorter than the clip time is still decoded", 50, 1.0f, {}, {}, {0}},
        {"clip timestamps", 9000, 0.0f, {10.0f, 12.0f, 70.0f}, {}, {1000, 7000}},
        {"seek limit", 9000, 1.0f, {}, 3000, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o = english();
        o.windowClipTime = c.windowClipTime;
        o.clipTimestamps = c.clips;
        o.maxWindowSeek = c.maxWindowSeek;
        ScriptedBackend backend(t, script);
        Outcome run = transcribeScripted(backend, t, c.contentFrames, o);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(backend.encodedOffsets, c.expectedOffsets);
    }
}

TEST(DecodingLoopTest, LanguageDetectedOnTheFirstWindowOrTakenAsGiven)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    Script script = [&](const StepContext& ctx, std::vector<float>& logits) {
        // A history of just <|startoftranscript|> is the detection step. "de" gets logit 6 and
        // "fr" logit 5.
        if (ctx.history.size() == 1 && ctx.history[0] == t.sot()) {
            logits[size_t(t.languageToken("de"))] = 6.0f;
            logits[size_t(t.languageToken("fr"))] = 5.0f;
        }
        sayTokens(t, {ts(t, 0), kHello, ts(t, 1.0)}, 30.0f)(ctx, logits);
    };

    ScriptedBackend backend(t, script);
    // Default options set no language, so the first window runs detection first.
    Outcome run = transcribeScripted(backend, t, 4000, DecodeOptions{});
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.result.language, "de");
    ASSERT_TRUE(run.result.languageProbability);
    // Softmax over the 99 language tokens only: e^6 / (e^6 + e^5 + 97).
    const double expected = std::exp(6.0) / (std::exp(6.0) + std::exp(5.0) + 97.0);
    EXPECT_NEAR(*run.result.languageProbability, expected, 1e-5);
    // One detection pass, then every window decodes in German.
    ASSERT_EQ(backend.passes.size(), 3u);
    // The detection pass feeds only <|startoftranscript|>. The two windows then decode with
    // <|de|>, and the second carries the first window's text as context.
    EXPECT_EQ(backend.passes[0], std::vector<int32_t>{t.sot()});
    EXPECT_EQ(backend.passes[1][1], t.languageToken("de"));
    EXPECT_EQ(backend.passes[2][0], t.sotPrev());

    DecodeOptions given;
    // The upper-case code is accepted and reported as "fr". With the language given, no
    // probability is reported and no detection pass runs.
    given.language = "FR";
    ScriptedBackend fixed(t, script);
    run = transcribeScripted(fixed, t, 1000, given);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.result.language, "fr");
    EXPECT_FALSE(run.result.languageProbability);
    ASSERT_EQ(fixed.passes.size(), 1u);
    EXPECT_EQ(fixed.passes[0][1], t.languageToken("fr"));

    // Without the forced language token the model's own choice is used.
    given.usePrefillPrompt = false;
    ScriptedBackend own(t, script);
    run = transcribeScripted(own, t, 1000, given);
    EXPECT_EQ(run.result.language, "de");

    // Unknown codes are refused by every vocabulary; Cantonese only by the ones without it.
    auto englishOnly = makeTokenizer(51864);
    given.usePrefillPrompt = true;
    for (const auto& [code, vocabulary] : std::vector<std::pair<const char*, const Tokenizer*>>{
             {"xx", &t}, {"xx", englishOnly.get()}, {"yue", &t}}) {
        SCOPED_TRACE(code);
        given.language = code;
        ScriptedBackend unknown(*vocabulary, script);
        run = transcribeScripted(unknown, *vocabulary, 1000, given);
        EXPECT_FALSE(run.ok);
        EXPECT_NE(run.error.find(code), std::string::npos);
        // An unknown code is refused before any window is encoded.
        EXPECT_TRUE(unknown.encodedOffsets.empty());
    }
}

TEST(DecodingLoopTest, SamplingIsTopKAndReproducible)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // Five tokens tie at 10. 'd' at 9.9 is sixth, so top-k of 5 leaves it out.
    const std::vector<int32_t> five = {kHello, kWorld, 'a', 'b', 'c'};
    Script script = [&](const StepContext&, std::vector<float>& logits) {
        for (int32_t id : five)
            logits[size_t(id)] = 10.0f;
        logits[size_t('d')] = 9.9f; // sixth: never among the candidates
    };
    DecodeOptions o = english();
    o.withoutTimestamps = true;
    o.topK = 5;
    o.sampleLength = 200;
    // WindowDecoder is driven directly, with an empty prompt, the English language token, a
    // temperature and a caller-seeded generator.
    WindowDecoder decoder(t, o, 448);
    auto sampleWith = [&](uint64_t seed, float temperature) {
        ScriptedBackend backend(t, script);
        // Each call seeds its own generator, so equal seeds must give equal tokens and different
        // seeds different ones.
        std::mt19937_64 rng(seed);
        return decoder.decode(backend, {}, t.languageToken("en"), temperature, rng).tokens;
    };
    const auto a = sampleWith(1, 1.0f);
    EXPECT_EQ(a, sampleWith(1, 1.0f));
    EXPECT_NE(a, sampleWith(2, 1.0f));
    // 200 draws should reach every one of the five candidates and nothing outside them.
    EXPECT_EQ(std::set<int32_t>(a.begin(), a.end()), std::set<int32_t>(five.begin(), five.end()));
    // Greedy takes the first of equal best logits every time.
    const auto g = sampleWith(1, 0.0f);
    // At temperature 0 the test expects every tie among the five to go to 'a'.
    EXPECT_EQ(std::set<int32_t>(g.begin(), g.end()), std::set<int32_t>{int32_t('a')});
}

TEST(DecodingLoopTest, EncoderOrDecoderFailureIsAnError)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    ScriptedBackend backend(t, sayTokens(t, {kHello}));
    // 6000 frames need more than one window. The failure on the second encode must fail the whole
    // run.
    backend.failEncodeAt = 1;
    Outcome run = transcribeScripted(backend, t, 6000, english());
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "encoder failed on purpose");

    struct Case
    {
        const char* name;
        std::optional<std::string> language;
        int failAt;
    };
    // The failing decoder call is given by its index: 0 and 1 during the start sequence, 3 during
    // sampling. Without a language, call 0 is the detection pass.
    const std::vector<Case> cases = {
        {"at <|startoftranscript|>", "en", 0},
        {"at the rest of the start", "en", 1},
        {"while sampling", "en", 3},
        {"in language detection", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o;
        o.language = c.language;
        ScriptedBackend failing(t, sayTokens(t, {ts(t, 0), kHello, kWorld, ts(t, 1.0)}));
        failing.failDecodeAt = c.failAt;
        run = transcribeScripted(failing, t, 1000, o);
        EXPECT_FALSE(run.ok);
        EXPECT_FALSE(run.error.empty());
        // A failed run returns no partial segments.
        EXPECT_TRUE(run.result.segments.empty());
    }

    // A model with broken weights gives logits that are not numbers.
    ScriptedBackend broken(t, [](const StepContext& ctx, std::vector<float>& logits) {
        // Two tokens decode normally, then every logit becomes NaN. The error must mention NaN.
        if (ctx.sampled.size() >= 2)
            std::fill(logits.begin(), logits.end(), std::numeric_limits<float>::quiet_NaN());
        else
            logits[size_t(kHello)] += 20.0f;
    });
    run = transcribeScripted(broken, t, 1000, english());
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.error.find("NaN"), std::string::npos) << run.error;
}

TEST(DecodingLoopTest, ACancelStopsTheRunAtTheNextTokenOrWindow)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    struct Case
    {
        const char* name;
        int cancelAfterSampled; // -1: cancelled before the run starts
    };
    for (const Case& c : {Case{"before the first window", -1}, Case{"while sampling", 2}}) {
        SCOPED_TRACE(c.name);
        // The flag is shared with the options. For the -1 case it is set before the run starts.
        auto cancel = std::make_shared<std::atomic<bool>>(c.cancelAfterSampled < 0);
        // Speech that would go on for every window of the minute of audio.
        ScriptedBackend backend(t, [&](const StepContext& ctx, std::vector<float>& logits) {
            // Sets the flag once the window has sampled enough tokens, so the stop lands in the
            // middle of a window.
            if (c.cancelAfterSampled >= 0 && int(ctx.sampled.size()) >= c.cancelAfterSampled)
                cancel->store(true);
            logits[size_t(ctx.sampled.size() % 2 ? kWorld : kHello)] += 20.0f;
        });
        DecodeOptions o = english();
        o.cancel = cancel;
        const Outcome run = transcribeScripted(backend, t, 6000, o);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, kCancelledError);
        EXPECT_TRUE(run.result.segments.empty());
        // A cancel before the start encodes nothing. One during sampling stops within the first
        // window and its single pass.
        EXPECT_LE(backend.encodedOffsets.size(), size_t(c.cancelAfterSampled < 0 ? 0 : 1));
        EXPECT_LE(backend.passes.size(), size_t(c.cancelAfterSampled < 0 ? 0 : 1));
    }
}

TEST(DecodingLoopTest, LongPromptAndPrefixStillLeaveRoomToDecode)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    DecodeOptions o = english();
    // Both the prompt and the prefix, 300 tokens each, are longer than either context size tried.
    o.promptTokens = repeated(kWorld, 300);
    o.prefixTokens = repeated(kHello, 300);
    o.temperatureFallbackCount = 0;
    Script chatty = [&](const StepContext&, std::vector<float>& logits) { logits[size_t('a')] += 30.0f; };
    for (int n_text_ctx : {448, 16}) {
        SCOPED_TRACE(n_text_ctx);
        ScriptedBackend backend(t, chatty);
        Outcome run = transcribeScripted(backend, t, 1000, o, n_text_ctx);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(backend.passes.size(), 1u);
        const auto& pass = backend.passes[0];
        const auto sot = std::find(pass.begin(), pass.end(), t.sot());
        const size_t promptKept = size_t(sot - pass.begin());
        EXPECT_LE(promptKept, size_t(n_text_ctx / 2)); // <|startofprev|> and at most half the context - 1
        EXPECT_LE(backend.maxPosition, n_text_ctx);
        // However much is trimmed, the start sequence after <|startofprev|> context survives
        // whole.
        EXPECT_GE(pass.size(), size_t(sot - pass.begin()) + 3); // <|startoftranscript|>, language, task
    }
}

TEST(DecodingLoopTest, DictionaryWordsAreTheContextOfTheFirstWindow)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    // The test's vocabulary gives each single byte a token whose id is the byte value.
    auto bytes = [](std::string_view s) {
        std::vector<int32_t> ids;
        for (unsigned char c : s)
            ids.push_back(int32_t(c));
        return ids;
    };
    auto join = [](std::initializer_list<std::vector<int32_t>> parts) {
        std::vector<int32_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // " hello, world, Quillo": the vocabulary has " hello" and " world"; the rest is bytes.
    const std::vector<int32_t> hello = {kHello}, world = join({bytes(","), {kWorld}}),
                               quillo = bytes(", Quillo");
    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        int n_text_ctx;
        std::optional<std::vector<int32_t>> promptTokens;
        std::vector<int32_t> expected; // between <|startofprev|> and <|startoftranscript|>
    };
    const std::vector<Case> cases = {
        {"all words", {"hello", "world", "Quillo"}, 448, {}, join({hello, world, quillo})},
        {"spacing tidied, empty words left out",
         {"  hello\n", "", " \t", "world"},
         448,
         {},
         join({hello, world})},
        // Room for 10 tokens (22 / 2 - 1): ", Quillo" (8) no longer fits after the first two (3),
        // but a later short word does.
        {"cut to whole words",
         {"hello", "world", "Quillo", "hello"},
         22,
         {},
         join({hello, world, bytes(","), hello})},
        {"explicit prompt tokens win", {"hello"}, 448, std::vector<int32_t>{kWorld}, {kWorld}},
        {"no words, no context", {}, 448, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions o = english();
        o.promptWords = c.words;
        // When promptTokens is set, it replaces the words. An empty optional leaves the words in
        // use.
        o.promptTokens = c.promptTokens;
        o.temperatureFallbackCount = 0;
        ScriptedBackend backend(t, sayTokens(t, {ts(t, 0), kHello, ts(t, 1.0)}));
        Outcome run = transcribeScripted(backend, t, 1000, o, c.n_text_ctx);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_FALSE(backend.passes.empty());
        const auto& pass = backend.passes[0];
        const auto sot = std::find(pass.begin(), pass.end(), t.sot());
        std::vector<int32_t> context(pass.begin(), sot);
        if (c.expected.empty()) {
            EXPECT_TRUE(context.empty());
        } else {
            ASSERT_FALSE(context.empty());
            EXPECT_EQ(context.front(), t.sotPrev());
            EXPECT_EQ(std::vector<int32_t>(context.begin() + 1, context.end()), c.expected);
            // The words may take at most n_text_ctx / 2 - 1 tokens. At 22 that is 10.
            EXPECT_LE(context.size() - 1, size_t(c.n_text_ctx / 2 - 1));
        }
    }
}

// With a draft, the rules still decide every token: logits that are a fixed pseudo-random function
// of the tokens so far put timestamps and text about level, and a space, a non-speech symbol or
// end-of-text on top now and then, so that pairing, ordering, forced timestamps, suppression, the
// length limit and fallbacks all decide somewhere. Whatever the draft, the tokens are the plain
// ones; a right draft is taken in passes of many tokens.
TEST(DecodingLoopTest, DraftCheckedDecodingAppliesEveryRuleAtEveryPosition)
{
    auto tok = makeTokenizer();
    const Tokenizer& t = *tok;
    Script script = [&](const StepContext& ctx, std::vector<float>& logits) {
        // Folds every history token into a 64-bit hash by xor then multiply. The same history
        // always seeds the same logits, whichever path reached it.
        uint64_t h = 1469598103934665603ull;
        for (int32_t id : ctx.history)
            h = (h ^ uint64_t(uint32_t(id))) * 1099511628211ull;
        std::mt19937_64 rng(h);
        std::normal_distribution<float> noise(12.0f, 3.0f);
        for (int k = 0; k < 300; ++k)
            logits[size_t(rng() % uint64_t(t.eot()))] = noise(rng);
        for (int k = 0; k < 100; ++k)
            logits[size_t(t.timestampBegin() + int32_t(rng() % 1501u))] = noise(rng);
        // The space, a non-speech symbol and end-of-text get 2 extra, so they reach the top now
        // and then and are suppressed or end the window.
        for (int32_t id : {kSpace, kMusic, t.eot()})
            logits[size_t(id)] = noise(rng) + 2.0f;
    };
    struct Case
    {
        std::string name;
        DecodeOptions options;
    };
    DecodeOptions greedy = english();
    greedy.temperatureFallbackCount = 0;
    std::vector<Case> cases = {{"default options", english()},
                               {"timestamps", greedy},
                               {"no timestamps", greedy},
                               {"fixed token count", greedy}};
    // Cases 2 and 3 turn the copied greedy options into a no-timestamp run capped at 23 tokens and
    // a fixed-count run of 37.
    cases[2].options.withoutTimestamps = true;
    cases[2].options.sampleLength = 23; // windows end at the length limit
    cases[3].options.fixedTokenCount = 37;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend plainBackend(t, script);
        const Outcome plain = transcribeScripted(plainBackend, t, 7000, c.options);
        ASSERT_TRUE(plain.ok) << plain.error;
        // The reference tokens come from a run without a draft. Every draft below must reproduce
        // them exactly.
        const std::vector<int32_t> p = draftTokensOf(plain.result);
        ASSERT_GE(p.size(), 20u);

        std::vector<int32_t> everyThirdChanged = p, shuffled = p;
        // Every third reference token becomes " hello", so wrong guesses are spread evenly through
        // the draft.
        for (size_t i = 0; i < p.size(); i += 3)
            everyThirdChanged[i] = kHello;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(4));
        for (const auto& [name, draft] : std::vector<std::pair<std::string, std::vector<int32_t>>>{
                 {"right", p}, {"every third token changed", everyThirdChanged}, {"shuffled", shuffled}}) {
            SCOPED_TRACE(name);
            DecodeOptions o = c.options;
            o.draftTokens = draft;
            ScriptedBackend backend(t, script);
            // eachLimit is 15, and every recorded pass size must stay at or below it.
            backend.eachLimit = 15;
            const Outcome run = transcribeScripted(backend, t, 7000, o);
            ASSERT_TRUE(run.ok) << run.error;
            EXPECT_EQ(draftTokensOf(run.result), p);
            EXPECT_EQ(run.result.text, plain.result.text);
            ASSERT_EQ(run.result.segments.size(), plain.result.segments.size());
            for (size_t i = 0; i < run.result.segments.size(); ++i) {
                EXPECT_EQ(run.result.segments[i].t0, plain.result.segments[i].t0);
                EXPECT_EQ(run.result.segments[i].temperature, plain.result.segments[i].temperature);
                EXPECT_EQ(run.result.segments[i].avg_logprob, plain.result.segments[i].avg_logprob);
            }
            // Each accepted draft token saves one decoder pass, so passes plus accepted tokens
            // equal the plain run's passes.
            EXPECT_EQ(run.result.decoderPasses + run.result.draftAccepted, plain.result.decoderPasses);
            EXPECT_LE(backend.maxPosition, 448);
            for (int size : backend.eachSizes)
                EXPECT_LE(size, 15);
            // The text that each window decodes past its last whole segment is decoded again in
            // the next one; only the kept segments make the draft, and the guesses grow again
            // after the wrong ones there.
            if (name == "right" && c.name != "default options") {
                // At least three quarters of a right draft must be accepted.
                EXPECT_GE(4 * run.result.draftAccepted, 3 * int(p.size()))
                    << run.result.draftAccepted << " of " << p.size() << " tokens taken from the draft";
            }
            // A draft that is mostly wrong costs passes of hardly more than the one token.
            if (name == "shuffled") {
                int fed = 0;
                for (int size : backend.eachSizes)
                    fed += size;
                // On average each pass may feed at most three tokens when the draft is shuffled.
                EXPECT_LE(fed, 3 * int(backend.eachSizes.size()));
            }
        }
    }
}
