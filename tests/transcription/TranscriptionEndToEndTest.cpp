// The service with the real engine and the real hub client, end to end.
#include "core/LogLines.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "transcription/EndToEndFixture.h"
#include "transcription/WhisperModel.h"

namespace {

using namespace endtoend;

TEST_F(TranscriptionEndToEndTest, DictationDownloadsTheModelAndReturnsTheScriptedText)
{
    // serveModel returns the digest that is later compared with the SHA-256 of the downloaded
    // weights, so the test proves the served bytes arrive unchanged.
    const QString sha = serveModel(tiny, phrase);
    const QString wav = speech("dictation.wav", "Hallo Welt, hier spricht Quillo.");
    auto service = realService();
    service->setInputLanguage(InputLanguage::German);
    // Shown is used wherever a test checks lines that carry the dictated text, such as the raw
    // text line and the done line.
    LogCapture log(LogCapture::Dictations::Shown);
    QList<ModelDownloadStatus> statuses;
    // The lambda reads downloadStatus at every signal, so the list records each status in the
    // order it was set; with the service as context object the connection ends with the service.
    QObject::connect(service.get(), &TranscriptionService::downloadStatusChanged, service.get(),
                     [&] { statuses.append(service->downloadStatus()); });

    // waitFor runs an event loop until the task ends, so the download, the load and the
    // transcription all happen inside this one call.
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    // On failure both the error detail and the whole captured log are printed, to show the step
    // where the pipeline stopped.
    ASSERT_TRUE(outcome.ok()) << outcome.error().detail().toStdString()
                              << log.lines().join('\n').toStdString();
    const QString text = outcome.value();
    // Several windows of the audio give several segments, joined with one space each (the
    // engine's segments begin with a space of their own).
    static const QRegularExpression repeated("^" + QRegularExpression::escape(phrase) + "(  " +
                                             QRegularExpression::escape(phrase) + ")*$");
    // The number of windows depends on the length of the synthesized speech, so any count of
    // repeats matches: one window gives the phrase alone, two give phrase, two spaces, phrase.
    EXPECT_TRUE(repeated.match(text).hasMatch()) << text.toStdString();

    // Equality below also fixes the order: start, engine initialisation, download with folder and
    // the warning about the unencrypted server, hardware mode, ready, file found, options, raw
    // text, then done with the first 50 characters and "...".
    const QStringList expected = {
        LogLine::transcriptionStarts + "dictation.wav",
        LogLine::engineInitialising + tiny,
        LogLine::modelDownloading,
        LogLine::modelFolder + ModelStore::modelsDirectory(),
        // The stand-in hub speaks plain http on this machine.
        "⚠️ Modellserver ohne Verschlüsselung (lokale Adresse): " +
            QUrl(m_server.endpoint()).adjusted(QUrl::RemovePath).toString(),
        LogLine::hardwareMode + efficiencyOnThisMachine(),
        LogLine::engineReady + tiny,
        LogLine::audioFileFound + wav,
        "🎯 Sprache: " + InputLanguages::displayName(InputLanguage::German) + ", Übersetzen: false, Temp: 0.0",
        LogLine::rawText + "'" + text + "'",
        LogLine::transcriptionDone + text.left(50) + "...",
    };
    EXPECT_EQ(log.lines(), expected);

    // Status assignments are posted, so they must be delivered before downloadStatus is read.
    settle();
    EXPECT_EQ(service->downloadStatus(), ModelDownloadStatus::ready());
    // Downloading from 0 up to the whole file, then loading, then ready.
    ASSERT_GE(statuses.size(), 4);
    // The first status comes before any byte arrives, at progress 0.0.
    EXPECT_EQ(statuses.first(), ModelDownloadStatus::downloading(0.0));
    // The last three statuses are the complete download, the load and ready, in that order.
    EXPECT_EQ(statuses.mid(statuses.size() - 3),
              QList<ModelDownloadStatus>({ModelDownloadStatus::downloading(1.0),
                                          ModelDownloadStatus::loading(), ModelDownloadStatus::ready()}));
    // i stops at size - 3, the downloading(1.0) entry; with five statuses i takes 1 and 2, so
    // every step up to the full download must raise the progress.
    for (qsizetype i = 1; i + 2 < statuses.size(); ++i) {
        ASSERT_TRUE(statuses[i].isDownloading());
        EXPECT_GT(statuses[i].progress(), statuses[i - 1].progress());
    }
    EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
    EXPECT_EQ(sha256Of(ModelStore::variantDirectory(tiny) + "/ggml-tiny.bin"), sha);
    // A successful load records the variant as last used and stores a download date; a fresh
    // Settings reads that date from the shared store.
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), tiny);
    EXPECT_TRUE(Settings().modelDownloadDate(tiny));

    // Loaded now: a second request goes straight to the engine.
    log.clear();
    const auto again = QCoro::waitFor(service->transcribeFile(wav));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), text);
    // No initialisation line appears, so the engine loaded by the first request is reused.
    EXPECT_FALSE(log.containsPrefix("🔄 Initialisiere"));
}

TEST_F(TranscriptionEndToEndTest, CancelledTranscriptionsStopWithoutText)
{
    serveModel(tiny, phrase);
    const QString wav = speech("dictation.wav", "Hallo Welt, hier spricht Quillo.");
    struct Case
    {
        const char* name;
        bool loadedBefore;
    };
    // One case cancels while the first request still has to download and load the model; the other
    // warms the engine first, so that the cancel meets the transcription itself.
    for (const Case& c : {Case{"while the model downloads and loads", false}, Case{"in the engine", true}}) {
        SCOPED_TRACE(c.name);
        auto service = realService();
        service->setInputLanguage(InputLanguage::German);
        if (c.loadedBefore) {
            ASSERT_TRUE(QCoro::waitFor(service->transcribeFile(wav)).ok());
        }
        LogCapture log;
        // The request is started and left pending; the cancel is issued before the event loop runs
        // again.
        QCoro::Task<Result<QString>> running = service->transcribeFile(wav);
        service->cancelTranscriptions();
        const auto outcome = QCoro::waitFor(std::move(running));
        // If the request succeeds after all, its text is printed.
        ASSERT_FALSE(outcome.ok()) << outcome.value().toStdString();
        EXPECT_TRUE(log.lines().contains("⏹️ Transkription abgebrochen"))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.containsPrefix("✅ Transkription fertig"));

        // The next request is not affected by the cancel before it.
        const auto next = QCoro::waitFor(service->transcribeFile(wav));
        // A cancel affects only requests already running, so the request after it succeeds.
        EXPECT_TRUE(next.ok());
        // Pending events finish before this iteration's service is destroyed.
        settle();
    }
}

TEST_F(TranscriptionEndToEndTest, AOneCharacterResultIsIgnored)
{
    // The model is scripted to answer a single character.
    serveModel(tiny, "a");
    const QString wav = speech("short.wav", "A");
    auto service = realService();
    ASSERT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    LogCapture log(LogCapture::Dictations::Shown);
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    ASSERT_TRUE(outcome.ok());
    // The raw text 'a' is logged, but the returned text is empty and the last line is the
    // too-short line; two characters would be kept.
    EXPECT_EQ(outcome.value(), "");
    EXPECT_TRUE(log.contains(LogLine::rawText + "'a'")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.lines().last(), LogLine::transcriptionTooShort);
}

// A recording without speech never reaches the decoder, which would have said its phrase.
TEST_F(TranscriptionEndToEndTest, RecordingsWithoutSpeechGiveNoText)
{
    serveModel(tiny, phrase);
    auto service = realService();
    ASSERT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    // Two three-second sources: pure silence, and pink noise normalised to a peak of -25 dB.
    for (const QString& source :
         {QStringLiteral("trim 0 3"), QStringLiteral("synth 3 pinknoise gain -n -25")}) {
        SCOPED_TRACE(source.toStdString());
        // Each iteration writes to the same path, and sox overwrites the previous file.
        const QString wav = m_dir.filePath("quiet.wav");
        QProcess sox;
        // The null input "-n" lets the effect alone create the audio, at 16 kHz, mono, 16-bit.
        sox.start("sox", QStringList{"-n", "-r", "16000", "-c", "1", "-b", "16", wav} + source.split(' '));
        ASSERT_TRUE(sox.waitForFinished(30000));
        ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
        LogCapture log(LogCapture::Dictations::Shown);
        const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value(), "");
        // The raw text is already empty, so nothing was decoded at all; the cleanup did not have
        // to remove anything.
        EXPECT_TRUE(log.contains(LogLine::rawText + "''")) << log.lines().join('\n').toStdString();
    }
}

// The sixth model of the catalogue comes from the hub's ggml-large-v3-turbo.bin like the others.
// Served here with the turbo's layers, mel bins and vocabulary but 64 wide, so that it runs quickly.
TEST_F(TranscriptionEndToEndTest, LargeV3TurboIsDownloadedLoadedAndUsed)
{
    const QString turbo = WhisperModel(WhisperModel::LargeV3Turbo).rawValue();
    whisper::ModelWriterOptions options;
    // The preset keeps the turbo's layer counts, mel bins and vocabulary; only the widths and head
    // counts below are reduced, to 64 wide with 2 heads of 32.
    options.hparams = *whisper::presetHparams("large-v3-turbo");
    options.hparams.n_audio_state = options.hparams.n_text_state = 64;
    options.hparams.n_audio_head = options.hparams.n_text_head = 2;
    options.type = whisper::TensorType::Q8_0;
    options.script = whisper::ScriptedOutput{phrase.toStdString(), "de", 2.0};
    const QString file = m_dir.filePath("turbo.bin");
    std::string error;
    ASSERT_TRUE(whisper::writeModel(file.toStdString(), options, error)) << error;
    // The server must offer the file under the same name the client asks for, so that mapping is
    // checked first.
    EXPECT_EQ(ModelHubClient::fileNameForVariant(turbo), "ggml-large-v3-turbo.bin");
    m_server.addFileFrom(ModelHubClient::fileNameForVariant(turbo), file);

    const QString wav = speech("turbo.wav", "Guten Morgen.");
    auto service = realService();
    service->setInputLanguage(InputLanguage::German);
    // With the file only on the hub, loadModel has to download it before the engine loads it.
    ASSERT_TRUE(QCoro::waitFor(service->loadModel(turbo)));
    EXPECT_TRUE(ModelStore::isModelDownloaded(turbo));
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    ASSERT_TRUE(outcome.ok()) << outcome.error().detail().toStdString();
    EXPECT_EQ(outcome.value(), phrase);
    // Loading the turbo also makes it the last used model.
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), turbo);
}

TEST_F(TranscriptionEndToEndTest, HubFailuresEndTheLoadAsFailedWithoutAMarker)
{
    serveModel(tiny, phrase);
    struct Case
    {
        const char* scenario;
        const char* inMessage;
    };
    // Each scenario comes with a word its status message must contain, ignoring case: for example,
    // "badsum" must mention "checksum".
    const Case cases[] = {{"404", "404"}, {"500", "500"}, {"badsum", "checksum"}, {"drop", "connection"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The scenario applies to the hub requests of the service created next.
        useScenario(c.scenario);
        auto service = realService();
        LogCapture log;
        const auto failure = QCoro::waitFor(service->loadModel(tiny));
        ASSERT_FALSE(failure);
        // Whatever the hub did, the load fails with ModelNotLoaded.
        EXPECT_EQ(failure.error().kind(), Error::Kind::ModelNotLoaded);
        settle();
        ASSERT_EQ(service->downloadStatus().kind(), ModelDownloadStatus::Kind::Failed);
        EXPECT_TRUE(service->downloadStatus().message().contains(c.inMessage, Qt::CaseInsensitive))
            << service->downloadStatus().message().toStdString();
        EXPECT_TRUE(log.containsPrefix(LogLine::engineFailed));
        EXPECT_FALSE(ModelStore::isModelDownloaded(tiny));
        EXPECT_FALSE(service->isInitializing());
        // A failed load leaves no model marked as downloaded and writes no last-used model.
        EXPECT_FALSE(SettingsFile::standard().contains(SettingsKeys::lastUsedModel.key()));
    }
    // The dropped download continues where it stopped.
    m_server.clearRequests();
    auto service = realService();
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
    // The "drop" case ran last and left a partial file, so the next request asks for a byte range
    // instead of the whole file.
    EXPECT_TRUE(m_server.requests().last()["range"].toString().startsWith("bytes="));
}

TEST_F(TranscriptionEndToEndTest, ACancelDuringASlowDownloadStopsItQuietly)
{
    serveModel(tiny, phrase);
    useScenario("slow");
    auto service = realService();
    LogCapture log;
    auto load = service->loadModel(tiny);
    // Waiting for the download status makes the cancel hit the transfer itself.
    ASSERT_TRUE(waitUntil([&] { return service->downloadStatus().isDownloading(); }));
    // The cancel fires 300 ms later from the event loop that waitFor runs below.
    QTimer::singleShot(300, service.get(), [&] { service->cancelLoading(); });
    QElapsedTimer clock;
    clock.start();
    const Result<> loaded = QCoro::waitFor(load);
    EXPECT_LT(clock.elapsed(), 10000); // the transfer stopped; it would take minutes at this pace
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), Error::Kind::Cancelled);
    settle();
    // A cancel returns the status to notStarted rather than Failed, and leaves no model name, no
    // engine and no file.
    EXPECT_EQ(service->downloadStatus(), ModelDownloadStatus::notStarted());
    EXPECT_EQ(service->currentModelName(), "");
    EXPECT_TRUE(log.contains(LogLine::cancelRequested));
    EXPECT_TRUE(log.contains(LogLine::cancelledDuringError));
    EXPECT_FALSE(ModelStore::isModelDownloaded(tiny));
    EXPECT_FALSE(service->hasSpeechEngine());
}

TEST_F(TranscriptionEndToEndTest, ADamagedModelFileFailsAtTheLoadStep)
{
    // The bytes are not a valid model, so the download succeeds and only the load step fails.
    m_server.addFile("ggml-base.bin", syntheticBytes(64 * 1024, 3));
    auto service = realService();
    const auto failure = QCoro::waitFor(service->loadModel(base));
    ASSERT_FALSE(failure);
    settle();
    ASSERT_EQ(service->downloadStatus().kind(), ModelDownloadStatus::Kind::Failed);
    EXPECT_FALSE(service->downloadStatus().message().isEmpty());
    // The engine object exists and the file counts as downloaded; only the model inside the engine
    // failed to load.
    EXPECT_TRUE(service->hasSpeechEngine()); // created, its model not loaded
    EXPECT_TRUE(ModelStore::isModelDownloaded(base));

    const QString wav = speech("x.wav", "Test");
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    ASSERT_FALSE(outcome.ok());
    // A request to that engine fails as EngineFailed, not as ModelNotLoaded.
    EXPECT_EQ(outcome.error().kind(), Error::Kind::EngineFailed);
}

TEST_F(TranscriptionEndToEndTest, AnUpdateNeverLeavesTheUserWithoutTheModelTheyHad)
{
    const QString oldSha = serveModel(tiny, phrase);
    const QString wav = speech("update.wav", "Hallo Welt");
    auto service = realService();
    ASSERT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    const QString weights = ModelStore::variantDirectory(tiny) + "/ggml-tiny.bin";

    // The hub now has a newer file; the update fails in several ways.
    const QString newSha = serveModel(tiny, "Neue Version.", "test", 2);
    ASSERT_NE(newSha, oldSha);
    // "drop+cdn500" combines two failures in one update attempt.
    for (const char* scenario : {"500", "badsum", "drop+cdn500"}) {
        SCOPED_TRACE(scenario);
        useScenario(scenario);
        LogCapture log;
        const auto failure = QCoro::waitFor(service->updateModel(tiny));
        ASSERT_FALSE(failure);
        settle();
        EXPECT_EQ(log.lines().value(0), LogLine::updatingModel + tiny);
        EXPECT_EQ(service->downloadStatus().kind(), ModelDownloadStatus::Kind::Failed);
        EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
        // After each failed update the weights on disk keep the old digest.
        EXPECT_EQ(sha256Of(weights), oldSha);
        // The engine the user had still transcribes.
        const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
        ASSERT_TRUE(outcome.ok());
        // startsWith allows for several segments from the audio.
        EXPECT_TRUE(outcome.value().startsWith(phrase));
    }

    useScenario("ok");
    // The spy exists before the update starts, so a refresh emitted during waitFor is counted;
    // otherwise the test waits up to 10 s for it.
    QSignalSpy refreshed(service.get(), &TranscriptionService::cacheRefreshed);
    EXPECT_TRUE(QCoro::waitFor(service->updateModel(tiny)));
    EXPECT_TRUE(refreshed.count() > 0 || refreshed.wait(10000));
    EXPECT_EQ(sha256Of(weights), newSha);
    EXPECT_TRUE(service->cachedDownloadedModels().contains(tiny));
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    ASSERT_TRUE(outcome.ok());
    // The new weights are in use: the output comes from the new file's script.
    EXPECT_TRUE(outcome.value().startsWith("Neue Version.")) << outcome.value().toStdString();
}

} // namespace
