// The application's scenes from launch, offscreen: the dictation state is attached to the recording
// service before any panel was shown, so a dictation lights the tray icon and the overlay, lands
// in the recent list, and the model is preloaded at launch.
#include "app/QuilloApp.h"
#include "app/AppServices.h"
#include "settings/SettingsKeys.h"

#include "dictation/RecordingService.h"
#include "history/TranscriptionHistory.h"
#include "platform/PlatformServices.h"
#include "settings/SettingsFile.h"
#include "support/FakeAppCollaborators.h"
#include "support/FakeNotifications.h"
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

// Builds real AppServices with a fake recorder, transcriber, clipboard and microphone, launches
// the app offscreen, and runs one dictation without opening the panel first.
TEST(QuilloApp, ADictationRightAfterLaunchIsShownEverywhereWithoutOpeningThePanel)
{
    // No model hub: the preload fails at once instead of reaching out.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    // Onboarding is marked done so the launch does not take the first-run path.
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    QTemporaryDir recordings;
    auto recorder = std::make_shared<FakeAudioRecorder>(recordings.path());
    auto transcription = std::make_shared<FakeTranscriptionRequester>();
    // The text the fake transcriber returns, looked for later in both the history and the panel
    // row.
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
    FakeWindowPresence policy{journal};
    QuilloApp app(policy, services);
    // Read before showScenes, so a changed status proves the preload started at launch even if it
    // has already failed by the time of the check.
    const ModelDownloadStatus before = services.transcription().downloadStatus();
    app.showScenes();
    RecordingService* service = &services.recording();
    RecordingState& state = app.recordingState();
    // The service must already point at the app's state before any panel exists; otherwise the
    // dictation below would reach neither the overlay nor the tray.
    EXPECT_EQ(service->recordingState(), &state);
    // The preload began at launch.
    EXPECT_TRUE(services.transcription().isInitializing() ||
                services.transcription().downloadStatus() != before);

    bool overlayShown = false;
    bool iconRed = false;
    // Samples overlay visibility and the tray look at the moment recording turns on. Both are
    // reset once the text is delivered, so they cannot be checked afterwards.
    QObject::connect(&state, &RecordingState::isRecordingChanged, [&] {
        if (!state.isRecording())
            return;
        overlayShown = app.overlay()->isVisible();
        iconRed = app.trayItem()->iconLook() == TrayIconImage::Look::Recording;
    });
    service->startRecording();
    // Start and stop finish asynchronously, so each step waits up to five seconds on the state
    // rather than on the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 5000));
    service->stopRecording();
    // Waits until neither recording nor transcribing is set, meaning the whole cycle, including
    // delivery, is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isRecording() && !state.isTranscribing(); }, 5000));
    EXPECT_TRUE(overlayShown);
    EXPECT_TRUE(iconRed);
    EXPECT_FALSE(app.overlay()->isVisible()) << "the overlay goes once the text is delivered";
    EXPECT_EQ(app.trayItem()->iconLook(), TrayIconImage::Look::Idle);

    // The state's history already holds the dictation before the panel is shown, and the panel
    // built afterwards must show exactly that one row.
    ASSERT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_EQ(state.transcriptionHistory().first().text, QStringLiteral("Hello there"));
    app.trayItem()->showPanel();
    ASSERT_EQ(app.trayItem()->panel()->rows().size(), 1);
    EXPECT_EQ(app.trayItem()->panel()->rows().first()->item().text, QStringLiteral("Hello there"));
    // Removes the unreachable hub endpoint so that it does not stay in this process's environment.
    qunsetenv("HF_ENDPOINT");
}

// After a restart the panel's recent list goes on from the stored history.
TEST(QuilloApp, TheRecentListStartsFromTheStoredHistory)
{
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    {
        // The scope ends this history object before AppServices builds its own, which must then
        // find the four entries in storage.
        TranscriptionHistory stored;
        // Clears whatever earlier tests stored, so exactly the four entries below follow.
        stored.clearAll();
        for (const char* text : {"eins", "zwei", "drei", "vier"})
            stored.addEntry(QString::fromUtf8(text), QStringLiteral("de"));
    }
    QTemporaryDir recordings;
    AppServices services(
        AppServices::Backends{.recording = {
                                  .audioRecorder = std::make_shared<FakeAudioRecorder>(recordings.path()),
                                  .transcriptionService = std::make_shared<FakeTranscriptionRequester>(),
                                  .clipboardService = std::make_shared<FakeClipboard>(),
                                  .microphoneAccess = std::make_shared<FakeMicrophoneAccess>(),
                              }});
    // Four entries are stored, but the recent list keeps only maxHistoryCount of them.
    ASSERT_EQ(services.history().entries().size(), 4);
    QStringList journal;
    FakeWindowPresence policy{journal};
    QuilloApp app(policy, services);
    app.showScenes();

    const QList<TranscriptionItem> recent = app.recordingState().transcriptionHistory();
    // Expected newest first: with four entries added in order, "vier" leads, then "drei" and
    // "zwei", and "eins" falls off.
    ASSERT_EQ(recent.size(), RecordingState::maxHistoryCount);
    EXPECT_EQ(recent[0].text, QStringLiteral("vier"));
    EXPECT_EQ(recent[1].text, QStringLiteral("drei"));
    EXPECT_EQ(recent[2].text, QStringLiteral("zwei"));
    // The recent item carries the id of the first stored entry, so the stored entries are also
    // listed newest first.
    EXPECT_EQ(recent[0].id, services.history().entries().first().id);
    app.trayItem()->showPanel();
    EXPECT_EQ(app.trayItem()->panel()->rows().size(), 3);
    // Clears the stored history so these four entries do not reach later tests.
    services.history().clearAll();
    qunsetenv("HF_ENDPOINT");
}

// A dictation that pastes nothing says why on screen: on the overlay for a moment and in a
// notification; the overlay goes away by itself afterwards.
TEST(QuilloApp, ADictationThatPastesNothingSaysWhyOnTheOverlayAndInANotification)
{
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    // The overlay has to be enabled for its outcome phase to appear.
    SettingsFile::standard().setValue(SettingsKeys::showRecordingOverlay.key(), true);
    QTemporaryDir recordings;
    auto notifications = std::make_shared<FakeNotifications>();
    // A microphone without access that reports a missing sound server, so the first dictation can
    // only end with the no-sound-server message.
    auto microphone = std::make_shared<FakeMicrophoneAccess>(false);
    microphone->missing = MicrophoneStatus::NoSoundServer;
    auto transcription = std::make_shared<FakeTranscriptionRequester>();
    // The platform part is built with only the fake notifications, so that shown notifications can
    // be counted.
    AppServices services(AppServices::Backends{
        .platform =
            std::make_unique<PlatformServices>(PlatformServices::Parts{.notifications = notifications}),
        .recording = {
            .audioRecorder = std::make_shared<FakeAudioRecorder>(recordings.path()),
            .transcriptionService = transcription,
            .clipboardService = std::make_shared<FakeClipboard>(),
            .microphoneAccess = microphone,
        }});
    QStringList journal;
    FakeWindowPresence policy{journal};
    QuilloApp app(policy, services);
    app.showScenes();
    RecordingService& service = services.recording();

    // The key pressed without a sound server.
    QCoro::waitFor(service.startRecording());
    // waitFor runs each coroutine to completion, so the checks below see the finished cycle
    // without polling.
    QCoro::waitFor(service.stopRecording());
    // Compared through the translation id, so the check holds whatever text the loaded translation
    // gives.
    const QString noServer = qtTrId("error.noSoundServerRunning");
    EXPECT_TRUE(app.overlay()->isVisible());
    EXPECT_EQ(app.overlay()->phase(), RecordingOverlay::Phase::Outcome);
    EXPECT_EQ(app.overlay()->statusText(), noServer);
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_EQ(notifications->shown.first().body, noServer);
    // The outcome must leave on its own; outcomeDurationMs plus three seconds of slack bounds the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.overlay()->isVisible(); },
                                RecordingOverlay::outcomeDurationMs + 3000))
        << "the outcome stays on screen";

    // A new dictation replaces the outcome at once; one without speech says so.
    microphone->granted = true;
    // An empty result is the no-speech case, and it is expected to end as too short rather than as
    // a pasted text.
    transcription->nextResult = QString();
    QCoro::waitFor(service.startRecording());
    EXPECT_EQ(app.overlay()->phase(), RecordingOverlay::Phase::Recording);
    QCoro::waitFor(service.stopRecording());
    EXPECT_EQ(app.overlay()->phase(), RecordingOverlay::Phase::Outcome);
    EXPECT_EQ(app.overlay()->statusText(), qtTrId("outcome.tooShort"));
    // Each failed dictation adds exactly one notification, which makes two in total.
    ASSERT_EQ(notifications->shown.size(), 2);
    EXPECT_EQ(notifications->shown.last().body, qtTrId("outcome.tooShort"));
    qunsetenv("HF_ENDPOINT");
}

} // namespace
