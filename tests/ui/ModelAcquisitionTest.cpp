// Getting a model when things go wrong, in both places that offer it (the settings' model list and
// the onboarding), over the real transcription service, the real hub client against the local hub
// stand-in, and the real engine: each failure shows its reason with a Retry, and a model file the
// user already has is imported and used without any network.
#include "UiTestSupport.h"

#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "transcription/HubServer.h"
#include "transcription/ModelHubClient.h"
#include "transcription/ModelImport.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperSpeechEngine.h"
#include "ui/ModelFolderWatcher.h"
#include "ui/ModelListPane.h"
#include "ui/OnboardingView.h"
#include "whisper/writer/ModelWriter.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The variant name used for the hub file name, the store paths and the service's current model.
const QString tiny = QStringLiteral("openai_whisper-tiny");

struct FailureCase
{
    const char* name;
    QString endpoint;
    QString reason; // a part of the message the user must see
};

class ModelAcquisitionTest : public ::testing::Test
{
protected:
    // Each test starts without settings and without downloaded models. The hub serves synthetic
    // bytes under the tiny model's file name, and the service uses the real Whisper engine
    // factory.
    void SetUp() override
    {
        useEnglish();
        SettingsFile::standard().clear();
        QDir(ModelStore::modelsDirectory()).removeRecursively();
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
        // Any bytes do for the failing downloads: none of them gets as far as the engine.
        server.addFile(ModelHubClient::fileNameForVariant(tiny), syntheticBytes(64 * 1024, 5));
        settings = std::make_unique<Settings>();
        service = std::make_unique<TranscriptionService>(std::make_shared<WhisperEngineFactory>(), *settings);
    }

    void TearDown() override
    {
        // The views hold raw pointers to the service, so they go first and pending events are
        // settled before the service is destroyed. HF_ENDPOINT is unset so that later tests are
        // not sent to a hub.
        pane.reset();
        onboarding.reset();
        settle(50);
        service.reset();
        qunsetenv("HF_ENDPOINT");
    }

    // The failures of a download, each with a part of the plain-words reason the user must see.
    QList<FailureCase> failures() const
    {
        // Three endpoints on the local hub that answer with an error, plus one port with no
        // listener.
        return {
            {"not found", server.endpoint(QStringLiteral("404")),
             QStringLiteral("not found on the server (HTTP 404)")},
            {"server error", server.endpoint(QStringLiteral("500")),
             QStringLiteral("refused the download (HTTP 500)")},
            {"damaged", server.endpoint(QStringLiteral("badsum")),
             QStringLiteral("damaged (checksum mismatch)")},
            // Nobody listens on port 1: offline, or the host is unreachable.
            {"unreachable", QStringLiteral("http://127.0.0.1:1"),
             QStringLiteral("Could not reach the model server")},
        };
    }

    bool waitForFailure()
    {
        // Polls for up to 30 seconds for the service to report a failed download.
        return QTest::qWaitFor(
            [&] { return service->downloadStatus().kind() == ModelDownloadStatus::Kind::Failed; }, 30000);
    }

    // A model with the tiny model's dimensions (quantised, so the file stays small).
    QString writeTinyModel(const QString& name)
    {
        // The tiny preset's dimensions with Q5_0 tensors and a fixed seed.
        whisper::ModelWriterOptions options;
        options.hparams = *whisper::presetHparams("tiny");
        options.type = whisper::TensorType::Q5_0;
        options.seed = 11;
        const QString path = files.filePath(name);
        std::string error;
        // EXPECT rather than ASSERT, so a failed write is recorded and the path is still returned.
        EXPECT_TRUE(whisper::writeModel(path.toStdString(), options, error)) << error;
        return path;
    }

    OnboardingView::Environment onboardingEnvironment()
    {
        // The microphone is marked granted and paste synthesis is reported available. The rest of
        // the environment points at objects owned by the fixture.
        microphone.granted = true;
        OnboardingView::Environment env;
        env.transcriptionService = service.get();
        env.microphoneAccess = &microphone;
        env.canSynthesizePaste = [] { return true; };
        env.settings = settings.get();
        env.hotkeyStatus = &hotkeyStatus;
        env.desktopShortcut = &desktopShortcut;
        return env;
    }

    // Started when the fixture is built; SetUp checks that it runs before using it.
    HubServer server;
    QTemporaryDir files;
    FakeMicrophoneAccess microphone{false};
    HotkeyStatus hotkeyStatus;
    DesktopShortcut desktopShortcut;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionService> service;
    std::unique_ptr<ModelListPane> pane;
    std::unique_ptr<OnboardingView> onboarding;
};

TEST(ModelImportShapeTest, EachPublishedSizeIsRecognisedByItsDimensions)
{
    struct Case
    {
        const char* preset;
        std::optional<WhisperModel> expected;
    };
    // Each published preset must be recognised by its dimensions alone; the "test" preset matches
    // no model.
    const Case cases[] = {
        {"tiny", WhisperModel::Tiny},
        {"base", WhisperModel::Base},
        {"small", WhisperModel::Small},
        {"medium", WhisperModel::Medium},
        {"large-v3", WhisperModel::LargeV3},
        {"large-v3-turbo", WhisperModel::LargeV3Turbo},
        {"test", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::optional<whisper::Hparams> hparams = whisper::presetHparams(c.preset);
        ASSERT_TRUE(hparams);
        EXPECT_EQ(ModelImport::matchingModel(*hparams), c.expected);
    }
}

TEST_F(ModelAcquisitionTest, TheModelListShowsWhyADownloadFailedAndRetries)
{
    pane = std::make_unique<ModelListPane>(service.get());
    pane->resize(520, 640);
    pane->show();
    ModelRowView* row = pane->row(WhisperModel::Tiny);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->failureLabel()->isVisible());

    for (const FailureCase& c : failures()) {
        SCOPED_TRACE(c.name);
        // HF_ENDPOINT selects the hub the service downloads from. Each case points it at another
        // failing endpoint and clicks the row's button again, which after the first failure reads
        // Retry.
        qputenv("HF_ENDPOINT", c.endpoint.toUtf8());
        QTest::mouseClick(row->loadButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForFailure());
        settle();
        EXPECT_TRUE(row->failureLabel()->isVisible());
        EXPECT_TRUE(row->failureLabel()->text().contains(c.reason))
            << row->failureLabel()->text().toStdString();
        EXPECT_TRUE(row->loadButton()->isVisible());
        EXPECT_EQ(row->loadButton()->text(), QStringLiteral("Retry"));
        // A failed download leaves nothing marked as downloaded in the store.
        EXPECT_FALSE(ModelStore::isModelDownloaded(tiny));
    }

    // Retry against a hub that serves a real model: the reason goes, the model becomes active.
    server.addFileFrom(ModelHubClient::fileNameForVariant(tiny),
                       writeTinyModel(QStringLiteral("served.bin")));
    // The hub now serves a real tiny model at the "ok" endpoint, so the retry can load it and the
    // service becomes ready.
    qputenv("HF_ENDPOINT", server.endpoint(QStringLiteral("ok")).toUtf8());
    QTest::mouseClick(row->loadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->downloadStatus().isReady(); }, 60000))
        << service->downloadStatus().displayText().toStdString();
    settle();
    // On success the failure reason and the button are both hidden.
    EXPECT_FALSE(row->failureLabel()->isVisible());
    EXPECT_FALSE(row->loadButton()->isVisible());
}

TEST_F(ModelAcquisitionTest, TheOnboardingShowsWhyADownloadFailedAndRetries)
{
    onboarding = std::make_unique<OnboardingView>(onboardingEnvironment());
    onboarding->show();
    // The onboarding's download button may appear only after a delay, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboarding->downloadButton()->isVisible(); }, 3000));
    EXPECT_FALSE(onboarding->modelFailureLabel()->isVisible());
    EXPECT_TRUE(onboarding->importButton()->isVisible());

    for (const FailureCase& c : failures()) {
        SCOPED_TRACE(c.name);
        qputenv("HF_ENDPOINT", c.endpoint.toUtf8());
        QTest::mouseClick(onboarding->downloadButton(), Qt::LeftButton);
        // The end of the onboarding's own loading is awaited rather than the service's status.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !onboarding->isLoadingModel(); }, 30000));
        settle();
        EXPECT_TRUE(onboarding->modelFailureLabel()->isVisible());
        EXPECT_TRUE(onboarding->modelFailureLabel()->text().contains(c.reason))
            << onboarding->modelFailureLabel()->text().toStdString();
        EXPECT_EQ(onboarding->downloadButton()->text(), QStringLiteral("Retry"));
        // Importing a file stays on offer after every failure.
        EXPECT_TRUE(onboarding->importButton()->isVisible());
    }
}

TEST_F(ModelAcquisitionTest, AnImportedModelFileIsUsedWithoutANetwork)
{
    // No hub at all.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    // The hub endpoint is unreachable, so a successful import shows no network was needed; the
    // server also records no request.
    const QString file = writeTinyModel(QStringLiteral("my-whisper-model.bin"));
    pane = std::make_unique<ModelListPane>(service.get());
    pane->show();

    QSignalSpy finished(pane.get(), &ModelListPane::importFinished);
    pane->importModelFile(file);
    ASSERT_TRUE(finished.wait(60000));
    // The signal's first argument is the success flag; on failure the pane's result text is
    // printed.
    EXPECT_TRUE(finished.first().first().toBool()) << pane->importResult()->text().toStdString();
    EXPECT_EQ(pane->importResult()->text(), QStringLiteral("Imported as Tiny."));
    // After the import the service loads the model and names it as the tiny variant.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->downloadStatus().isReady(); }, 30000))
        << service->downloadStatus().displayText().toStdString();
    EXPECT_EQ(service->currentModelName(), tiny);
    EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
    EXPECT_TRUE(QFile::exists(file)) << "the user's file stays where it was";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->row(WhisperModel::Tiny)->state().isLoaded; }, 5000));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelAcquisitionTest, WhatIsNoModelFileIsRefusedWithTheLoadersReason)
{
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    // A valid model cut to its first half serves as a truncated file.
    const QString good = writeTinyModel(QStringLiteral("whole.bin"));
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(files.filePath(QStringLiteral("cut.bin")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    // Nobody ever writes into the pipe: opening it for reading must not wait for a writer.
    const QString pipe = files.filePath(QStringLiteral("model.pipe"));
    // mkfifo creates a named pipe readable only by its owner and returns 0 on success.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {cut.fileName(), QStringLiteral("truncated")},
        {pipe, QStringLiteral("named pipe")},
        {QStringLiteral("/dev/zero"), QStringLiteral("device")},
    };
    // Each case gets a fresh onboarding, which is reset at the end of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        onboarding = std::make_unique<OnboardingView>(onboardingEnvironment());
        onboarding->show();
        onboarding->importModelFile(c.path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onboarding->modelFailureLabel()->isVisible(); }, 30000));
        const QString shown = onboarding->modelFailureLabel()->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("This is not a usable Whisper model file: ")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();
        // The loader's own sentence follows, naming what is wrong.
        std::string loaderError;
        // The loader runs directly on the same path; the text shown must end with its error
        // sentence.
        EXPECT_FALSE(whisper::Model::load(c.path.toStdString(), loaderError));
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(loaderError))) << shown.toStdString();
        EXPECT_FALSE(ModelStore::isModelDownloaded(tiny));
        // A refused file leaves no model, no ready service, and the button to continue disabled.
        EXPECT_FALSE(service->downloadStatus().isReady());
        EXPECT_FALSE(onboarding->letsGoButton()->isEnabled());
        onboarding.reset();
    }
}

TEST_F(ModelAcquisitionTest, AModelPutIntoTheFolderByHandAppearsInTheList)
{
    pane = std::make_unique<ModelListPane>(service.get());
    pane->show();
    ASSERT_FALSE(pane->row(WhisperModel::Tiny)->state().isDownloaded);

    // The weights and the marker file are put into the variant folder by hand, with no call to the
    // pane. The row must still turn to downloaded within ten seconds.
    QDir().mkpath(ModelStore::variantDirectory(tiny));
    QFile weights(ModelStore::variantDirectory(tiny) + QStringLiteral("/ggml-tiny.bin"));
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
    weights.write(QByteArray(4096, 'w'));
    weights.close();
    QFile marker(ModelStore::markerPath(tiny));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->row(WhisperModel::Tiny)->state().isDownloaded; }, 10000));

    // Removing the folder must turn the row back to not downloaded.
    QDir(ModelStore::variantDirectory(tiny)).removeRecursively();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->row(WhisperModel::Tiny)->state().isDownloaded; }, 10000));
}

} // namespace
