/*
 * Tests the application delegate's launch and termination by collecting, in one shared journal,
 * every call the fake activation policy and hotkey tap make and every log line (prefixed "log:").
 * Each test starts from an empty journal and no stored onboarding flag, runs the delegate, then
 * filters the journal or checks its order. The parameterised suite checks that only a stored value
 * read as true gives the later-run policy steps: missing, false, unparseable or wrongly typed
 * values give the first-run ones. Other tests check step order, the wording of the startup line
 * and that termination releases an installed hotkey at most once.
 */
#include "app/AppDelegate.h"
#include "app/QuilloApp.h"
#include "platform/LogLines.h"
#include "settings/SettingsKeys.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "settings/AdvancedSettings.h"
#include "settings/HotkeyConfig.h"
#include "support/FakeAppCollaborators.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Everything the launch does, in order: the fakes' calls and every log line.
class AppDelegateTest : public ::testing::Test
{
protected:
    // A function-local static lets the fakes, built with a reference to it, and the log observer's
    // lambda, which captures nothing, write to one list.
    static QStringList& journal()
    {
        static QStringList entries;
        return entries;
    }

    // The static list outlives each test, so it is cleared here; removing the key makes every test
    // start from the "missing" case unless it stores a value itself.
    AppDelegateTest()
    {
        journal().clear();
        UserDefaults::standard().remove(SettingsKeys::onboardingCompleted.key());
        Log::setObserver([](const QString& line) { journal().append(QStringLiteral("log:") + line); });
    }
    // Clearing the observer stops log lines written after the fixture is gone from landing in the
    // journal.
    ~AppDelegateTest() override { Log::setObserver({}); }

    // mid(4) drops the four-character "log:" prefix, so "log:Quillo gestartet" comes back as
    // "Quillo gestartet".
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& entry : journal())
            if (entry.startsWith(QStringLiteral("log:")))
                lines.append(entry.mid(4));
        return lines;
    }

    // Members are built in declaration order, so the fakes and settings exist before the delegate
    // that is constructed from them.
    FakeActivationPolicy policy{journal()};
    FakeHotkeyTap hotkey{journal()};
    AdvancedSettings settings;
    AppDelegate delegate{policy, hotkey, settings};
};

struct OnboardingCase
{
    const char* name;
    QVariant stored; // invalid: the key is missing
    bool reload;     // read back from the settings file, as after a restart
    // Only the journal entries that start with "policy:" or equal "activate", in the order they
    // happened.
    QStringList expectedPolicySteps;
};

// gtest calls this to print a case in failure output as its name.
void PrintTo(const OnboardingCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppDelegateOnboardingTest : public AppDelegateTest, public ::testing::WithParamInterface<OnboardingCase>
{
};

// On a first run the policy is set to regular and the app is activated; on later runs only the
// accessory policy is set.
const QStringList firstRun = {QStringLiteral("policy:regular"), QStringLiteral("activate")};
const QStringList laterRun = {QStringLiteral("policy:accessory")};

TEST_P(AppDelegateOnboardingTest, ActivationPolicyFollowsTheOnboardingFlag)
{
    const OnboardingCase& c = GetParam();
    // An invalid QVariant stores nothing, leaving the key absent as the fixture left it.
    if (c.stored.isValid())
        UserDefaults::standard().setValue(SettingsKeys::onboardingCompleted.key(), c.stored);
    // Reloading reads the value back from the settings file, so the flag is checked after a round
    // trip through storage.
    if (c.reload)
        UserDefaults::reloadForTests();

    delegate.applicationDidFinishLaunching();

    QStringList policySteps;
    for (const QString& entry : journal())
        if (entry.startsWith(QStringLiteral("policy:")) || entry == QStringLiteral("activate"))
            policySteps.append(entry);
    // The lists are compared in order, so activating before setting the regular policy fails too.
    EXPECT_EQ(policySteps, c.expectedPolicySteps);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, AppDelegateOnboardingTest,
    ::testing::Values(OnboardingCase{"Missing", QVariant(), false, firstRun},
                      OnboardingCase{"StoredFalse", QVariant(false), true, firstRun},
                      OnboardingCase{"StoredTrue", QVariant(true), false, laterRun},
                      OnboardingCase{"StoredTrueAfterRestart", QVariant(true), true, laterRun},
                      OnboardingCase{"Garbage", QVariant(QStringLiteral("vielleicht")), true, firstRun},
                      OnboardingCase{"WrongType", QVariant(QByteArray("\x01\x02")), true, firstRun}),
    [](const auto& info) { return std::string(info.param.name); });

// The launch, the welcome window and the model preload read the flag through one accessor: a value
// one of them took for "done" and another for "not yet" left a taskbar application with no window.
TEST_F(AppDelegateTest, OnboardingFlagReadsTheSameForTheLaunchAndTheWelcomeWindow)
{
    // The test does not fix how these values read, only that both accessors read each one the same
    // way after a reload.
    const QVariant stored[] = {QStringLiteral("vielleicht"), QStringLiteral("yes"), QStringLiteral("2"),
                               QStringLiteral(" TRUE "),     QStringLiteral("0"),   QByteArray("true")};
    for (const QVariant& value : stored) {
        UserDefaults::standard().setValue(SettingsKeys::onboardingCompleted.key(), value);
        UserDefaults::reloadForTests();
        EXPECT_EQ(QuilloApp::onboardingCompleted(), AppDelegate::onboardingCompleted())
            << value.toString().toStdString();
    }
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndEndsWithTheStartupLine)
{
    // A true flag makes the launch take the later-run path, with the accessory policy.
    UserDefaults::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    delegate.applicationDidFinishLaunching();

    const QStringList& steps = journal();
    // indexOf returns -1 for a missing step; the two ASSERT_GE lines stop the order check from
    // comparing against -1.
    const auto at = [&](const QString& step) { return steps.indexOf(step); };
    ASSERT_GE(at(QStringLiteral("policy:accessory")), 0);
    ASSERT_GE(at(QStringLiteral("hotkey:install")), 0);
    EXPECT_LT(at(QStringLiteral("policy:accessory")), at(QStringLiteral("hotkey:install")));
    // The startup line must be the very last entry, after every fake call; "⌥ Space" is what the
    // default configuration shows.
    EXPECT_EQ(steps.last(), QStringLiteral("log:") + LogLine::startedHolding(QStringLiteral("⌥ Space")));

    EXPECT_TRUE(delegate.isHotkeyInstalled());
}

TEST_F(AppDelegateTest, StartupLineShowsTheConfiguredHotkeyAlsoWithoutAHotkey)
{
    // Key code 0 with the command and shift modifiers is shown as "⌘ ⇧ A".
    settings.setHotkeyConfig(HotkeyConfig{0, HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier});
    hotkey.installSucceeds = false;

    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(logLines().last(), LogLine::startedHolding(QStringLiteral("⌘ ⇧ A")));
    EXPECT_FALSE(delegate.isHotkeyInstalled());
    settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
}

// Where the desktop's own shortcut runs Quillo (Sway's bindings, GNOME's custom shortcut), the
// stored hotkey starts nothing: the line names what does, held or pressed twice.
TEST_F(AppDelegateTest, StartupLineNamesTheDesktopsShortcutWhereQuilloHasNoHotkey)
{
    hotkey.installSucceeds = false;
    // With a route set, the startup line names the route instead of the stored hotkey;
    // routeToggles makes it say press to start and press again to stop.
    hotkey.route = QStringLiteral("Tastenkürzel des Desktops (quillo --toggle)");
    hotkey.routeToggles = true;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(logLines().last(),
              QStringLiteral("Quillo gestartet - Tastenkürzel des Desktops (quillo --toggle) "
                             "zum Diktieren drücken, zum Beenden noch einmal"));
}

TEST_F(AppDelegateTest, TerminationReleasesAnInstalledHotkeyOnce)
{
    delegate.applicationDidFinishLaunching();
    // Clearing after the launch leaves only what termination does.
    journal().clear();
    delegate.applicationWillTerminate();
    // The second call must add nothing to the journal.
    delegate.applicationWillTerminate();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("hotkey:uninstall")});
}

TEST_F(AppDelegateTest, TerminationWithoutAHotkeyDoesNothing)
{
    hotkey.installSucceeds = false;
    delegate.applicationDidFinishLaunching();
    journal().clear();
    delegate.applicationWillTerminate();
    EXPECT_TRUE(journal().isEmpty());

    // A delegate that never launched has no hotkey to release either.
    AppDelegate neverLaunched(policy, hotkey, settings);
    neverLaunched.applicationWillTerminate();
    EXPECT_TRUE(journal().isEmpty());
}

} // namespace
