// The advanced settings pane through its real controls, offscreen: tiles follow the values, the
// steppers stop at their bounds, the value labels and the sliders' accessible values, and the
// pasting controls (spacing, restoring the clipboard, the paste keys by window class).
#include "UiTestSupport.h"

#include "platform/DesktopShortcut.h"
#include "platform/PasteChord.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "ui/AdvancedSettingsPane.h"
#include "ui/SettingsForm.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts from English texts and an emptied standard settings file, with a shown pane
// over a fresh Settings object and a platform built from empty parts.
class AdvancedPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        // The store is cleared before Settings is built, so the new object reads only defaults.
        SettingsFile::standard().clear();
        settings = std::make_unique<Settings>();
        // The pane holds raw pointers to settings and platform. Members are destroyed in reverse
        // declaration order, so the pane goes first.
        pane = std::make_unique<AdvancedSettingsPane>(settings.get(), &platform);
        pane->resize(500, 900);
        // Sized and shown so that clicks land on laid-out controls.
        pane->show();
    }

    // Raw ids of the selected tiles in button order. When the preset is custom, no tile is
    // selected and the list is empty.
    QStringList selectedTiles() const
    {
        QStringList selected;
        for (PresetButton* tile : pane->presetButtons()) {
            if (tile->isSelected())
                selected << tile->preset().rawValue();
        }
        return selected;
    }

    // Returns nullptr if no tile has that preset; the tests call it only with the three tile
    // presets.
    PresetButton* tile(SettingsPreset preset) const
    {
        for (PresetButton* t : pane->presetButtons())
            if (t->preset() == preset)
                return t;
        return nullptr;
    }

    // Returns the accessible Value text, or an empty string when the widget has no accessible
    // interface.
    static QString accessibleValue(QWidget* widget)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        return iface ? iface->text(QAccessible::Value) : QString();
    }

    // Built from default parts; the test that needs particular platform answers builds its own.
    PlatformServices platform{PlatformServices::Parts{}};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AdvancedSettingsPane> pane;
};

TEST_F(AdvancedPaneTest, ThreeTilesInOrderWithTheCurrentPresetSelected)
{
    ASSERT_EQ(pane->presetButtons().size(), 3);
    EXPECT_EQ(pane->presetButtons()[0]->preset(), SettingsPreset::Fast);
    EXPECT_EQ(pane->presetButtons()[1]->preset(), SettingsPreset::Standard);
    EXPECT_EQ(pane->presetButtons()[2]->preset(), SettingsPreset::Quality);
    // Fresh settings start on the standard preset.
    EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("standard")});
    EXPECT_EQ(pane->presetFooter()->text(), SettingsPreset(SettingsPreset::Standard).descriptionText());
    EXPECT_EQ(tile(SettingsPreset::Fast)->accessibleName(), qtTrId("preset.fast"));
    EXPECT_EQ(tile(SettingsPreset::Fast)->accessibleDescription(), qtTrId("preset.fast.desc"));
    EXPECT_TRUE(tile(SettingsPreset::Standard)->isChecked()); // the selected trait
}

TEST_F(AdvancedPaneTest, ClickingATileAppliesItsValuesAndTheControlsFollow)
{
    QTest::mouseClick(tile(SettingsPreset::Fast), Qt::LeftButton);
    EXPECT_EQ(settings->preset(), SettingsPreset::Fast);
    EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("fast")});
    // Segment 1 is the performance one and segment 0 the efficient one, as the footers show.
    EXPECT_TRUE(pane->hardwareSegments()[1]->isChecked());
    EXPECT_EQ(pane->hardwareFooter()->text(), qtTrId("advanced.hardware.performance.hint"));
    EXPECT_FALSE(pane->filterArtifactsSwitch()->isChecked());
    EXPECT_EQ(pane->retryValue()->text(), QStringLiteral("2"));
    // Slider positions are tenths of the stored sensitivity (0.3 shows as 3 below), so fast sits
    // at 8, labelled relaxed.
    EXPECT_EQ(pane->pauseSensitivitySlider()->value(), 8);
    EXPECT_EQ(pane->pauseSensitivityValue()->text(), qtTrId("sensitivity.relaxed"));

    // Reset from fast: standard selected, the efficient segment checked.
    QTest::mouseClick(pane->resetButton(), Qt::LeftButton);
    EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("standard")});
    EXPECT_TRUE(pane->hardwareSegments()[0]->isChecked());
    EXPECT_EQ(pane->hardwareFooter()->text(), qtTrId("advanced.hardware.efficiency.hint"));
    // Standard's retry count is 5, the value the stepping in the next test starts from.
    EXPECT_EQ(settings->retryAttempts(), 5);
}

TEST_F(AdvancedPaneTest, TilesFollowKnobChangesThroughCustomAndBack)
{
    // Stepping retries away from the standard values selects custom: no tile, custom's text.
    QTest::mouseClick(pane->retryStepper()->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(settings->retryAttempts(), 6);
    EXPECT_EQ(settings->preset(), SettingsPreset::Custom);
    EXPECT_TRUE(selectedTiles().isEmpty());
    EXPECT_EQ(pane->presetFooter()->text(), qtTrId("preset.custom.desc"));
    // One step back returns retries to 5, and the standard tile is selected again without being
    // clicked.
    QTest::mouseClick(pane->retryStepper()->decrementButton(), Qt::LeftButton);
    EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("standard")});

    // Temperature 0.2, then 8 retries and sensitivity 0.4, reaches quality through the controls.
    pane->temperatureSlider()->setFocus();
    // Each Right key moves the temperature by one tenth, so two presses give 0.2.
    QTest::keyClick(pane->temperatureSlider(), Qt::Key_Right);
    QTest::keyClick(pane->temperatureSlider(), Qt::Key_Right);
    EXPECT_FLOAT_EQ(settings->temperature(), 0.2f);
    EXPECT_EQ(settings->preset(), SettingsPreset::Custom);
    // Three more steps take retries from 5 to 8.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(pane->retryStepper()->incrementButton(), Qt::LeftButton);
    pane->pauseSensitivitySlider()->setFocus();
    QTest::keyClick(pane->pauseSensitivitySlider(), Qt::Key_Left);
    QTest::keyClick(pane->pauseSensitivitySlider(), Qt::Key_Left);
    EXPECT_EQ(settings->pauseSensitivity(), 0.4f); // bit for bit, as the preset row has it
    // These three changes are enough to match quality, so quality's remaining values agree with
    // the standard ones.
    EXPECT_EQ(selectedTiles(), QStringList{QStringLiteral("quality")});

    // A hardware segment alone leaves quality.
    QTest::mouseClick(pane->hardwareSegments()[1], Qt::LeftButton);
    EXPECT_EQ(settings->hardwareMode(), HardwareMode::Performance);
    EXPECT_TRUE(selectedTiles().isEmpty());
}

TEST_F(AdvancedPaneTest, SteppersStopAtTheirBounds)
{
    // Each case pairs a stepper with its bounds and a reader of the stored setting.
    const struct
    {
        Stepper* stepper;
        int low;
        int high;
        std::function<qint64()> stored;
    } cases[] = {
        {pane->retryStepper(), 1, 10, [this] { return settings->retryAttempts(); }},
        {pane->workersStepper(), 0, 8, [this] { return settings->parallelWorkers(); }},
    };
    for (const auto& c : cases) {
        // Fifteen clicks exceed either range (1 to 10, 0 to 8), so the stepper must stop at the
        // top.
        for (int i = 0; i < 15; ++i)
            QTest::mouseClick(c.stepper->incrementButton(), Qt::LeftButton);
        EXPECT_EQ(c.stored(), c.high);
        EXPECT_FALSE(c.stepper->incrementButton()->isEnabled());
        c.stepper->setFocus();
        // The Up key at the top changes nothing either, matching the disabled button.
        QTest::keyClick(c.stepper, Qt::Key_Up);
        EXPECT_EQ(c.stored(), c.high);
        for (int i = 0; i < 15; ++i)
            QTest::mouseClick(c.stepper->decrementButton(), Qt::LeftButton);
        EXPECT_EQ(c.stored(), c.low);
        EXPECT_FALSE(c.stepper->decrementButton()->isEnabled());
        QTest::keyClick(c.stepper, Qt::Key_Down);
        EXPECT_EQ(c.stored(), c.low);
    }
}

TEST_F(AdvancedPaneTest, ValueLabelsAndAccessibleValues)
{
    // Zero workers shows the auto label rather than a number; one step up shows 1.
    EXPECT_EQ(pane->workersValue()->text(), qtTrId("advanced.auto"));
    QTest::mouseClick(pane->workersStepper()->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(pane->workersValue()->text(), QStringLiteral("1"));

    const struct
    {
        float temperature;
        const char* shown;
    } temperatures[] = {{0.0f, "0.0"}, {0.2f, "0.2"}, {1.0f, "1.0"}};
    // The label and the accessible value both show one decimal, including for 0 and 1.
    for (const auto& t : temperatures) {
        settings->setTemperature(t.temperature);
        EXPECT_EQ(pane->temperatureValue()->text(), QString::fromLatin1(t.shown));
        EXPECT_EQ(accessibleValue(pane->temperatureSlider()), QString::fromLatin1(t.shown));
    }

    settings->setPauseSensitivity(0.3f);
    EXPECT_EQ(pane->pauseSensitivityValue()->text(), qtTrId("sensitivity.sensitive"));
    EXPECT_EQ(accessibleValue(pane->pauseSensitivitySlider()), qtTrId("sensitivity.sensitive"));
    EXPECT_EQ(pane->pauseSensitivitySlider()->value(), 3);
    EXPECT_EQ(pane->pauseSensitivitySlider()->accessibleName(), qtTrId("advanced.pauseSensitivity"));
    // Sensitivity spans 2 to 9 tenths and temperature 0 to 10 tenths.
    EXPECT_EQ(pane->pauseSensitivitySlider()->minimum(), 2);
    EXPECT_EQ(pane->pauseSensitivitySlider()->maximum(), 9);
    EXPECT_EQ(pane->temperatureSlider()->minimum(), 0);
    EXPECT_EQ(pane->temperatureSlider()->maximum(), 10);
}

TEST_F(AdvancedPaneTest, ShowingValuesWritesNothingBack)
{
    // A stored value outside the slider's range is shown at the end, never rewritten.
    settings->setPauseSensitivity(0.95f);
    settings->setRetryAttempts(12);
    EXPECT_EQ(pane->pauseSensitivitySlider()->value(), 9);
    EXPECT_EQ(settings->pauseSensitivity(), 0.95f);
    EXPECT_EQ(settings->retryAttempts(), 12);
    // Twelve is above the stepper's top of 10, yet it is shown as stored.
    EXPECT_EQ(pane->retryValue()->text(), QStringLiteral("12"));
}

TEST_F(AdvancedPaneTest, TheFilterSwitchWritesTheSetting)
{
    // Filtering is on in standard, so switching it off makes the preset custom and switching it on
    // again matches standard.
    QTest::mouseClick(pane->filterArtifactsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings->filterArtifacts());
    EXPECT_EQ(settings->preset(), SettingsPreset::Custom);
    QTest::mouseClick(pane->filterArtifactsSwitch(), Qt::LeftButton);
    EXPECT_TRUE(settings->filterArtifacts());
    EXPECT_EQ(settings->preset(), SettingsPreset::Standard);
}

// The dictionary switch is no preset value: it writes its own setting and follows it.
TEST_F(AdvancedPaneTest, TheDictionarySwitchWritesAndFollowsItsSetting)
{
    // The switch starts on, matching the setting's default.
    EXPECT_TRUE(pane->dictionaryContextSwitch()->isChecked());
    QTest::mouseClick(pane->dictionaryContextSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings->dictionaryAsContext());
    // The preset stays standard after the switch goes off, since this setting takes no part in
    // presets.
    EXPECT_EQ(settings->preset(), SettingsPreset::Standard);
    settings->setDictionaryAsContext(true);
    EXPECT_TRUE(pane->dictionaryContextSwitch()->isChecked());
    // Applying a preset leaves the dictionary setting as it was.
    settings->applyPreset(SettingsPreset::Fast);
    EXPECT_TRUE(settings->dictionaryAsContext());
}

// Reading the keyboards directly is off until switched on, and the pane says whether this
// account may read them and whether they are read.
TEST_F(AdvancedPaneTest, TheKeyboardSwitchStartsOffAndTheStatusSaysWhatTheAccountMay)
{
    // Each row sets the access answer, the shortcut route and whether the keyboards are read,
    // together with the status text expected.
    const struct
    {
        const char* name;
        InputDeviceAccess access;
        DesktopShortcut::Route route;
        bool read;
        QString status;
    } cases[] = {
        {"not in the group",
         {InputDeviceAccess::State::NotPermitted, QStringLiteral("input")},
         DesktopShortcut::Route::Compositor,
         false,
         QStringLiteral(
             "This account may not read the keyboards: they belong to the group \u201cinput\u201d, "
             "which it is not a member of.")},
        {"the portal comes first",
         {InputDeviceAccess::State::Allowed, {}},
         DesktopShortcut::Route::Portal,
         false,
         QStringLiteral("The desktop's shortcut portal is used instead; the keyboards are not read.")},
        {"read",
         {InputDeviceAccess::State::Allowed, {}},
         DesktopShortcut::Route::Compositor,
         true,
         QStringLiteral("The keyboards are being read for the hotkey.")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The hotkey setting is removed for every row, so each fresh pane starts with the switch
        // off.
        SettingsFile::standard().remove(SettingsKeys::inputDeviceHotkey.key());
        PlatformServices::Parts parts;
        // The pane asks this callable for access; it returns the row's value captured by copy.
        parts.inputDeviceAccess = [access = row.access] { return access; };
        parts.readsInputDevices = row.read;
        parts.desktopShortcut = std::make_shared<DesktopShortcut>();
        parts.desktopShortcut->setRoute(row.route);
        const PlatformServices rowPlatform(std::move(parts));
        // Each row builds its own pane over its own platform while sharing the fixture's settings.
        AdvancedSettingsPane fresh(settings.get(), &rowPlatform);
        fresh.resize(500, 900);
        fresh.show();
        EXPECT_FALSE(fresh.inputDeviceSwitch()->isChecked());
        // Not permitted names the group. The portal route wins even when access is allowed. Only
        // the compositor route with reading on reports that the keyboards are read.
        EXPECT_EQ(fresh.inputDeviceStatus()->text(), row.status);
        QTest::mouseClick(fresh.inputDeviceSwitch(), Qt::LeftButton);
        // The click turns the setting on regardless of the status, including when the account may
        // not read the keyboards.
        EXPECT_TRUE(SettingsStore::value(SettingsKeys::inputDeviceHotkey));
    }
}

// The switches start at their defaults, write their settings and survive a restart (a settings
// object that reads the store afresh).
TEST_F(AdvancedPaneTest, PastingSwitchesWriteTheirSettingsAndPersist)
{
    EXPECT_TRUE(pane->spaceBetweenDictationsSwitch()->isChecked());
    EXPECT_FALSE(pane->restoreClipboardSwitch()->isChecked());

    QTest::mouseClick(pane->spaceBetweenDictationsSwitch(), Qt::LeftButton);
    QTest::mouseClick(pane->restoreClipboardSwitch(), Qt::LeftButton);
    EXPECT_FALSE(settings->spaceBetweenDictations());
    EXPECT_TRUE(settings->restoreClipboard());
    {
        const Settings reread;
        EXPECT_FALSE(reread.spaceBetweenDictations());
        EXPECT_TRUE(reread.restoreClipboard());
    }

    // A change from elsewhere moves the switches and writes nothing back.
    settings->setRestoreClipboard(false);
    EXPECT_FALSE(pane->restoreClipboardSwitch()->isChecked());
    EXPECT_FALSE(pane->spaceBetweenDictationsSwitch()->isChecked());
    EXPECT_FALSE(settings->spaceBetweenDictations());
}

// Typed rules are stored line by line, trimmed, without blank lines, and take effect before the
// built-in ones; a restart reads them back into the editor.
TEST_F(AdvancedPaneTest, TypedChordRulesAreStoredAndOverrideTheBuiltInOnes)
{
    QPlainTextEdit* edit = pane->pasteChordRulesEdit();
    edit->setFocus();
    // Leading and trailing spaces plus an empty line between the two rules.
    QTest::keyClicks(edit, QStringLiteral("  my-term = Ctrl+Shift+V "));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("xterm=ctrl+v"));

    // Stored trimmed and without the blank line, but keeping the inner spacing and the case as
    // typed.
    const QStringList expected = {QStringLiteral("my-term = Ctrl+Shift+V"), QStringLiteral("xterm=ctrl+v")};
    EXPECT_EQ(settings->pasteChordRules(), expected);
    EXPECT_FALSE(pane->pasteChordRulesProblem()->isVisibleTo(pane.get()));
    const QList<PasteChords::Rule> rules = PasteChords::parseRules(settings->pasteChordRules());
    // Class matching ignores case, so "My-Term" finds the rule typed as my-term, and the chord
    // names are read regardless of case.
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("My-Term"), {}, rules), PasteChord::CtrlShiftV);
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("XTerm"), QStringLiteral("xterm"), rules),
              PasteChord::CtrlV);
    // What the user is typing stays as typed (the blank line too).
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("  my-term = Ctrl+Shift+V \n\nxterm=ctrl+v"));

    const Settings reread;
    EXPECT_EQ(reread.pasteChordRules(), expected);
    // A pane built afresh fills its editor from the stored lines joined by newlines, so the spaces
    // and the blank line are gone.
    AdvancedSettingsPane restarted(settings.get(), &platform);
    EXPECT_EQ(restarted.pasteChordRulesEdit()->toPlainText(), expected.join(QLatin1Char('\n')));
}

// A line that does not read is named under the editor and plays no part in choosing the chord;
// the lines around it still work, and the message goes once the line is put right.
TEST_F(AdvancedPaneTest, ChordRulesThatDoNotReadAreNamedAndIgnored)
{
    const struct
    {
        const char* name;
        QString line;
    } cases[] = {
        {"no chord", QStringLiteral("alacritty")},
        {"no class", QStringLiteral("= ctrl+shift+v")},
        {"unknown chord", QStringLiteral("alacritty = ctrl+alt+v")},
        {"chord misspelt", QStringLiteral("alacritty = ctrl+shift+b")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // setPlainText goes through the same path as typing: the lines are stored and then
        // checked.
        pane->pasteChordRulesEdit()->setPlainText(QStringLiteral("kitty = ctrl+v\n") + row.line);
        QLabel* problem = pane->pasteChordRulesProblem();
        EXPECT_TRUE(problem->isVisibleTo(pane.get()));
        // The message quotes the broken line as written.
        EXPECT_EQ(problem->text(), QStringLiteral("Not understood: ") + row.line);
        const QList<PasteChords::Rule> rules = PasteChords::parseRules(settings->pasteChordRules());
        EXPECT_EQ(PasteChords::chordFor(QStringLiteral("kitty"), {}, rules), PasteChord::CtrlV);
        // Alacritty keeps its built-in chord: the broken line changed nothing.
        EXPECT_EQ(PasteChords::chordFor(QStringLiteral("Alacritty"), {}, rules), PasteChord::CtrlShiftV);

        // Removing the broken line hides the message again.
        pane->pasteChordRulesEdit()->setPlainText(QStringLiteral("kitty = ctrl+v"));
        EXPECT_FALSE(problem->isVisibleTo(pane.get()));
    }
}

// Rules stored by hand in a broken form are named as soon as the pane shows them.
TEST_F(AdvancedPaneTest, BrokenStoredChordRulesAreNamedWhenThePaneOpens)
{
    // Written through settings directly, bypassing the editor, as a hand-edited store would be.
    settings->setPasteChordRules(
        {QStringLiteral("foot=ctrl+v"), QStringLiteral("rxvt=meta+v"), QStringLiteral("=shift+insert")});
    AdvancedSettingsPane fresh(settings.get(), &platform);
    fresh.resize(500, 900);
    fresh.show();
    // The editor shows the stored lines unchanged, broken ones included.
    EXPECT_EQ(fresh.pasteChordRulesEdit()->toPlainText(),
              QStringLiteral("foot=ctrl+v\nrxvt=meta+v\n=shift+insert"));
    EXPECT_TRUE(fresh.pasteChordRulesProblem()->isVisibleTo(&fresh));
    // Several broken lines are named together, comma-separated and in stored order; meta+v is not
    // accepted as a chord, and a line without a class is rejected.
    EXPECT_EQ(fresh.pasteChordRulesProblem()->text(),
              QStringLiteral("Not understood: rxvt=meta+v, =shift+insert"));
}

} // namespace
