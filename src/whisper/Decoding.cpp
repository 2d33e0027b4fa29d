/*
 * Decodes one window of Whisper audio features into tokens and turns them into timed segments. A
 * WindowDecoder is built from the options. decodeWithFallback() runs decode() once for each
 * temperature until a result passes the quality checks. decode() feeds a start sequence to a
 * DecoderStep, then applies the blank, suppression and timestamp rules to each row of logits
 * before picking a token. An optional DraftCursor proposes expected tokens so one pass can check
 * several of them. splitSegments() turns the chosen tokens into segments and the number of frames
 * to advance; detectLanguage() and compressionRatio() are separate helpers that need no decoder
 * state.
 */
#include "whisper/Decoding.h"

#include "whisper/Kernels.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace whisper {

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Both ends are clamped into the span, and an end before the begin fills nothing. Example: begin
// -3, end 5 on 10 logits sets ids 0..4 to -inf.
void fill(std::span<float> logits, int64_t begin, int64_t end)
{
    begin = std::clamp<int64_t>(begin, 0, int64_t(logits.size()));
    end = std::clamp<int64_t>(end, begin, int64_t(logits.size()));
    std::fill(logits.begin() + begin, logits.begin() + end, kNegInf);
}

float maxOf(std::span<const float> x)
{
    return kernels::maxOf(x.data(), x.size());
}

// log(sum(exp(x))) over a range; -inf for an empty or fully suppressed range. Suppressed (-inf)
// entries add nothing.
float logSumExp(std::span<const float> x)
{
    const float maxValue = maxOf(x);
    if (maxValue == kNegInf)
        return kNegInf;
    return maxValue + std::log(kernels::sumExpBelow(x.data(), x.size(), maxValue));
}

// First index of the largest value (ties: the lowest id, as an argmax over the logits).
int32_t argMax(std::span<const float> x)
{
    const float m = maxOf(x);
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] == m)
            return int32_t(i);
    }
    // Reached only when no entry equals the maximum, as with a NaN maximum; id 0 is returned then.
    return 0;
}

} // namespace

// Runs a single pass of <|startoftranscript|> at position 0 and softmaxes over the language tokens
// alone. An English-only tokenizer, or logits too short to hold every language token, yields a
// default LanguageDetection.
LanguageDetection detectLanguage(DecoderStep& step, const Tokenizer& tokenizer)
{
    LanguageDetection detection;
    if (!tokenizer.isMultilingual())
        return detection;
    const int32_t sot = tokenizer.sot();
    std::span<const float> logits = step.decode(std::span<const int32_t>(&sot, 1), 0);
    const int begin = tokenizer.languageBegin();
    const int count = tokenizer.languageCount();
    if (logits.size() < size_t(begin + count))
        return detection;
    std::span<const float> languageLogits = logits.subspan(size_t(begin), size_t(count));
    const auto best = std::max_element(languageLogits.begin(), languageLogits.end()) - languageLogits.begin();
    const float lse = logSumExp(languageLogits);
    detection.token = int32_t(begin + best);
    detection.code = tokenizer.languageCode(detection.token);
    // The probability is relative to the other languages only, not to the whole vocabulary; the
    // first of equal maxima wins.
    detection.probability = lse == kNegInf ? 0.0f : std::exp(languageLogits[size_t(best)] - lse);
    return detection;
}

// compress2 writes the real compressed size back into `bound`. Example: 300 bytes of a repeated
// phrase compressing to 60 give 5.0, above the default threshold of 2.4, so the window is retried.
// Empty text gives 0, and so does a zlib failure.
float compressionRatio(std::string_view text)
{
    uLongf bound = compressBound(uLong(text.size()));
    std::vector<Bytef> out(bound);
    if (compress2(out.data(), &bound, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK ||
        bound == 0)
        return 0.0f;
    return float(text.size()) / float(bound);
}

void suppressBlankAtStart(std::span<float> logits, const Tokenizer& tokenizer,
                          std::span<const int32_t> sampled)
{
    // Only the first sampled token of a window is restricted; later blanks are ordinary text.
    if (!sampled.empty())
        return;
    suppressIds(logits, tokenizer.blankTokens());
}

void suppressIds(std::span<float> logits, std::span<const int32_t> ids)
{
    for (int32_t id : ids) {
        // Negative or out-of-vocabulary ids are skipped rather than written out of bounds.
        if (id >= 0 && size_t(id) < logits.size())
            logits[size_t(id)] = kNegInf;
    }
}

void applyTimestampRules(std::span<float> logits, const Tokenizer& tokenizer,
                         std::span<const int32_t> sampled, int maxInitialTimestampIndex)
{
    const int32_t tsBegin = tokenizer.timestampBegin();
    const int64_t n = int64_t(logits.size());
    // Timestamp mode must never switch itself off in the middle of a window.
    logits[size_t(tokenizer.noTimestamps())] = kNegInf;

    const size_t count = sampled.size();
    const bool lastWasTimestamp = count >= 1 && tokenizer.isTimestamp(sampled[count - 1]);
    // With fewer than two tokens sampled, a lone timestamp counts as the opening one, so text or
    // end-of-text must follow it.
    const bool penultimateWasTimestamp = count < 2 || tokenizer.isTimestamp(sampled[count - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            fill(logits, tsBegin, n); // a pair just closed (or the opening one): text or end next
        else
            fill(logits, 0, tokenizer.eot()); // text just ended: its closing timestamp or end next
    }

    for (size_t i = count; i-- > 0;) {
        if (tokenizer.isTimestamp(sampled[i])) {
            // Never go back in time; a segment's end must lie after its start, while the next
            // segment may start where the previous one ended.
            const int32_t last = sampled[i];
            // The bound is a token id. Example: after [ts+50, "hello"], the closing timestamp must
            // be ts+51 or later. After [ts+50, "hello", ts+80], the text is barred, and ts+80
            // itself may open the next segment.
            const int64_t firstAllowed = (lastWasTimestamp && !penultimateWasTimestamp) ? last : last + 1;
            fill(logits, tsBegin, firstAllowed);
            break;
        }
    }

    // The first token of a window must be a timestamp (even end-of-text is barred), and with a
    // limit it is at most tsBegin + maxInitialTimestampIndex.
    if (count == 0) {
        fill(logits, 0, tsBegin);
        if (maxInitialTimestampIndex >= 0)
            fill(logits, int64_t(tsBegin) + maxInitialTimestampIndex + 1, n);
    }

    // Both sides share the softmax normaliser, so comparing the log-sum over the timestamps with the
    // best text logit compares their probabilities.
    const float bestText = maxOf(std::span<const float>(logits).subspan(0, size_t(tsBegin)));
    const float timestampMass = logSumExp(std::span<const float>(logits).subspan(size_t(tsBegin)));
    // When all text is already suppressed, bestText is -inf and this refill changes nothing; if
    // the timestamps are all suppressed too, both sides are -inf and the text stays allowed.
    if (timestampMass > bestText)
        fill(logits, 0, tsBegin);
}

// End-of-text and the other specials are dropped from the draft, and so are timestamps in
// <|notimestamps|> mode, since decoding can never choose them.
DraftCursor::DraftCursor(const Tokenizer& tokenizer, std::span<const int32_t> draft, bool withoutTimestamps)
    : m_tokenizer(&tokenizer)
{
    for (int32_t id : draft) {
        if ((id >= 0 && id < tokenizer.eot()) || (!withoutTimestamps && tokenizer.isTimestamp(id)))
            m_draft.push_back(id);
    }
}

std::span<const int32_t> DraftCursor::expected(size_t count) const
{
    // While m_skip is set, the token at m_next is taken to be replaced and the guess starts one
    // further on. The length is capped by the request, by m_budget and by what is left of the
    // draft.
    const size_t from = std::min(m_next + (m_skip ? 1 : 0), m_draft.size());
    return std::span<const int32_t>(m_draft).subspan(from,
                                                     std::min({count, m_budget, m_draft.size() - from}));
}

void DraftCursor::checked(size_t proposed, size_t taken)
{
    if (proposed == 0)
        return;
    // The budget doubles while whole proposals are accepted and otherwise drops to twice what was
    // taken, kept within 1..kMaxGuess. Example: budget 4 with all 4 taken gives 8; 1 of 4 taken
    // gives 2; none taken gives 1.
    m_budget =
        std::clamp<size_t>(2 * (taken == proposed ? std::max(m_budget, proposed) : taken), 1, kMaxGuess);
}

void DraftCursor::follow(std::span<const int32_t> decoded)
{
    if (decoded.empty() || m_draft.empty())
        return;
    const int32_t chosen = decoded.back();
    const std::span<const int32_t> next = expected(1);
    // The chosen token is the expected one, so the cursor steps past it, and also past the skipped
    // token if there was one.
    if (!next.empty() && next[0] == chosen) {
        m_next += m_skip ? 2 : 1;
        m_skip = false;
        return;
    }
    // The nearest place behind the latest two tokens, else behind the chosen one alone a few
    // tokens away (a common word recurs too often to be looked for further).
    for (size_t context : {size_t(2), size_t(1)}) {
        if (decoded.size() < context)
            continue;
        const size_t reach = context == 2 ? 64 : 8;
        size_t best = 0, bestDistance = reach + 1;
        // `after` is the draft position right behind a match, and the strict comparison keeps the
        // earliest of equally near matches. Example: m_next 10 with the last two tokens matching
        // draft[14..15] gives after 16, distance 6, within 64, so m_next becomes 16.
        for (size_t after = context; after <= m_draft.size(); ++after) {
            const size_t distance = after > m_next ? after - m_next : m_next - after;
            if (distance < bestDistance && std::equal(decoded.end() - ptrdiff_t(context), decoded.end(),
                                                      m_draft.begin() + ptrdiff_t(after - context))) {
                best = after;
                bestDistance = distance;
            }
        }
        if (bestDistance <= reach) {
            m_next = best;
            m_skip = false;
            return;
        }
    }
    // Text the draft lacks. The place in the draft stays until the text meets it again; the next
    // guess is that the chosen token took the expected one's place, unless it is a timestamp where
    // the draft has text.
    m_skip = m_next < m_draft.size() &&
             !(m_tokenizer->isTimestamp(chosen) && !m_tokenizer->isTimestamp(m_draft[m_next]));
}

// The suppression list is built once per options. A -1 entry expands to the non-speech tokens, and
// ids outside the vocabulary are dropped.
WindowDecoder::WindowDecoder(const Tokenizer& tokenizer, const DecodeOptions& options, int n_text_ctx)
    : m_tokenizer(tokenizer), m_options(options), m_nTextCtx(n_text_ctx)
{
    if (!options.suppressTokens) {
        m_suppress = tokenizer.nonSpeechTokens();
    } else {
        for (int32_t id : *options.suppressTokens) {
            if (id == -1) {
                std::vector<int32_t> nonSpeech = tokenizer.nonSpeechTokens();
                m_suppress.insert(m_suppress.end(), nonSpeech.begin(), nonSpeech.end());
            } else if (id >= 0 && id < tokenizer.vocabSize()) {
                m_suppress.push_back(id);
            }
        }
    }
    // Start, task, language, previous-text and no-speech markers are never text. The language tokens
    // are left out by the reference, but a model that emits one mid-text only produces noise.
    for (int32_t id = tokenizer.sot(); id < tokenizer.timestampBegin(); ++id)
        m_suppress.push_back(id);
    if (options.withoutTimestamps) {
        for (int32_t id = tokenizer.timestampBegin(); id < tokenizer.vocabSize(); ++id)
            m_suppress.push_back(id);
    }
    // Sorted and deduplicated, so an id named both explicitly and through -1 appears once.
    std::sort(m_suppress.begin(), m_suppress.end());
    m_suppress.erase(std::unique(m_suppress.begin(), m_suppress.end()), m_suppress.end());

    const float maxInitial = options.maxInitialTimestamp.value_or(1.0f);
    // The limit is counted in timestamp steps: the seconds divided by kTimePrecision, rounded. A
    // negative option gives -1, which applyTimestampRules reads as no limit.
    m_maxInitialTimestampIndex = maxInitial >= 0.0f ? int(std::lround(maxInitial / kTimePrecision)) : -1;
}

// Layout: [<|startofprev|>, tail of prompt], <|startoftranscript|>, then for a multilingual model
// the language (English when none is given) and the task, then <|notimestamps|> if requested, then
// the prefix.
std::vector<int32_t> WindowDecoder::startSequence(std::span<const int32_t> prompt,
                                                  int32_t languageToken) const
{
    std::vector<int32_t> core = {m_tokenizer.sot()};
    if (m_tokenizer.isMultilingual()) {
        core.push_back(languageToken >= 0 ? languageToken : m_tokenizer.languageToken("en"));
        core.push_back(m_options.task == DecodingTask::Translate ? m_tokenizer.translate()
                                                                 : m_tokenizer.transcribe());
    }
    if (m_options.withoutTimestamps)
        core.push_back(m_tokenizer.noTimestamps());

    std::vector<int32_t> prefix;
    if (m_options.prefixTokens) {
        for (int32_t id : *m_options.prefixTokens) {
            if (id >= 0 && id < m_tokenizer.eot())
                prefix.push_back(id);
        }
        // Only text ids are kept from the prefix, and at most its last n_text_ctx / 2 of them.
        const size_t keep = std::min(prefix.size(), size_t(std::max(0, m_nTextCtx / 2)));
        prefix.erase(prefix.begin(), prefix.end() - ptrdiff_t(keep));
    }

    // The previous text gets at most half the context, and never so much that no token can follow.
    const int room = m_nTextCtx - int(core.size() + prefix.size()) - 2; // <|startofprev|>, one sample
    // Only the newest part of the prompt is kept. Example: n_text_ctx 448 with 4 core tokens and
    // no prefix gives room 442 and a limit of 223, so the last 223 prompt tokens follow
    // <|startofprev|>.
    const size_t keep = std::min(prompt.size(), size_t(std::max(0, std::min(m_nTextCtx / 2 - 1, room))));
    std::vector<int32_t> tokens;
    if (keep > 0) {
        tokens.push_back(m_tokenizer.sotPrev());
        tokens.insert(tokens.end(), prompt.end() - ptrdiff_t(keep), prompt.end());
    }
    tokens.insert(tokens.end(), core.begin(), core.end());
    tokens.insert(tokens.end(), prefix.begin(), prefix.end());
    return tokens;
}

// Greedy at temperature 0, otherwise top-k sampling. `logprob` is the chosen token's
// log-probability under the suppressed logits at temperature 1, whatever the sampling temperature.
int32_t WindowDecoder::sample(std::span<float> logits, float temperature, std::mt19937_64& rng,
                              float& logprob) const
{
    const float lse = logSumExp(logits);
    // All logits suppressed (-inf) or a NaN: the window ends, and the NaN reaches decode() through
    // `logprob`.
    if (lse == kNegInf || std::isnan(lse)) {
        logprob = lse;
        return m_tokenizer.eot();
    }
    int32_t chosen = argMax(logits);
    if (temperature > 0.0f) {
        const int k = std::max(1, m_options.topK);
        std::vector<int32_t> candidates;
        candidates.reserve(size_t(k) + 1);
        // Keep the k largest finite logits, in descending order.
        for (int32_t id = 0; id < int32_t(logits.size()); ++id) {
            const float v = logits[size_t(id)];
            if (v == kNegInf)
                continue;
            // Candidates stay sorted from largest to smallest; a value equal to the smallest kept
            // one does not displace it, so ties favour the lower id.
            if (int(candidates.size()) == k && v <= logits[size_t(candidates.back())])
                continue;
            auto pos = std::upper_bound(candidates.begin(), candidates.end(), v,
                                        [&](float value, int32_t c) { return value > logits[size_t(c)]; });
            candidates.insert(pos, id);
            if (int(candidates.size()) > k)
                candidates.pop_back();
        }
        std::vector<double> weights(candidates.size());
        // Weights are relative to the top logit, so exp() cannot overflow; the top weight is 1.
        const double top = logits[size_t(candidates.front())];
        double total = 0.0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            weights[i] = std::exp((logits[size_t(candidates[i])] - top) / temperature);
            total += weights[i];
        }
        // Our own draw from the engine's bits, so a seed gives the same tokens with any standard library.
        double r = double(rng() >> 11) * 0x1.0p-53 * total;
        chosen = candidates.back();
        // Walks the cumulative weights. Example: weights 1, 0.5, 0.25 (total 1.75) with r = 1.2
        // skip the first (r becomes 0.2) and choose the second. Rounding past the end keeps the
        // last candidate.
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (r < weights[i]) {
                chosen = candidates[i];
                break;
            }
            r -= weights[i];
        }
    }
    logprob = logits[size_t(chosen)] - lse;
    return chosen;
}

// Decodes one window at one temperature. The result's `failure` is set on cancellation, on NaN and
// on missing logits; otherwise it holds the tokens and the statistics the fallback checks need.
WindowDecode WindowDecoder::decode(DecoderStep& step, std::span<const int32_t> prompt, int32_t languageToken,
                                   float temperature, std::mt19937_64& rng, DraftCursor* draft) const
{
    WindowDecode result;
    result.temperature = temperature;
    const std::vector<int32_t> start = startSequence(prompt, languageToken);
    // The prompt precedes <|startoftranscript|>, so its position is looked up rather than assumed
    // to be 0.
    const size_t sotPos = size_t(std::find(start.begin(), start.end(), m_tokenizer.sot()) - start.begin());
    const size_t vocab = size_t(m_tokenizer.vocabSize());

    const int room = m_nTextCtx - int(start.size());
    int maxTokens = m_options.fixedTokenCount > 0 ? m_options.fixedTokenCount : m_options.sampleLength;
    // The sequence must fit in the text context, so the token budget shrinks by the start
    // sequence's length and never goes below 0.
    maxTokens = std::max(0, std::min(maxTokens, room));

    // Each pass yields `rows`: the logits after the last token it was run for, then after each of
    // the `proposed` draft tokens fed behind it. Sampled tokens are the same either way, since a
    // row is what a pass of its token alone gives; a draft only saves passes.
    if (temperature != 0.0f)
        draft = nullptr;
    // A draft is used only at temperature 0, where each token is fixed by its logits alone.
    const int passLimit = draft ? step.maxDecodeEach() : 0;
    std::vector<int32_t> proposed, batch;
    std::span<const float> rows;
    auto pass = [&](std::span<const int32_t> tokens, int n_past, bool withDraft) {
        proposed.clear();
        if (withDraft && int(tokens.size()) < passLimit) {
            // Rows past the last token the window may take would be of no use.
            const int useful = maxTokens - int(result.tokens.size()) - 1;
            const int count = std::min(passLimit - int(tokens.size()), useful);
            if (count > 0) {
                const std::span<const int32_t> next = draft->expected(size_t(count));
                proposed.assign(next.begin(), next.end());
            }
        }
        if (proposed.empty()) {
            rows = step.decode(tokens, n_past);
            return rows.size() == vocab;
        }
        batch.assign(tokens.begin(), tokens.end());
        batch.insert(batch.end(), proposed.begin(), proposed.end());
        const std::span<const float> all = step.decodeEach(batch, n_past);
        if (all.size() != batch.size() * vocab)
            return false;
        // `all` holds one row per batch token. The rows start at the last of `tokens`, giving
        // proposed.size() + 1 rows.
        rows = all.subspan((tokens.size() - 1) * vocab);
        return true;
    };
    auto noLogits = [&] {
        result.failure = "the decoder gave no logits";
        return result;
    };

    // The no-speech probability is read at the <|startoftranscript|> position, before any rule.
    const bool sotLast = sotPos + 1 == start.size();
    // The start sequence is split at <|startoftranscript|> so that its logits, which the no-speech
    // probability needs, form a row of their own. A draft can ride on this pass only when nothing
    // follows that token.
    if (!pass(std::span<const int32_t>(start.data(), sotPos + 1), 0, sotLast))
        return noLogits();
    {
        const std::span<const float> logits = rows.first(vocab);
        const float lse = logSumExp(logits);
        result.noSpeechProb = lse == kNegInf ? 0.0f : std::exp(logits[size_t(m_tokenizer.noSpeech())] - lse);
    }
    // The rest of the start sequence continues at the position after <|startoftranscript|>.
    if (!sotLast && !pass(std::span<const int32_t>(start).subspan(sotPos + 1), int(sotPos + 1), true))
        return noLogits();

    std::vector<float> work(vocab);
    bool first = true;
    while (int(result.tokens.size()) < maxTokens) {
        int32_t next = -1; // the token the next pass runs for
        // A row after the first is read only when the token before it matched the draft token fed
        // behind it, so `row` never goes past the rows the pass produced.
        for (size_t row = 0; next < 0; ++row) {
            if (isCancelled(m_options)) {
                result.failure = kCancelledError;
                return result;
            }
            const std::span<const float> logits = rows.subspan(row * vocab, vocab);
            std::copy(logits.begin(), logits.end(), work.begin());
            std::span<float> w(work);
            // The order matters: the timestamp rule compares what is left after the blank and id
            // suppression.
            if (m_options.suppressBlank)
                suppressBlankAtStart(w, m_tokenizer, result.tokens);
            suppressIds(w, m_suppress);
            if (!m_options.withoutTimestamps)
                applyTimestampRules(w, m_tokenizer, result.tokens, m_maxInitialTimestampIndex);
            if (m_options.fixedTokenCount > 0)
                w[size_t(m_tokenizer.eot())] = kNegInf;

            float logprob = 0.0f;
            const int32_t token = sample(w, temperature, rng, logprob);
            if (std::isnan(logprob)) {
                result.failure = "the model produced invalid values (NaN)";
                return result;
            }
            if (first) {
                result.firstTokenLogprob = logprob;
                first = false;
            }
            // End-of-text's log-probability is added before the check below, so the sum covers it
            // too.
            result.sumLogprob += logprob;
            if (token == m_tokenizer.eot()) {
                result.endedWithEot = true;
                break;
            }
            result.tokens.push_back(token);
            if (draft)
                draft->follow(result.tokens);
            // A matching draft token already has its next row in `rows`, so no new pass is needed
            // for it.
            const bool fromDraft = row < proposed.size() && token == proposed[row];
            if (fromDraft)
                ++result.draftAccepted;
            if (draft && !fromDraft)
                draft->checked(proposed.size(), row);
            if (int(result.tokens.size()) >= maxTokens)
                break;
            if (!fromDraft)
                next = token;
        }
        if (next < 0)
            break;
        ++result.decoderPasses;
        // n_past counts the tokens before `next`, so after a rejected draft token the pass runs
        // again at that token's position.
        if (!pass(std::span<const int32_t>(&next, 1), int(start.size() + result.tokens.size()) - 1, true))
            return noLogits();
    }

    // The divisor is the number of kept tokens plus one. Example: three tokens at -0.1, -0.2 and
    // -0.3 plus end-of-text at -0.4 give -1.0 / 4 = -0.25.
    result.avgLogprob = result.sumLogprob / float(result.tokens.size() + 1);
    result.text = m_tokenizer.decode(result.tokens);
    result.compressionRatio = compressionRatio(result.text);
    return result;
}

// Defaults (0, +0.2, 5 fallbacks) give about 0, 0.2, 0.4, 0.6, 0.8 and 1.0. Values clamped to 0
// repeat greedy decoding, so that repeat is dropped.
std::vector<float> WindowDecoder::temperatures() const
{
    std::vector<float> list;
    const int fallbacks = std::max(0, m_options.temperatureFallbackCount);
    for (int i = 0; i <= fallbacks; ++i) {
        const float t =
            std::max(0.0f, m_options.temperature + float(i) * m_options.temperatureIncrementOnFallback);
        // Greedy decoding gives the same tokens every time; one try is enough.
        if (t == 0.0f && !list.empty() && list.back() == 0.0f)
            continue;
        list.push_back(t);
    }
    return list;
}

// Each check is skipped when its threshold is unset. Example with the defaults: compression ratio
// 3.1 triggers a retry, unless the no-speech probability is above 0.6 and the average
// log-probability is below -1.0.
bool WindowDecoder::needsFallback(const WindowDecode& r) const
{
    const auto& o = m_options;
    bool fallback = false;
    if (o.compressionRatioThreshold && r.compressionRatio > *o.compressionRatioThreshold)
        fallback = true; // repetitive
    if (o.logProbThreshold && r.avgLogprob < *o.logProbThreshold)
        fallback = true; // unsure as a whole
    if (o.firstTokenLogProbThreshold && r.firstTokenLogprob < *o.firstTokenLogProbThreshold)
        fallback = true; // unsure from the start
    // Silence is not a failure to retry: it is skipped.
    if (o.noSpeechThreshold && r.noSpeechProb > *o.noSpeechThreshold && o.logProbThreshold &&
        r.avgLogprob < *o.logProbThreshold)
        fallback = false;
    return fallback;
}

// Example with the defaults: no-speech probability 0.8 with an average of -1.5 is silent, while
// -0.5 is speech. Without logProbThreshold, the no-speech probability decides alone.
bool WindowDecoder::isSilent(const WindowDecode& r) const
{
    const auto& o = m_options;
    if (!o.noSpeechThreshold || r.noSpeechProb <= *o.noSpeechThreshold)
        return false;
    return !(o.logProbThreshold && r.avgLogprob > *o.logProbThreshold);
}

// Returns the last attempt even if it still fails the checks. Passes and accepted draft tokens are
// summed over all attempts, and the same `rng` runs on through them.
WindowDecode WindowDecoder::decodeWithFallback(DecoderStep& step, std::span<const int32_t> prompt,
                                               int32_t languageToken, std::mt19937_64& rng,
                                               DraftCursor* draft) const
{
    WindowDecode result;
    int passes = 0, accepted = 0;
    for (float t : temperatures()) {
        result = decode(step, prompt, languageToken, t, rng, draft);
        passes += result.decoderPasses;
        accepted += result.draftAccepted;
        if (!result.failure.empty() || !needsFallback(result))
            break;
    }
    result.decoderPasses = passes;
    result.draftAccepted = accepted;
    return result;
}

// Turns a window's tokens into segments with absolute times (a frame is 10 ms) and the frames to
// advance before the next window.
WindowSegments splitSegments(const Tokenizer& tokenizer, const WindowDecode& decoded, int windowStartFrame,
                             int windowFrames)
{
    WindowSegments out;
    const std::vector<int32_t>& tokens = decoded.tokens;
    const double timeOffset = windowStartFrame * 0.01;
    const int32_t tsBegin = tokenizer.timestampBegin();

    auto makeSegment = [&](size_t begin, size_t end, double t0, double t1) {
        std::span<const int32_t> slice(tokens.data() + begin, end - begin);
        Segment s;
        s.text = tokenizer.decode(slice);
        s.t0 = t0;
        s.t1 = t1;
        s.avg_logprob = decoded.avgLogprob;
        s.no_speech_prob = decoded.noSpeechProb;
        s.temperature = decoded.temperature;
        s.compression_ratio = decoded.compressionRatio;
        s.tokens.assign(slice.begin(), slice.end());
        // An instant or a text of blanks is no segment (the reference clears them too).
        const bool blank = s.text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!blank && s.t1 > s.t0)
            out.segments.push_back(std::move(s));
    };

    const size_t n = tokens.size();
    std::vector<size_t> cuts; // positions right after a pair of consecutive timestamps
    // Example: [ts0.00, Hello, ts1.20, ts1.20, world, ts2.40] has a cut at 3. It ends in a single
    // timestamp, so n = 6 is added. This gives 0.00-1.20 "Hello" and 1.20-2.40 "world", and the
    // whole window is consumed.
    for (size_t i = 0; i + 1 < n; ++i) {
        if (tokenizer.isTimestamp(tokens[i]) && tokenizer.isTimestamp(tokens[i + 1]))
            cuts.push_back(i + 1);
    }
    const bool singleTimestampEnding =
        n >= 2 && !tokenizer.isTimestamp(tokens[n - 2]) && tokenizer.isTimestamp(tokens[n - 1]);

    if (!cuts.empty()) {
        if (singleTimestampEnding)
            cuts.push_back(n);
        size_t last = 0;
        for (size_t cut : cuts) {
            const int32_t first = tokens[last];
            const int32_t lastToken = tokens[cut - 1];
            const double t0 =
                tokenizer.isTimestamp(first) ? timeOffset + (first - tsBegin) * kTimePrecision : timeOffset;
            const double t1 = timeOffset + (lastToken - tsBegin) * kTimePrecision;
            makeSegment(last, cut, t0, t1);
            last = cut;
        }
        // Otherwise tokens after the last cut form no segment, and the seek stops at the last
        // complete timestamp. Example: [ts0.00, A, ts1.00, ts1.00, B] keeps "A" and resumes at
        // 1.00 s, so "B" is decoded again in the next window.
        if (singleTimestampEnding)
            out.seekFrames = windowFrames;
        else
            out.seekFrames = (tokens[last - 1] - tsBegin) * kFramesPerTimestamp;
    } else {
        // Without a timestamp pair, one segment covers the window; it ends at the last timestamp
        // when that is not the zero one.
        double duration = windowFrames * 0.01;
        for (size_t i = n; i-- > 0;) {
            if (tokenizer.isTimestamp(tokens[i])) {
                if (tokens[i] != tsBegin)
                    duration = (tokens[i] - tsBegin) * kTimePrecision;
                break;
            }
        }
        makeSegment(0, n, timeOffset, timeOffset + duration);
        out.seekFrames = windowFrames;
    }
    // Always move on, whatever the model wrote.
    if (out.seekFrames <= 0 || out.seekFrames > windowFrames)
        out.seekFrames = windowFrames;
    return out;
}

} // namespace whisper
