// Onboarding: the steps, the hint order, the final button, the accessibility poll, a model
// download that fails and is tried again, and a hotkey another program owns.
#include "UiTestSupport.h"
#include "core/LogLines.h"
#include "settings/SettingsKeys.h"

#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/LogCapture.h"
#include "ui/DesktopShortcutView.h"
#include "ui/HotkeyConflictWarning.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/OnboardingView.h"
#include "ui/Theme.h"
#include "ui/WelcomeWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = OnboardingView::PermissionStatus;

// Each test gets its own settings, hotkey status, desktop shortcut, service and fake microphone,
// all reached by the view through environment().
class OnboardingViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        // Only the completion flag is removed, so the final-button tests start with it unset.
        SettingsFile::standard().remove(SettingsKeys::onboardingCompleted.key());
    }

    // Every call builds a new Environment that points at the same fixture objects. The lambdas
    // capture this, so changing pasteAvailable later is seen by the view's poll, and each press of
    // the settings link is counted.
    OnboardingView::Environment environment()
    {
        OnboardingView::Environment env;
        env.transcriptionService = &service;
        env.microphoneAccess = &microphone;
        env.canSynthesizePaste = [this] { return pasteAvailable; };
        env.openMicrophoneSettings = [this] {
            ++microphoneSettingsOpened;
            return true;
        };
        env.settings = &settings;
        env.hotkeyStatus = &hotkeyStatus;
        env.desktopShortcut = &desktopShortcut;
        return env;
    }

    // The download button must be visible, which it is only once the microphone is granted; the
    // helper waits up to 3 s for loading to end.
    void loadModel(OnboardingView& view)
    {
        QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLoadingModel(); }, 3000));
        settle(); // the service posts its last status change
    }

    // Shared with the service, so tests can set failures and read requested.
    std::shared_ptr<ScriptedEngineFactory> factory = std::make_shared<ScriptedEngineFactory>();
    Settings settings;
    HotkeyStatus hotkeyStatus;
    DesktopShortcut desktopShortcut;
    // Members are initialized in declaration order, so the service must stay below the factory and
    // settings it is built from.
    TranscriptionService service{factory, settings};
    // The microphone starts not granted.
    FakeMicrophoneAccess microphone{false};
    bool pasteAvailable = false;
    int microphoneSettingsOpened = 0;
};

TEST_F(OnboardingViewTest, HintNamesTheFirstMissingStepAndTheFinalButtonWaitsForAllThree)
{
    WelcomeWindow window(environment());
    OnboardingView& view = *window.onboardingView();
    window.show();
    settle();

    // Nothing yet: microphone first.
    EXPECT_EQ(view.microphoneStatus(), Status::Unknown);
    EXPECT_EQ(view.hintText(), QStringLiteral("Quillo needs a sound server with a microphone to hear you."));
    EXPECT_FALSE(view.letsGoButton()->isEnabled());
    EXPECT_TRUE(view.allowButton()->isVisible());
    // The model step stays hidden until the microphone step is green.
    EXPECT_FALSE(view.downloadButton()->isVisible()) << "no download before the microphone is granted";
    EXPECT_EQ(view.stepColor(1), Theme::orange());
    EXPECT_EQ(view.stepSymbol(1), QStringLiteral("mic.slash"));
    EXPECT_EQ(view.stepSubtitle(1), QStringLiteral("Sound server running, but no input device"));

    // A capture source appears; the button asks again.
    microphone.granted = true;
    // Clicking Allow re-checks the now-granted fake.
    QTest::mouseClick(view.allowButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.microphoneStatus() == Status::Granted; }, 2000));
    EXPECT_FALSE(view.allowButton()->isVisible());
    EXPECT_EQ(view.stepColor(1), Theme::green());
    EXPECT_EQ(view.stepSymbol(1), QStringLiteral("mic.fill"));
    EXPECT_EQ(view.stepSubtitle(1), QStringLiteral("Sound server and input device found"));
    EXPECT_EQ(view.hintText(), QStringLiteral("Quillo must be able to send the paste keystroke (XTest)."));
    EXPECT_TRUE(view.downloadButton()->isVisible());
    EXPECT_FALSE(view.letsGoButton()->isEnabled());

    // Model before accessibility: the hint still names accessibility.
    loadModel(view);
    EXPECT_TRUE(service.downloadStatus().isReady());
    EXPECT_EQ(view.stepSymbol(3), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(view.stepColor(3), Theme::green());
    EXPECT_FALSE(view.downloadButton()->isVisible());
    // The model is ready, but accessibility comes earlier in the hint order, so the hint still
    // names paste.
    EXPECT_EQ(view.hintText(), QStringLiteral("Quillo must be able to send the paste keystroke (XTest)."));
    EXPECT_FALSE(view.letsGoButton()->isEnabled());

    // Nothing is clicked: the view's poll notices the change within the 2.5 s wait.
    pasteAvailable = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.letsGoButton()->isEnabled(); }, 2500));
    EXPECT_TRUE(view.hintText().isEmpty());
    EXPECT_FALSE(view.hintLabel()->isVisible());
}

TEST_F(OnboardingViewTest, HintOrderTable)
{
    // microphone, accessibility, model: the hint names the first that is missing.
    const struct
    {
        bool microphone, paste, model;
        const char* hint;
    } cases[] = {
        {false, false, false, "Quillo needs a sound server with a microphone to hear you."},
        {false, true, true, "Quillo needs a sound server with a microphone to hear you."},
        {true, false, false, "Quillo must be able to send the paste keystroke (XTest)."},
        {true, false, true, "Quillo must be able to send the paste keystroke (XTest)."},
        {true, true, false, "Download the speech model to finish."},
        {true, true, true, ""},
    };
    // Each case builds its own service and microphone, so a loaded model or a grant never carries
    // into the next case.
    for (const auto& c : cases) {
        auto localFactory = std::make_shared<ScriptedEngineFactory>();
        TranscriptionService localService(localFactory, settings);
        FakeMicrophoneAccess mic;
        mic.granted = c.microphone;
        OnboardingView::Environment env = environment();
        env.transcriptionService = &localService;
        env.microphoneAccess = &mic;
        // Captures c by reference; the view is destroyed at the end of the same iteration.
        env.canSynthesizePaste = [&] { return c.paste; };
        OnboardingView view(env);
        view.show();
        if (c.model) {
            localService.loadModel(QStringLiteral("openai_whisper-tiny"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return localService.downloadStatus().isReady(); }, 2000));
        }
        // For cases without a microphone the condition already holds, since the status is not
        // Granted.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view.microphoneStatus() == Status::Granted) == c.microphone; }, 2000));
        settle();
        EXPECT_EQ(view.hintText(), QString::fromLatin1(c.hint));
        // The final button is enabled only when all three steps are done.
        EXPECT_EQ(view.letsGoButton()->isEnabled(), c.microphone && c.paste && c.model);
    }
}

TEST_F(OnboardingViewTest, AccessibilityPollTurnsTheStepGreenWithinAboutOneSecondAndNeverShowsDenied)
{
    OnboardingView view(environment());
    view.show();
    settle();
    EXPECT_EQ(view.accessibilityStatus(), Status::Unknown);
    EXPECT_EQ(view.stepSymbol(2), QStringLiteral("hand.raised.slash"));
    EXPECT_EQ(view.stepColor(2), Theme::orange());

    pasteAvailable = true;
    // Timed from the change to Granted; under 2.5 s bounds the poll interval.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.accessibilityStatus() == Status::Granted; }, 3000));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(view.stepSymbol(2), QStringLiteral("hand.raised.fill"));
    EXPECT_EQ(view.stepSubtitle(2), QStringLiteral("Access granted"));

    // Losing it again reads "unknown", not "denied".
    pasteAvailable = false;
    // Losing paste access goes back to Unknown, never to Denied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.accessibilityStatus() == Status::Unknown; }, 3000));
}

TEST_F(OnboardingViewTest, MicrophoneCheckedAtAppearanceAndDeniedShowsTheSettingsLink)
{
    microphone.granted = true;
    {
        // A granted microphone is found at appearance with no click, and this view is destroyed at
        // the end of the block.
        OnboardingView view(environment());
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.microphoneStatus() == Status::Granted; }, 2000));
        EXPECT_FALSE(view.allowButton()->isVisible());
    }

    microphone.granted = false;
    OnboardingView view(environment());
    view.show();
    settle();
    // At appearance a missing microphone reads Unknown; only the Allow click turns it into Denied.
    QTest::mouseClick(view.allowButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.microphoneStatus() == Status::Denied; }, 2000));
    EXPECT_EQ(view.stepColor(1), Theme::red());
    EXPECT_EQ(view.stepSymbol(1), QStringLiteral("mic.slash.fill"));
    EXPECT_EQ(view.stepSubtitle(1), QStringLiteral("Sound server running, but no input device"));
    EXPECT_FALSE(view.allowButton()->isVisible());
    ASSERT_TRUE(view.microphoneSettingsLink()->isVisible());
    QTest::mouseClick(view.microphoneSettingsLink(), Qt::LeftButton);
    EXPECT_EQ(microphoneSettingsOpened, 1);
    EXPECT_EQ(view.hintText(), QStringLiteral("Quillo needs a sound server with a microphone to hear you."));

    // A microphone that shows up later is noticed by the poll.
    microphone.granted = true;
    // The poll keeps running after Denied and picks up the grant without another click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.microphoneStatus() == Status::Granted; }, 3000));
    EXPECT_EQ(view.stepSubtitle(1), QStringLiteral("Sound server and input device found"));
}

TEST_F(OnboardingViewTest, MicrophoneStepSaysWhetherASoundServerAndAnInputDeviceAreThere)
{
    // Linux has no microphone permission: the step names what is missing, never "access".
    struct Case
    {
        bool granted;
        MicrophoneStatus missing;
        QString subtitle;
    };
    // When granted, the subtitle ignores the missing field: the third case sets NoInputDevice and
    // still reads "found".
    for (const Case& c : {Case{false, MicrophoneStatus::NoSoundServer,
                               QStringLiteral("No sound server running (PulseAudio or PipeWire)")},
                          Case{false, MicrophoneStatus::NoInputDevice,
                               QStringLiteral("Sound server running, but no input device")},
                          Case{true, MicrophoneStatus::NoInputDevice,
                               QStringLiteral("Sound server and input device found")}}) {
        microphone.granted = c.granted;
        microphone.missing = c.missing;
        OnboardingView view(environment());
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.stepSubtitle(1) == c.subtitle; }, 2000))
            << view.stepSubtitle(1).toStdString();
        // "ccess" matches both "Access" and "access".
        EXPECT_FALSE(view.stepSubtitle(1).contains(QStringLiteral("ccess")));
    }
}

TEST_F(OnboardingViewTest, FailedDownloadTurnsRedLogsAndCanBeRetried)
{
    microphone.granted = true;
    // The first engine creation fails and the second succeeds, so the retry below completes.
    factory->failures = 1;
    OnboardingView view(environment());
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.downloadButton()->isVisible(); }, 2000));
    EXPECT_EQ(view.stepSubtitle(3), QStringLiteral("Tiny"));

    // Capture starts before the click so the failure line is recorded.
    LogCapture log;
    QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
    // Loading state and the status label switch on at the click itself, before any wait.
    EXPECT_TRUE(view.isLoadingModel());
    EXPECT_FALSE(view.downloadButton()->isVisible());
    EXPECT_TRUE(view.modelStatusLabel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLoadingModel(); }, 3000));
    settle();
    EXPECT_EQ(service.downloadStatus().kind(), ModelDownloadStatus::Kind::Failed);
    EXPECT_EQ(view.stepColor(3), Theme::red());
    EXPECT_EQ(view.stepSymbol(3), QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(view.modelStatusLabel()->isVisible());
    EXPECT_TRUE(view.downloadButton()->isVisible());
    EXPECT_TRUE(log.containsPrefix(LogLine::modelDownloadFailed));

    loadModel(view);
    settle();
    EXPECT_TRUE(service.downloadStatus().isReady());
    EXPECT_EQ(view.stepColor(3), Theme::green());
    // Both attempts asked the factory for tiny, so the retry asks for the same model.
    EXPECT_EQ(factory->requested, (QStringList{"openai_whisper-tiny", "openai_whisper-tiny"}));
}

TEST_F(OnboardingViewTest, FinalButtonStoresTheFlagSignalsAndClosesTheWelcomeWindow)
{
    microphone.granted = true;
    pasteAvailable = true;
    WelcomeWindow window(environment());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome"));
    OnboardingView& view = *window.onboardingView();
    // The spy is made before the click so the single emission is counted.
    QSignalSpy completed(&view, &OnboardingView::onboardingCompleted);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.downloadButton()->isVisible(); }, 2000));
    loadModel(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.letsGoButton()->isEnabled(); }, 2000));

    // One click stores the flag, emits completion once and hides the window.
    QTest::mouseClick(view.letsGoButton(), Qt::LeftButton);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(SettingsFile::standard().value(SettingsKeys::onboardingCompleted.key()).toBool());
    EXPECT_FALSE(window.isVisible());

    // The title is translated.
    Localization::install(QLocale(QLocale::German, QLocale::Germany));
    WelcomeWindow german(environment());
    EXPECT_EQ(german.windowTitle(), QStringLiteral("Willkommen"));
    useEnglish();
}

} // namespace

TEST_F(OnboardingViewTest, TakenHotkeyHoldsTheFinalButtonUntilAnotherCombinationIsRecorded)
{
    // Local objects shadow the fixture members of the same names; the environment is pointed at
    // these instead.
    Settings settings;
    HotkeyStatus status;
    DesktopShortcut shortcut;
    microphone.granted = true;
    pasteAvailable = true;
    OnboardingView::Environment env = environment();
    env.settings = &settings;
    env.hotkeyStatus = &status;
    env.desktopShortcut = &shortcut;
    // With no desktop given, the hotkey has not been tried yet, which does not hold the final
    // button.
    env.desktop = QString();
    WelcomeWindow window(env);
    OnboardingView& view = *window.onboardingView();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.microphoneStatus() == Status::Granted; }, 2000));
    loadModel(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.letsGoButton()->isEnabled(); }, 2500))
        << "a combination not tried yet (no desktop) blocks nothing";
    // Whatever combination is stored at this point, here the default, is the one reported as taken
    // below.
    const HotkeyConfig taken = settings.hotkeyConfig();
    EXPECT_EQ(view.stepSubtitle(4), QStringLiteral("Hold Alt+Space while you speak"));

    // The global hotkey finds the default taken: the step turns red, says so, and holds the button.
    status.setResult(taken, true);
    EXPECT_FALSE(view.letsGoButton()->isEnabled());
    EXPECT_EQ(view.hintText(), QStringLiteral("Choose a hotkey that no other program uses."));
    EXPECT_EQ(view.stepColor(4), Theme::red());
    EXPECT_EQ(view.stepSubtitle(4), QStringLiteral("Taken by another program"));
    ASSERT_TRUE(view.hotkeyConflictWarning()->isVisible());
    EXPECT_TRUE(view.hotkeyConflictWarning()->messageLabel()->text().startsWith(
        QStringLiteral("Alt+Space is taken by another program")));
    // finish() is called directly while the button is held, and it stores no flag.
    view.finish();
    EXPECT_FALSE(SettingsFile::standard().value(SettingsKeys::onboardingCompleted.key()).toBool());
    EXPECT_EQ(settings.hotkeyConfig(), taken) << "the stored default stays until another is recorded";

    // The warning's button starts the step's recorder; the recorded combination replaces the taken one.
    QTest::mouseClick(view.hotkeyConflictWarning()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(view.hotkeyRecorder()->isRecording());
    // The recorded key and modifiers become the stored config at once and hide the warning.
    view.hotkeyRecorder()->handleKey(40, HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier);
    const HotkeyConfig recorded{40, HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier};
    ASSERT_EQ(settings.hotkeyConfig(), recorded);
    EXPECT_FALSE(view.hotkeyConflictWarning()->isVisible());

    // Taken as well: held again; free: green and done.
    status.setResult(recorded, true);
    EXPECT_FALSE(view.letsGoButton()->isEnabled());
    EXPECT_EQ(view.stepColor(4), Theme::red());
    status.setResult(recorded, false);
    EXPECT_TRUE(view.letsGoButton()->isEnabled());
    EXPECT_EQ(view.stepColor(4), Theme::green());
    EXPECT_EQ(view.stepSubtitle(4), QStringLiteral("Hold Ctrl+Shift+K while you speak"));
    view.finish();
    EXPECT_TRUE(SettingsFile::standard().value(SettingsKeys::onboardingCompleted.key()).toBool());
}

// As in the settings: where the desktop binds through its portal there is nothing to record, and
// the desktop's shortcut shows instead (without its own title, the card has one).
TEST_F(OnboardingViewTest, PortalShortcutReplacesTheRecorder)
{
    // Each route builds its own window after setting the route, so the route is read when the view
    // is created.
    for (const bool portal : {false, true}) {
        SCOPED_TRACE(portal ? "portal" : "own hotkey");
        desktopShortcut.setRoute(portal ? DesktopShortcut::Route::Portal : DesktopShortcut::Route::OwnHotkey);
        WelcomeWindow window(environment());
        OnboardingView& view = *window.onboardingView();
        window.show();
        settle();
        EXPECT_EQ(view.hotkeyRecorder()->isVisible(), !portal);
        EXPECT_EQ(view.desktopShortcutView()->isVisible(), portal);
    }
}
