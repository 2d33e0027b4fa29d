/*
 * Transcribes a long audio window by window. It first settles the language: the requested one,
 * detection on the first window, or English for English-only models. It seeds the context from
 * prompt tokens or prompt words, then walks each clip range in 30 s windows: encode, optionally
 * detect, decode with temperature fallback, skip silence, cut into segments and seek by the last
 * timestamp. The history of text and timestamp tokens grows across windows, while promptStart
 * decides how much of it later windows see. The draft cursor and the random generator persist from
 * window to window, so windows must be decoded in order.
 */
#include "whisper/Decoding.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace whisper {

namespace {

std::string lowercase(std::string s)
{
    // Each byte goes through unsigned char, since std::tolower on a negative char value is
    // undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t\r\n");
    // An empty or all-whitespace string has no first non-space, so it returns empty; otherwise the
    // last non-space is never before begin.
    if (begin == std::string::npos)
        return {};
    const size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// The parts of the audio to decode, as [start, end) mel frames.
std::vector<std::pair<int, int>> clipRanges(const std::vector<float>& clipTimestamps, int contentFrames)
{
    std::vector<int> points;
    for (float t : clipTimestamps) {
        if (std::isfinite(t))
            points.push_back(std::clamp(int(std::lround(double(t) * 100.0)), 0, contentFrames));
    }
    if (points.empty())
        return {{0, contentFrames}};
    // An odd count leaves the last start open to the end: {5, 10, 20} s gives [500, 1000) and
    // [2000, contentFrames).
    if (points.size() % 2 == 1)
        points.push_back(contentFrames);
    std::vector<std::pair<int, int>> ranges;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        // Empty or reversed pairs are dropped; points are not sorted, so ranges may overlap, which
        // the seek in transcribeWindows absorbs.
        if (points[i] < points[i + 1])
            ranges.emplace_back(points[i], points[i + 1]);
    }
    return ranges;
}

} // namespace

std::vector<int32_t> promptFromWords(const Tokenizer& tokenizer, const std::vector<std::string>& words,
                                     size_t maxTokens)
{
    std::vector<int32_t> tokens;
    for (const std::string& raw : words) {
        // One line of ordinary spacing: a word with line breaks or tabs would read as a new section.
        std::string word;
        // Runs of spaces, tabs and line breaks collapse to one space and leading ones are dropped:
        // "\tNew\n\nYork " becomes "New York".
        for (char c : raw) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (space && (word.empty() || word.back() == ' '))
                continue;
            word += space ? ' ' : c;
        }
        while (!word.empty() && word.back() == ' ')
            word.pop_back();
        if (word.empty())
            continue;
        // The separator is encoded with the word, so it counts against maxTokens too.
        const std::vector<int32_t> piece = tokenizer.encode((tokens.empty() ? " " : ", ") + word);
        // A word that does not fit is skipped, but a later shorter one may still fit.
        if (tokens.size() + piece.size() <= maxTokens)
            tokens.insert(tokens.end(), piece.begin(), piece.end());
    }
    return tokens;
}

bool transcribeWindows(WindowBackend& backend, const Tokenizer& tokenizer, int contentFrames, int n_text_ctx,
                       const DecodeOptions& options, TranscriptionResult& result, std::string& error)
{
    result = TranscriptionResult{};

    // An absent language and "auto" both mean no request.
    std::string requested = lowercase(options.language.value_or(""));
    if (requested == "auto")
        requested.clear();

    int32_t languageToken = -1;
    bool detect = false;
    const auto codes = Tokenizer::allLanguageCodes();
    // The code is checked against every known code before the model is consulted, so a misspelt
    // code fails even on an English-only model.
    if (!requested.empty() && std::find(codes.begin(), codes.end(), requested) == codes.end()) {
        error = "unknown language code \"" + requested + "\"";
        return false;
    }
    if (!tokenizer.isMultilingual()) {
        result.language = "en";
    } else {
        if (!requested.empty()) {
            languageToken = tokenizer.languageToken(requested);
            if (languageToken < 0) {
                error = "this model has no language \"" + requested + "\"";
                return false;
            }
        }
        // Without the forced language token the model's own choice stands, which is what detection reads.
        detect = options.detectLanguage.value_or(requested.empty()) || !options.usePrefillPrompt;
        if (!detect && languageToken < 0)
            languageToken = tokenizer.languageToken("en");
        if (!detect)
            result.language = tokenizer.languageCode(languageToken);
    }

    const WindowDecoder decoder(tokenizer, options, n_text_ctx);
    std::mt19937_64 rng(options.seed);
    DraftCursor draft(tokenizer, options.draftTokens, options.withoutTimestamps);

    std::vector<int32_t> history; // tokens of the text so far, the context of later windows
    if (options.promptTokens) {
        for (int32_t id : *options.promptTokens) {
            // Only ids below <|endoftext|> are kept, so special tokens never enter the context.
            if (id >= 0 && id < tokenizer.eot())
                history.push_back(id);
        }
    } else if (!options.promptWords.empty()) {
        // The budget matches the prompt cut of startSequence: n_text_ctx 448 gives 223 tokens.
        history = promptFromWords(tokenizer, options.promptWords, size_t(std::max(0, n_text_ctx / 2 - 1)));
    }
    size_t promptStart = 0;
    int windowsDecoded = 0;
    const int clipFrames = int(std::lround(std::max(0.0f, options.windowClipTime) * 100.0f));

    int seek = 0;
    bool stop = false;
    for (const auto& [clipStart, clipEnd] : clipRanges(options.clipTimestamps, contentFrames)) {
        // Seek never moves back, so an overlapping or earlier range is not decoded twice.
        seek = std::max(seek, clipStart);
        while (!stop && seek < clipEnd) {
            // Reaching maxWindowSeek ends the whole transcription, not just this clip range.
            if (options.maxWindowSeek && seek >= *options.maxWindowSeek) {
                stop = true;
                break;
            }
            const int windowFrames = std::min(kFramesPerWindow, clipEnd - seek);
            // A trailing piece shorter than the clip time is dropped once a window was decoded:
            // windowClipTime 0.5 gives 50 frames, so a 30-frame remainder moves on to the next
            // range.
            if (windowsDecoded > 0 && windowFrames < clipFrames)
                break;
            if (isCancelled(options)) {
                error = kCancelledError;
                return false;
            }
            if (!backend.encodeWindow(seek, error))
                return false;
            // Detection runs once, on the first window, after encodeWindow, because it decodes
            // against that window.
            if (detect) {
                const LanguageDetection detection = detectLanguage(backend, tokenizer);
                if (detection.token < 0) {
                    error = "language detection failed: the decoder gave no logits";
                    return false;
                }
                languageToken = detection.token;
                result.language = detection.code;
                result.languageProbability = detection.probability;
                detect = false;
            }

            const std::span<const int32_t> prompt = std::span<const int32_t>(history).subspan(promptStart);
            const WindowDecode decoded = decoder.decodeWithFallback(
                backend, prompt, languageToken, rng, options.draftTokens.empty() ? nullptr : &draft);
            result.decoderPasses += decoded.decoderPasses;
            result.draftAccepted += decoded.draftAccepted;
            if (decoded.failure == kCancelledError) {
                error = kCancelledError;
                return false;
            }
            if (!decoded.failure.empty()) {
                error =
                    "cannot decode the window at " + std::to_string(seek / 100) + " s: " + decoded.failure;
                return false;
            }
            ++windowsDecoded;
            // A silent window consumes all its frames and adds nothing to the history.
            if (decoder.isSilent(decoded)) {
                seek += windowFrames;
                continue;
            }

            WindowSegments split = splitSegments(tokenizer, decoded, seek, windowFrames);
            for (Segment& segment : split.segments) {
                // The history takes text and timestamp tokens before special ones are stripped, so
                // the context keeps timestamps whatever skipSpecialTokens says.
                for (int32_t id : segment.tokens) {
                    if (id < tokenizer.eot() || tokenizer.isTimestamp(id))
                        history.push_back(id);
                }
                if (options.skipSpecialTokens)
                    std::erase_if(segment.tokens, [&](int32_t id) { return tokenizer.isSpecial(id); });
                result.segments.push_back(std::move(segment));
            }
            seek += split.seekFrames;
            // Text sampled at a high temperature is a poor context for the next window.
            if (!options.conditionOnPreviousText || decoded.temperature > 0.5f)
                promptStart = history.size();
        }
        if (stop)
            break;
    }

    std::string text;
    for (const Segment& segment : result.segments)
        text += segment.text;
    result.text = trimmed(text);
    return true;
}

} // namespace whisper
