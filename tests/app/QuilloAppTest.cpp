// The application's scenes from launch, offscreen: the dictation state is attached to the recording
// service before any panel was shown, so a dictation lights the tray icon and the overlay, lands
// in the recent list, and the model is preloaded at launch.
#include "app/QuilloApp.h"
#include "app/AppServices.h"
#include "settings/SettingsKeys.h"

#include "dictation/RecordingService.h"
#include "settings/SettingsFile.h"
#include "support/FakeAppCollaborators.h"
#include "support/FakeRecordingCollaborators.h"
#include "transcription/TranscriptionService.h"
#include "ui/RecordingOverlay.h"
#include "ui/TranscriptionRow.h"
#include "ui/TrayItem.h"
#include "ui/TrayPanel.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(QuilloApp, ADictationRightAfterLaunchIsShownEverywhereWithoutOpeningThePanel)
{
    // No model hub: the preload fails at once instead of reaching out.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    QTemporaryDir recordings;
    auto recorder = std::make_shared<FakeAudioRecorder>(recordings.path());
    auto transcription = std::make_shared<FakeTranscriptionRequester>();
    transcription->nextResult = QStringLiteral("Hello there");
    auto clipboard = std::make_shared<FakeClipboard>();
    auto microphone = std::make_shared<FakeMicrophoneAccess>();
    AppServices services(AppServices::Backends{.recording = {
                                                   .audioRecorder = recorder,
                                                   .transcriptionService = transcription,
                                                   .clipboardService = clipboard,
                                                   .microphoneAccess = microphone,
                                               }});

    QStringList journal;
    FakeActivationPolicy policy{journal};
    QuilloApp app(policy, services);
    const ModelDownloadStatus before = services.transcription().downloadStatus();
    app.showScenes();
    RecordingService* service = &services.recording();
    RecordingState& state = app.recordingState();
    EXPECT_EQ(service->recordingState(), &state);
    // The preload began at launch.
    EXPECT_TRUE(services.transcription().isInitializing() ||
                services.transcription().downloadStatus() != before);

    bool overlayShown = false;
    bool iconRed = false;
    QObject::connect(&state, &RecordingState::isRecordingChanged, [&] {
        if (!state.isRecording())
            return;
        overlayShown = app.overlay()->isVisible();
        iconRed = app.trayItem()->iconLook() == TrayIconImage::Look::recording;
    });
    service->startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 5000));
    service->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isRecording() && !state.isTranscribing(); }, 5000));
    EXPECT_TRUE(overlayShown);
    EXPECT_TRUE(iconRed);
    EXPECT_FALSE(app.overlay()->isVisible()) << "the overlay goes once the text is delivered";
    EXPECT_EQ(app.trayItem()->iconLook(), TrayIconImage::Look::idle);

    ASSERT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_EQ(state.transcriptionHistory().first().text, QStringLiteral("Hello there"));
    app.trayItem()->showPanel();
    ASSERT_EQ(app.trayItem()->panel()->rows().size(), 1);
    EXPECT_EQ(app.trayItem()->panel()->rows().first()->item().text, QStringLiteral("Hello there"));
    qunsetenv("HF_ENDPOINT");
}

} // namespace
