/*
 * Drives a LaunchSequence against fake window-presence and hotkey collaborators and checks its
 * behaviour through one shared journal. The fakes write their calls into the journal, and the Log
 * observer writes each log line into it with a "log:" prefix. Each fixture clears the journal and
 * removes the stored onboarding flag before anything runs, so no earlier launch decides the next
 * one. The parameterised suite maps stored flag values to presence steps. The other tests check
 * step order, the final start-up line, and that shutdown releases an installed hotkey only once.
 */
#include "app/LaunchSequence.h"
#include "app/QuilloApp.h"
#include "core/LogLines.h"
#include "settings/SettingsKeys.h"

#include "core/Log.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/FakeAppCollaborators.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Everything the launch does, in order: the fakes' calls and every log line.
class LaunchSequenceTest : public ::testing::Test
{
protected:
    // The static list can be reached from the capture-less observer lambda. It is also built on
    // first use, so it already exists when the member fakes take a reference to it in their
    // initialisers.
    static QStringList& journal()
    {
        static QStringList entries;
        return entries;
    }

    LaunchSequenceTest()
    {
        journal().clear();
        // Without this, a flag stored by an earlier test would decide this test's presence steps;
        // each test starts as a first run unless it stores a value itself.
        SettingsFile::standard().remove(SettingsKeys::onboardingCompleted.key());
        // Log lines land in the same list as the fakes' calls, in the order they happen. The
        // prefix lets logLines() and the order checks tell the two apart.
        Log::setObserver([](const QString& line) { journal().append(QStringLiteral("log:") + line); });
    }
    // Detaches the observer so log output after this fixture is gone no longer appends to the
    // journal.
    ~LaunchSequenceTest() override { Log::setObserver({}); }

    // Drops the four-character prefix, so "log:abc" becomes "abc"; entries written by the fakes
    // are skipped.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& entry : journal())
            if (entry.startsWith(QStringLiteral("log:")))
                lines.append(entry.mid(4));
        return lines;
    }

    FakeWindowPresence policy{journal()};
    FakePushToTalkHotkey hotkey{journal()};
    Settings settings;
    // Declared after the fakes and settings so that all three exist when the sequence is built
    // with references to them; members initialise in declaration order.
    LaunchSequence sequence{policy, hotkey, settings};
};

// One row of the onboarding table: what to store, whether to reload first, and the presence steps
// the launch must journal.
struct OnboardingCase
{
    const char* name;
    QVariant stored; // invalid: the key is missing
    bool reload;     // read back from the settings file, as after a restart
    QStringList expectedPolicySteps;
};

// Lets gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const OnboardingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LaunchSequenceOnboardingTest : public LaunchSequenceTest,
                                     public ::testing::WithParamInterface<OnboardingCase>
{
};

// A first run shows the window in the taskbar and activates it; a later run stays in the tray
// only.
const QStringList firstRun = {QStringLiteral("presence:taskbar"), QStringLiteral("activate")};
const QStringList laterRun = {QStringLiteral("presence:tray-only")};

TEST_P(LaunchSequenceOnboardingTest, WindowPresenceFollowsTheOnboardingFlag)
{
    const OnboardingCase& c = GetParam();
    // An invalid QVariant stores nothing, so the key stays as absent as the constructor left it.
    if (c.stored.isValid())
        SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), c.stored);
    // Makes the launch see the value as it comes back from the file, which is what matters for the
    // string and byte-array cases.
    if (c.reload)
        SettingsFile::reloadForTests();

    sequence.start();

    // Keeps only presence and activation entries, so hotkey calls and log lines do not affect the
    // comparison.
    QStringList policySteps;
    for (const QString& entry : journal())
        if (entry.startsWith(QStringLiteral("presence:")) || entry == QStringLiteral("activate"))
            policySteps.append(entry);
    EXPECT_EQ(policySteps, c.expectedPolicySteps);
}

// The Garbage and WrongType rows expect the first-run steps: a stored value that does not read as
// true is treated like a missing flag.
INSTANTIATE_TEST_SUITE_P(
    Flags, LaunchSequenceOnboardingTest,
    ::testing::Values(OnboardingCase{"Missing", QVariant(), false, firstRun},
                      OnboardingCase{"StoredFalse", QVariant(false), true, firstRun},
                      OnboardingCase{"StoredTrue", QVariant(true), false, laterRun},
                      OnboardingCase{"StoredTrueAfterRestart", QVariant(true), true, laterRun},
                      OnboardingCase{"Garbage", QVariant(QStringLiteral("vielleicht")), true, firstRun},
                      OnboardingCase{"WrongType", QVariant(QByteArray("\x01\x02")), true, firstRun}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchSequenceTest, LaunchRunsItsStepsInOrderAndEndsWithTheStartupLine)
{
    // Stores true so the launch takes the tray-only path that the order check looks for.
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    sequence.start();

    const QStringList& steps = journal();
    // indexOf gives -1 for a missing step, hence the two ASSERT_GE before any positions are
    // compared.
    const auto at = [&](const QString& step) { return steps.indexOf(step); };
    ASSERT_GE(at(QStringLiteral("presence:tray-only")), 0);
    ASSERT_GE(at(QStringLiteral("hotkey:install")), 0);
    EXPECT_LT(at(QStringLiteral("presence:tray-only")), at(QStringLiteral("hotkey:install")));
    // The start-up line must be the very last journal entry, after both steps; "⌥ Space" is what
    // the default hotkey config is expected to show.
    EXPECT_EQ(steps.last(), QStringLiteral("log:") + LogLine::startedHolding(QStringLiteral("⌥ Space")));

    EXPECT_TRUE(sequence.isHotkeyInstalled());
}

TEST_F(LaunchSequenceTest, StartupLineShowsTheConfiguredHotkeyAlsoWithoutAHotkey)
{
    // A non-default config, so the line can only match if it comes from settings rather than from
    // the default.
    settings.setHotkeyConfig(HotkeyConfig{0, HotkeyConfig::superModifier | HotkeyConfig::shiftModifier});
    // The install fails, yet the start-up line must still name the configured hotkey.
    hotkey.installSucceeds = false;

    sequence.start();

    EXPECT_EQ(logLines().last(), LogLine::startedHolding(QStringLiteral("⌘ ⇧ A")));
    EXPECT_FALSE(sequence.isHotkeyInstalled());
    // Puts the default config back, so later tests that expect the "⌥ Space" line do not see this
    // one.
    settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
}

// Where the desktop's own shortcut runs Quillo (Sway's bindings, GNOME's custom shortcut), the
// stored hotkey starts nothing: the line names what does, held or pressed twice.
TEST_F(LaunchSequenceTest, StartupLineNamesTheDesktopsShortcutWhereQuilloHasNoHotkey)
{
    hotkey.installSucceeds = false;
    hotkey.route = QStringLiteral("Tastenkürzel des Desktops (quillo --toggle)");
    // With no installed hotkey and a route that toggles, the line uses the route's name and the
    // press-twice wording instead of the hold wording.
    hotkey.routeToggles = true;
    sequence.start();
    EXPECT_EQ(logLines().last(),
              QStringLiteral("Quillo gestartet - Tastenkürzel des Desktops (quillo --toggle) "
                             "zum Diktieren drücken, zum Beenden noch einmal"));
}

TEST_F(LaunchSequenceTest, TerminationReleasesAnInstalledHotkeyOnce)
{
    sequence.start();
    // Discards the launch's own entries so that only what shutdown does is compared.
    journal().clear();
    sequence.shutdown();
    // The second call must add nothing: one install gives exactly one uninstall.
    sequence.shutdown();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("hotkey:uninstall")});
}

TEST_F(LaunchSequenceTest, TerminationWithoutAHotkeyDoesNothing)
{
    hotkey.installSucceeds = false;
    sequence.start();
    journal().clear();
    sequence.shutdown();
    EXPECT_TRUE(journal().isEmpty());

    // A sequence whose start() never ran must also have nothing to release.
    LaunchSequence neverLaunched(policy, hotkey, settings);
    neverLaunched.shutdown();
    EXPECT_TRUE(journal().isEmpty());
}

} // namespace
