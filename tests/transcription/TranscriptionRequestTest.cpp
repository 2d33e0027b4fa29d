// The transcription request: engine presence, the file check, the options built from the
// settings, the log lines and the clean-up of the engine's text. Uses a fake engine.
#include "core/LogLines.h"
#include "transcription/ServiceTestSupport.h"

#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "transcription/TextCleanup.h"
#include "transcription/WhisperSpeechEngine.h"
#include "whisper/DecodeOptions.h"

#include <QTemporaryDir>

#include <limits>

namespace {

const QString tiny = QStringLiteral("openai_whisper-tiny");
const QString base = QStringLiteral("openai_whisper-base");

// Each test gets a temporary folder holding a file named take-1.wav.
class TranscriptionRequestTest : public ServiceTestBase
{
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_audio = m_dir.filePath("take-1.wav");
        QFile file(m_audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes are enough, since only the file's presence is checked here; a missing file
        // has its own test.
        file.write("RIFF");
    }

    // A service whose engine is loaded and answers with `segments`.
    std::unique_ptr<TranscriptionService> readyService(const QStringList& segments = {})
    {
        // Clearing first keeps segments from an earlier call out of this service; each text
        // becomes one segment from 0 to 1 s.
        m_factory->segments.clear();
        for (const QString& text : segments)
            m_factory->segments.append(TranscriptionSegment{text, 0.0, 1.0});
        auto service = makeService();
        // EXPECT instead of ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
        settle();
        return service;
    }

    // The request runs to its end inside waitFor's event loop.
    Result<QString> run(TranscriptionService& service, const QString& path)
    {
        return QCoro::waitFor(service.transcribeFile(path));
    }

    QTemporaryDir m_dir;
    QString m_audio;
};

// The engine's segments, the text the request returns and the raw text it logs.
struct CleanUpCase
{
    const char* name;
    // The segment texts exactly as the engine returns them, spaces included.
    QStringList segments;
    // The cleaned text the request returns; empty means it counted as too short.
    QString result;
    // The joined text before markers and short results are removed, as the raw text line shows it.
    QString rawLog;
};

// With PrintTo, gtest shows the case's name in failure output instead of its bytes.
void PrintTo(const CleanUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class TranscriptionCleanUpTest : public TranscriptionRequestTest,
                                 public ::testing::WithParamInterface<CleanUpCase>
{
};

TEST_P(TranscriptionCleanUpTest, ReturnsTheCleanTextAndLogsTheRawOne)
{
    const CleanUpCase& c = GetParam();
    auto service = readyService(c.segments);
    LogCapture log(LogCapture::Dictations::Shown);
    const auto outcome = run(*service, m_audio);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), c.result);
    EXPECT_TRUE(log.contains(LogLine::rawText + "'" + c.rawLog + "'"))
        << log.lines().join('\n').toStdString();
    // An empty result ends with the too-short line; any other result ends with the done line,
    // showing the first 50 characters followed by "...".
    if (c.result.isEmpty()) {
        EXPECT_EQ(log.lines().last(), LogLine::transcriptionTooShort);
    } else {
        EXPECT_EQ(log.lines().last(),
                  LogLine::transcriptionDone + TextCleanup::firstCharacters(c.result, 50) + "...");
    }
}

// Fifty characters plus "yz" make 52, so the done line for the long case shows only the x's.
const QString fifty = QString(50, QLatin1Char('x'));

// Markers are matched ignoring case and with or without brackets or an inner space; removing one
// between words keeps both spaces ("Hallo  Welt"). The raw text trims each segment, drops blank
// ones and joins the rest with one space. Length counts visible characters: the thumbs-up with a
// skin tone is two code points but one character, so it is too short, while adding "!" makes two.
INSTANTIATE_TEST_SUITE_P(
    Texts, TranscriptionCleanUpTest,
    ::testing::Values(CleanUpCase{"OnlyBlankAudio", {"[blank_audio]"}, "", "[blank_audio]"},
                      CleanUpCase{"BlankAudioBetweenWords",
                                  {"Hallo [BLANK_AUDIO] Welt"},
                                  "Hallo  Welt",
                                  "Hallo [BLANK_AUDIO] Welt"},
                      CleanUpCase{"BlankAudioSpelledWithASpace",
                                  {"Guten Tag [Blank Audio]"},
                                  "Guten Tag",
                                  "Guten Tag [Blank Audio]"},
                      CleanUpCase{"OnlyMarkersInSeveralSegments",
                                  {" [SILENCE] ", "[no_speech]", "blank_audio"},
                                  "",
                                  "[SILENCE] [no_speech] blank_audio"},
                      CleanUpCase{"OneCharacterIsTooShort", {"a"}, "", "a"},
                      CleanUpCase{"TwoCharactersAreKept", {"ab"}, "ab", "ab"},
                      CleanUpCase{"OneEmojiIsOneCharacter", {"👍🏽"}, "", "👍🏽"},
                      CleanUpCase{"EmojiAndMarkAreKept", {"👍🏽!"}, "👍🏽!", "👍🏽!"},
                      // The engine starts each segment with a space: one space at each seam.
                      CleanUpCase{"SegmentsJoinedWithOneSpace",
                                  {" Erster Satz.", " Zweiter Satz.", "\nDritter.\n", "  ", " Vierter."},
                                  "Erster Satz. Zweiter Satz. Dritter. Vierter.",
                                  "Erster Satz. Zweiter Satz. Dritter. Vierter."},
                      CleanUpCase{"NoSegments", {}, "", ""},
                      CleanUpCase{"LongTextIsLoggedShortened", {fifty + "yz"}, fifty + "yz", fifty + "yz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptionRequestTest, LogLinesOfARequest)
{
    // Ten characters are fewer than 50, so the done line shows the whole text and "...".
    auto service = readyService({"0123456789"});
    service->setInputLanguage(InputLanguage::German);
    LogCapture log(LogCapture::Dictations::Shown);
    const auto outcome = run(*service, m_audio);
    ASSERT_TRUE(outcome.ok());
    // With the engine already loaded, no initialisation or download lines come before the file
    // check.
    EXPECT_EQ(log.lines(), QStringList({
                               LogLine::transcriptionStarts + "take-1.wav",
                               LogLine::audioFileFound + m_audio,
                               "🎯 Sprache: " + InputLanguages::displayName(InputLanguage::German) +
                                   ", Übersetzen: false, Temp: 0.0",
                               LogLine::rawText + "'0123456789'",
                               LogLine::transcriptionDone + "0123456789...",
                           }));
}

TEST_F(TranscriptionRequestTest, OptionsComeFromTheSettingsExactlyAsTheTableSays)
{
    auto service = readyService({"Hallo Welt"});
    // The settings change after the service exists, so each request reads them when it starts.
    m_settings->setTemperature(0.2f);
    m_settings->setRetryAttempts(8);
    m_settings->setFilterArtifacts(false);
    m_settings->setPauseSensitivity(0.4f);
    m_settings->setParallelWorkers(3);
    service->setInputLanguage(InputLanguage::German);
    service->setTranslateToEnglish(true);
    LogCapture log;
    ASSERT_TRUE(run(*service, m_audio).ok());
    EXPECT_TRUE(log.contains("🎯 Sprache: " + InputLanguages::displayName(InputLanguage::German) +
                             ", Übersetzen: true, Temp: 0.2"));

    // The fake factory keeps every engine it created, and each engine records every
    // transcription's path and options.
    const auto engine = m_factory->engines.last();
    ASSERT_EQ(engine->transcriptions.size(), 1);
    EXPECT_EQ(engine->transcriptions[0].path, m_audio);
    // The fixed options are the engine's defaults (RecognitionRequestMapping below).
    const RecognitionRequest& o = engine->transcriptions[0].options;
    EXPECT_TRUE(o.translateToEnglish);
    // German becomes the code "de".
    EXPECT_EQ(o.language, QString("de"));
    EXPECT_EQ(o.settings.temperature, 0.2f);
    EXPECT_EQ(o.settings.retryAttempts, 8);
    EXPECT_FALSE(o.settings.filterArtifacts);
    EXPECT_EQ(o.settings.pauseSensitivity, 0.4f);
    EXPECT_EQ(o.settings.parallelWorkers, 3);

    // Automatic language: no code. The dictionary's words become the prompt words while the
    // setting is on.
    service->setInputLanguage(InputLanguage::Automatic);
    service->setTranslateToEnglish(false);
    ASSERT_TRUE(run(*service, m_audio).ok());
    m_settings->setDictionaryWords({"Quillo", "Kubernetes"});
    ASSERT_TRUE(run(*service, m_audio).ok());
    const RecognitionRequest& automatic = engine->transcriptions[1].options;
    const RecognitionRequest& withDictionary = engine->transcriptions[2].options;
    // Automatic gives no language code at all, not an empty one.
    EXPECT_FALSE(automatic.language);
    EXPECT_FALSE(automatic.translateToEnglish);
    // Before any words are stored, the request carries no prompt words.
    EXPECT_TRUE(automatic.settings.dictionaryWords.isEmpty());
    EXPECT_EQ(withDictionary.settings.dictionaryWords, QStringList({"Quillo", "Kubernetes"}));
    EXPECT_FALSE(withDictionary.language);
    EXPECT_EQ(withDictionary.settings.temperature, automatic.settings.temperature);
    EXPECT_EQ(withDictionary.settings.pauseSensitivity, automatic.settings.pauseSensitivity);

    // With the dictionary setting off, the stored words stay out of the request.
    m_settings->setDictionaryAsContext(false);
    ASSERT_TRUE(run(*service, m_audio).ok());
    EXPECT_TRUE(engine->transcriptions[3].options.settings.dictionaryWords.isEmpty());
}

TEST(RecognitionRequestMapping, TheEngineReceivesEveryValue)
{
    RecognitionSettings settings;
    settings.temperature = 0.2f;
    settings.retryAttempts = 8;
    settings.filterArtifacts = false;
    settings.pauseSensitivity = 0.4f;
    settings.parallelWorkers = 0;
    const RecognitionRequest options = RecognitionRequest::make(InputLanguage::German, true, settings);
    // The second argument is the worker count used when the settings ask for 0 workers.
    const whisper::DecodeOptions e = WhisperSpeechEngine::engineOptions(options, 2);
    EXPECT_EQ(e.task, whisper::DecodingTask::Translate);
    EXPECT_EQ(e.language, std::string("de"));
    EXPECT_FALSE(e.detectLanguage);
    EXPECT_EQ(e.temperature, 0.2f);
    // The fallback temperature step is pinned at 0.2 here, the same as the temperature.
    EXPECT_EQ(e.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(e.temperatureFallbackCount, 8);
    // The values from here on are fixed and do not depend on the settings.
    EXPECT_EQ(e.sampleLength, 224);
    EXPECT_EQ(e.topK, 5);
    EXPECT_TRUE(e.usePrefillPrompt);
    EXPECT_FALSE(e.skipSpecialTokens);
    EXPECT_FALSE(e.withoutTimestamps);
    EXPECT_FALSE(e.maxInitialTimestamp);
    EXPECT_FALSE(e.maxWindowSeek);
    EXPECT_TRUE(e.clipTimestamps.empty());
    EXPECT_EQ(e.windowClipTime, 1.0f);
    EXPECT_FALSE(e.promptTokens);
    EXPECT_TRUE(e.promptWords.empty());
    EXPECT_FALSE(e.prefixTokens);
    EXPECT_FALSE(e.suppressBlank);
    EXPECT_FALSE(e.suppressTokens);
    EXPECT_EQ(e.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(e.logProbThreshold, -1.0f);
    EXPECT_EQ(e.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(e.noSpeechThreshold, 0.4f);
    EXPECT_EQ(e.concurrentWorkerCount, 2); // 0 workers: as many as the policy allows
    EXPECT_FALSE(e.chunkingStrategy);

    // Dictionary words become prompt words in their stored order.
    settings.dictionaryWords = {"Grüße", "Quillo"};
    EXPECT_EQ(WhisperSpeechEngine::engineOptions(
                  RecognitionRequest::make(InputLanguage::German, false, settings), 2)
                  .promptWords,
              (std::vector<std::string>{"Grüße", "Quillo"}));

    // A positive worker count replaces the engine's own count: 3 wins over 2.
    settings.parallelWorkers = 3;
    EXPECT_EQ(WhisperSpeechEngine::engineOptions(
                  RecognitionRequest::make(InputLanguage::Automatic, false, settings), 2)
                  .concurrentWorkerCount,
              3);
    EXPECT_FALSE(WhisperSpeechEngine::engineOptions(
                     RecognitionRequest::make(InputLanguage::Automatic, false, settings), 2)
                     .language);
    // Stored counts beyond int range are clamped, not wrapped.
    settings.retryAttempts = qint64(1) << 40;
    EXPECT_EQ(WhisperSpeechEngine::engineOptions(
                  RecognitionRequest::make(InputLanguage::Automatic, false, settings), 2)
                  .temperatureFallbackCount,
              std::numeric_limits<int>::max());
}

TEST(TextCleanupTest, TemperatureText)
{
    // The text keeps at least one decimal, as "0.0" and "1.0" show, and otherwise uses the fewest
    // digits that give back the same float; the float just above 0.2 needs "0.20000002".
    EXPECT_EQ(TextCleanup::shortestDecimal(0.0f), "0.0");
    EXPECT_EQ(TextCleanup::shortestDecimal(0.2f), "0.2");
    EXPECT_EQ(TextCleanup::shortestDecimal(1.0f), "1.0");
    EXPECT_EQ(TextCleanup::shortestDecimal(0.45f), "0.45");
    EXPECT_EQ(TextCleanup::shortestDecimal(std::nextafter(0.2f, 1.0f)), "0.20000002");
}

TEST_F(TranscriptionRequestTest, AMissingFileFailsWithoutCallingTheEngine)
{
    auto service = readyService({"Hallo"});
    LogCapture log;
    const QString missing = m_dir.filePath("gone.wav");
    // The missing file is detected before the engine is called: two log lines, InvalidAudioFile,
    // and no recorded transcription.
    const auto outcome = run(*service, missing);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind(), Error::Kind::InvalidAudioFile);
    EXPECT_EQ(log.lines(),
              QStringList({LogLine::transcriptionStarts + "gone.wav", LogLine::audioFileMissing + missing}));
    EXPECT_TRUE(m_factory->engines.last()->transcriptions.isEmpty());
}

TEST_F(TranscriptionRequestTest, WithoutAnEngineTheLastUsedModelIsLoadedFirst)
{
    m_factory->segments = {TranscriptionSegment{"Hallo Welt", 0, 1}};
    {
        auto service = makeService();
        const auto outcome = run(*service, m_audio);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value(), "Hallo Welt");
        // Without a stored last-used model, the request loads tiny before transcribing.
        EXPECT_EQ(m_factory->configs.last().model, tiny); // nothing stored: tiny
    }
    // With base stored, the next service's request loads base instead.
    SettingsFile::standard().setValue(SettingsKeys::lastUsedModel.key(), base);
    auto service = makeService();
    ASSERT_TRUE(run(*service, m_audio).ok());
    EXPECT_EQ(m_factory->configs.last().model, base);

    // The load it starts fails: modelNotLoaded.
    auto failing = makeService();
    // The error is set after the service exists, so it hits the load the request starts, for base,
    // which the successful load before stored as last used.
    m_factory->createErrors[base] = engineError("offline", "offline");
    const auto outcome = run(*failing, m_audio);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind(), Error::Kind::ModelNotLoaded);
}

TEST_F(TranscriptionRequestTest, DictatingWhileTheStartUpLoadRunsFailsWithNoEngine)
{
    auto service = makeService();
    // The gate holds tiny's engine creation, so the startup load stays pending.
    m_factory->createGates[tiny] = std::make_shared<Gate>();
    auto startup = service->loadModel(tiny);
    LogCapture log;
    // A request during that load does not wait for it: it fails at once with
    // SpeechEngineNotInitialized and logs that the engine is already loading.
    const auto outcome = run(*service, m_audio);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind(), Error::Kind::SpeechEngineNotInitialized);
    EXPECT_TRUE(log.contains(LogLine::engineAlreadyLoading));
    // Opening the gate lets the startup load finish successfully.
    m_factory->createGates[tiny]->open();
    EXPECT_TRUE(QCoro::waitFor(startup));
}

TEST_F(TranscriptionRequestTest, AnEngineFailureBecomesTranscriptionFailed)
{
    auto service = readyService();
    m_factory->engines.last()->transcribeError =
        engineError("Die Datei ist keine Audiodatei.", "sndfile: unknown format");
    LogCapture log;
    QSignalSpy statusSpy(service.get(), &TranscriptionService::downloadStatusChanged);
    const auto outcome = run(*service, m_audio);
    ASSERT_FALSE(outcome.ok());
    // The engine's failure as it is: its words for the user, its detail for the log.
    EXPECT_EQ(outcome.error(), engineError("Die Datei ist keine Audiodatei.", "sndfile: unknown format"));
    EXPECT_EQ(log.lines().last(), LogLine::transcriptionFailed + "sndfile: unknown format");
    // A transcription failure leaves the download status untouched and keeps the engine.
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_TRUE(service->hasSpeechEngine());

    // The same through the dictation cycle's interface.
    TranscriptionRequester& requester = *service;
    // The requester interface gives exactly the same result as transcribeFile.
    EXPECT_EQ(QCoro::waitFor(requester.transcribe(m_audio)), outcome);
}

TEST_F(TranscriptionRequestTest, ACancelOrSwitchDuringATranscriptionDoesNotStopIt)
{
    auto service = readyService({"Noch da"});
    auto engine = m_factory->engines.last();
    // The gate holds the engine's transcription, keeping the request in progress during the
    // switch.
    engine->transcribeGate = std::make_shared<Gate>();
    auto request = service->transcribeFile(m_audio);
    settle();
    m_factory->createGates[base] = std::make_shared<Gate>();
    auto switched = service->switchModel(base);
    // The switch drops the service's engine at once, yet the running request keeps its engine and
    // still returns its text.
    EXPECT_FALSE(service->hasSpeechEngine());
    engine->transcribeGate->open();
    const auto outcome = QCoro::waitFor(request);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), "Noch da");
    // base's creation was gated, so the switch completes only after the gate opens.
    m_factory->createGates[base]->open();
    EXPECT_TRUE(QCoro::waitFor(switched));

    const auto result = QCoro::waitFor(static_cast<TranscriptionRequester&>(*service).transcribe(m_audio));
    EXPECT_TRUE(result);
    // The language code follows the current input language.
    EXPECT_EQ(service->inputLanguageCode(), InputLanguages::rawValue(service->inputLanguage()));
}

} // namespace
