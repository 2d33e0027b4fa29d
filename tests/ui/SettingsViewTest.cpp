// The settings window and its General and About tabs, offscreen: launch at login and its failure
// path, the language footer, the permission rows, the live dictionary count with its sheet, and
// what every appearance does.
#include "UiTestSupport.h"
#include "core/LogLines.h"
#include "settings/SettingsKeys.h"

#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "platform/LaunchAtLogin.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/LogCapture.h"
#include "ui/AboutPane.h"
#include "ui/DesktopShortcutView.h"
#include "ui/DictionaryEditor.h"
#include "ui/GeneralSettingsPane.h"
#include "ui/HotkeyConflictWarning.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/Localization.h"
#include "ui/ModelListPane.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Appends each call to calls in order. A non-empty error string makes that call return the error
// and leaves enabled unchanged.
class FakeLaunchAtLogin : public LaunchAtLogin
{
public:
    bool enabled = false;
    QString enableError;
    QString disableError;
    QStringList calls;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> enable() override
    {
        calls << QStringLiteral("enable");
        if (!enableError.isEmpty())
            return enableError;
        enabled = true;
        return std::nullopt;
    }
    std::optional<QString> disable() override
    {
        calls << QStringLiteral("disable");
        if (!disableError.isEmpty())
            return disableError;
        enabled = false;
        return std::nullopt;
    }
};

class SettingsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The standard settings file is cleared before Settings is created, so values written by
        // an earlier test do not reach this one.
        useEnglish();
        SettingsFile::standard().clear();
        settings = std::make_unique<Settings>();
        // Each test gets a new service on the new settings. Auto language and no translation are
        // set explicitly, so every test starts from the same language state.
        service =
            std::make_unique<TranscriptionService>(std::make_shared<ScriptedEngineFactory>(), *settings);
        service->setInputLanguageCode(QStringLiteral("auto"));
        service->setTranslateToEnglish(false);
        settle();
    }

    void TearDown() override
    {
        // The view and pane are destroyed first, and settle then runs any deferred deletions while
        // the service, settings and status objects they point to still exist.
        view.reset();
        pane.reset();
        settle();
    }

    // The callbacks capture this, so a test can change microphoneStatus or pasteAvailable after
    // the pane exists. The pane then sees the new value the next time it asks. microphoneChecks
    // counts every status request, and openedSoundSettings counts every request to open the sound
    // settings.
    GeneralSettingsPane::Environment environment()
    {
        GeneralSettingsPane::Environment env;
        env.transcriptionService = service.get();
        env.settings = settings.get();
        env.launchAtLogin = launchAtLogin;
        env.microphoneStatus = [this]() -> QCoro::Task<MicrophoneStatus> {
            ++microphoneChecks;
            co_return microphoneStatus;
        };
        env.pasteAvailable = [this] { return pasteAvailable; };
        env.openMicrophoneSettings = [this] { ++openedSoundSettings; };
        env.hotkeyStatus = &hotkeyStatus;
        env.desktopShortcut = &desktopShortcut;
        env.desktop = QString();
        return env;
    }

    // Replaces any earlier pane. It is shown at 500x700 and settled, so the asynchronous
    // microphone check has finished when the test reads the rows.
    GeneralSettingsPane& makePane()
    {
        pane = std::make_unique<GeneralSettingsPane>(environment());
        pane->resize(500, 700);
        pane->show();
        settle();
        return *pane;
    }

    const PlatformServices platform{PlatformServices::Parts{}};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionService> service;
    // Shared with every environment, so the test inspects the same object the pane calls.
    std::shared_ptr<FakeLaunchAtLogin> launchAtLogin = std::make_shared<FakeLaunchAtLogin>();
    MicrophoneStatus microphoneStatus = MicrophoneStatus::Available;
    // With paste unavailable by default, the accessibility row starts out not granted.
    bool pasteAvailable = false;
    int microphoneChecks = 0;
    int openedSoundSettings = 0;
    HotkeyStatus hotkeyStatus;
    DesktopShortcut desktopShortcut;
    std::unique_ptr<GeneralSettingsPane> pane;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, LaunchAtLoginReadsTheEntryAndWritesItOnToggle)
{
    launchAtLogin->enabled = true;
    GeneralSettingsPane& p = makePane();
    EXPECT_TRUE(p.launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(launchAtLogin->calls.isEmpty()); // showing it requests nothing

    // The entry starts enabled, so the first click disables and the second enables. Each click
    // makes exactly one call, in that order.
    QTest::mouseClick(p.launchAtLoginSwitch(), Qt::LeftButton);
    EXPECT_FALSE(p.launchAtLoginSwitch()->isChecked());
    QTest::mouseClick(p.launchAtLoginSwitch(), Qt::LeftButton);
    EXPECT_TRUE(p.launchAtLoginSwitch()->isChecked());
    EXPECT_EQ(launchAtLogin->calls, (QStringList{"disable", "enable"}));
}

TEST_F(SettingsViewTest, AFailedLaunchAtLoginChangeIsLoggedAndTheSwitchShowsTheRealState)
{
    // A non-empty error makes every enable attempt fail.
    launchAtLogin->enableError = QStringLiteral("~/.config/autostart is not writable");
    GeneralSettingsPane& p = makePane();
    LogCapture log;
    QTest::mouseClick(p.launchAtLoginSwitch(), Qt::LeftButton);
    // After the failure, the switch goes back to off, which is the state the fake still reports.
    EXPECT_FALSE(p.launchAtLoginSwitch()->isChecked());
    // The failure produces exactly one log line: the login-item prefix followed by the returned
    // message.
    EXPECT_EQ(log.lines(),
              QStringList{LogLine::loginItemError + QStringLiteral("~/.config/autostart is not writable")});
    // The correction itself makes no second, opposite request.
    EXPECT_EQ(launchAtLogin->calls, QStringList{"enable"});
}

TEST_F(SettingsViewTest, LanguageFooterFollowsThePickerAndTheTranslateSwitch)
{
    GeneralSettingsPane& p = makePane();
    EXPECT_EQ(p.languagePicker()->count(), 12);
    EXPECT_EQ(p.languagePicker()->currentData().toString(), QStringLiteral("auto"));
    EXPECT_TRUE(p.autoLanguageWarning()->isVisible());
    EXPECT_EQ(p.languageHint()->text(), qtTrId("settings.transcribeHint"));

    // Down from "auto" picks German, the second entry.
    p.languagePicker()->setFocus();
    // With focus on the picker, one Down key moves from "auto" to the next entry. That both
    // changes the service and writes the input language into the standard settings file.
    QTest::keyClick(p.languagePicker(), Qt::Key_Down);
    EXPECT_EQ(service->inputLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::inputLanguage.key()).toString(),
              QStringLiteral("de"));
    EXPECT_FALSE(p.autoLanguageWarning()->isVisible());

    QTest::mouseClick(p.translateSwitch(), Qt::LeftButton);
    EXPECT_TRUE(service->translateToEnglish());
    EXPECT_EQ(p.languageHint()->text(), qtTrId("settings.translateHint"));

    // Changes made elsewhere show at once.
    service->setInputLanguageCode(QStringLiteral("auto"));
    service->setTranslateToEnglish(false);
    // No refresh call is made. The pane updates from the service's own changes, including moving
    // the picker back to index 0.
    EXPECT_TRUE(p.autoLanguageWarning()->isVisible());
    EXPECT_EQ(p.languagePicker()->currentIndex(), 0);
    EXPECT_FALSE(p.translateSwitch()->isChecked());
    EXPECT_EQ(p.languageHint()->text(), qtTrId("settings.transcribeHint"));
}

TEST_F(SettingsViewTest, PermissionRowsShowTheirStateAndTheMicrophoneRowOpensTheSoundSettings)
{
    GeneralSettingsPane& p = makePane();
    // Showing the pane asks for the microphone status exactly once.
    EXPECT_EQ(microphoneChecks, 1);
    EXPECT_TRUE(p.microphoneRow()->isGranted());
    EXPECT_EQ(p.microphoneRow()->accessibleName(),
              qtTrId("settings.microphoneAccess") + ": " + qtTrId("settings.microphoneAvailable"));
    EXPECT_TRUE(p.microphoneRow()->accessibleDescription().isEmpty());
    EXPECT_FALSE(p.accessibilityRow()->isGranted());
    EXPECT_EQ(p.accessibilityRow()->accessibleName(),
              qtTrId("settings.accessibilityAccess") + ": " + qtTrId("settings.notGranted"));
    EXPECT_EQ(p.accessibilityRow()->accessibleDescription(), qtTrId("settings.tapToRequest"));

    // A granted row still opens the page.
    QTest::mouseClick(p.microphoneRow(), Qt::LeftButton);
    // The microphone row opens the sound settings even when it is granted. Clicking the
    // accessibility row does not, so the count stays at 1.
    EXPECT_EQ(openedSoundSettings, 1);
    QTest::mouseClick(p.accessibilityRow(), Qt::LeftButton);
    EXPECT_EQ(openedSoundSettings, 1);

    // Read again on the next appearance, not polled.
    microphoneStatus = MicrophoneStatus::NoSoundServer;
    pasteAvailable = true;
    // Fifty milliseconds later the row still shows the old state, which means the pane does not
    // poll. Only refreshPermissions reads the status again.
    settle(50);
    EXPECT_TRUE(p.microphoneRow()->isGranted());
    p.refreshPermissions();
    settle();
    EXPECT_FALSE(p.microphoneRow()->isGranted());
    EXPECT_TRUE(p.accessibilityRow()->isGranted());
}

TEST_F(SettingsViewTest, TheMicrophoneRowNamesWhatIsMissingWithoutSpeakingOfPermissions)
{
    // One status with its expected row text in English and in German.
    struct Case
    {
        MicrophoneStatus status;
        const char* english;
        const char* german;
    };
    for (const Case& c : {Case{MicrophoneStatus::Available, "Ready", "Bereit"},
                          Case{MicrophoneStatus::NoSoundServer, "No sound server", "Kein Audio-Server"},
                          Case{MicrophoneStatus::NoInputDevice, "No input device", "Kein Eingabegerät"}}) {
        for (const char* language : {"en", "de"}) {
            // The translation is installed and the pane rebuilt for each case, so the row text
            // comes from a freshly built pane in that language.
            Localization::install(QLocale(QString::fromLatin1(language)));
            microphoneStatus = c.status;
            pane.reset();
            GeneralSettingsPane& p = makePane();
            // The language pointer is compared by content through QByteArray, which picks the
            // English or the German expectation.
            const QString expected = QString::fromUtf8(language == QByteArray("en") ? c.english : c.german);
            EXPECT_EQ(p.microphoneRow()->stateText(), expected) << language;
            EXPECT_EQ(p.microphoneRow()->isGranted(), c.status == MicrophoneStatus::Available);
        }
    }
    // English is restored so later tests do not run with German installed.
    Localization::install(QLocale(QStringLiteral("en")));
}

TEST_F(SettingsViewTest, TheDictionaryCountFollowsTheWordsAndTheRowOpensTheSheet)
{
    // The words are set before the view is built, so the first count shown is "2".
    settings->setDictionaryWords({QStringLiteral("Quillo"), QStringLiteral("Whisper")});
    view = std::make_unique<SettingsView>(nullptr, SettingsView::Environment{environment(), {}, &platform});
    view->show();
    settle();
    GeneralSettingsPane* p = view->generalPane();
    EXPECT_EQ(p->dictionaryCount()->text(), QStringLiteral("2"));

    QTest::mouseClick(p->dictionaryButton(), Qt::LeftButton);
    DictionaryEditor* sheet = p->dictionaryEditor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is modal to the settings window and parented to it.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), view.get());

    sheet->addField()->setFocus();
    QTest::keyClicks(sheet->addField(), QStringLiteral("PulseAudio"));
    QTest::keyClick(sheet->addField(), Qt::Key_Return);
    // Pressing Return in the add field adds the word, and the count goes to 3 at once.
    EXPECT_EQ(p->dictionaryCount()->text(), QStringLiteral("3"));

    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(p->dictionaryEditor(), nullptr); // a fresh editor next time
    // Emptying the words elsewhere updates the still-existing row to "0".
    settings->setDictionaryWords({});
    EXPECT_EQ(p->dictionaryCount()->text(), QStringLiteral("0"));
}

TEST_F(SettingsViewTest, EveryAppearanceSelectsGeneralRefreshesTheCacheAndFloatsForAMoment)
{
    view = std::make_unique<SettingsView>(nullptr, SettingsView::Environment{environment(), {}, &platform});
    EXPECT_EQ(view->tabs()->count(), 4);
    EXPECT_EQ(view->tabs()->tabText(0), qtTrId("settings.general"));
    EXPECT_EQ(view->tabs()->tabText(1), qtTrId("settings.model"));
    EXPECT_EQ(view->tabs()->tabText(2), qtTrId("settings.advanced"));
    EXPECT_EQ(view->tabs()->tabText(3), qtTrId("settings.about"));
    EXPECT_EQ(view->minimumSize(), view->maximumSize()); // fixed size

    // The first pass starts from a never-shown view, and the second from a hidden one. Each pass
    // first selects About, then checks that present picks General, a cache refresh arrives within
    // 5 s, and the microphone is asked again. It also checks that the stay-on-top flag is set and
    // then cleared, each within 2 s.
    for (int appearance = 0; appearance < 2; ++appearance) {
        view->tabs()->setCurrentIndex(3);
        QSignalSpy refreshes(service.get(), &TranscriptionService::cacheRefreshed);
        const int checksBefore = microphoneChecks;
        view->present();
        EXPECT_EQ(view->selectedTab(), SettingsView::Tab::General);
        EXPECT_TRUE(refreshes.wait(5000));
        EXPECT_GT(microphoneChecks, checksBefore);
        ASSERT_NE(view->windowHandle(), nullptr);
        QWindow* window = view->windowHandle();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->flags().testFlag(Qt::WindowStaysOnTopHint); }, 2000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !window->flags().testFlag(Qt::WindowStaysOnTopHint); }, 2000));
        EXPECT_TRUE(view->isVisible());
        if (appearance == 0) {
            view->hide();
            settle();
        }
    }
}

TEST_F(SettingsViewTest, TheHotkeyRowWritesTheSettings)
{
    view = std::make_unique<SettingsView>(nullptr, SettingsView::Environment{environment(), {}, &platform});
    view->present();
    HotkeyRecorderButton* recorder = view->generalPane()->hotkeyRecorder();
    QTest::mouseClick(recorder, Qt::LeftButton);
    // The combination is sent to the window, not to the recorder button, and recording still
    // stores it in the settings.
    QTest::keyClick(view.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(settings->hotkeyConfig(),
              (HotkeyConfig{2, HotkeyConfig::controlModifier | HotkeyConfig::altModifier}));
    // Closing the window while recording ends the recording.
    QTest::mouseClick(recorder, Qt::LeftButton);
    // Closing the window while it is recording must end the recording.
    view->close();
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(SettingsViewTest, AboutShowsTheBuildsVersionAndOpensItsLinks)
{
    // The application version is process-wide, so it is saved and restored. An empty version
    // renders as "Version ?".
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    EXPECT_EQ(AboutPane::versionLine(), QStringLiteral("Version 1.4.2"));
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AboutPane::versionLine(), QStringLiteral("Version ?"));
    QCoreApplication::setApplicationVersion(saved);

    QList<QUrl> opened;
    // The opener records each URL. The website button, the email button and the logo must open the
    // site, the mail address and the video page, in that order.
    AboutPane about([&](const QUrl& url) { opened << url; });
    about.resize(500, 520);
    about.show();
    QTest::mouseClick(about.findChild<QToolButton*>(QStringLiteral("about.website")), Qt::LeftButton);
    QTest::mouseClick(about.findChild<QToolButton*>(QStringLiteral("about.email")), Qt::LeftButton);
    QTest::mouseClick(about.logo(), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{AboutPane::website(), AboutPane::mail(), AboutPane::videoPage()}));
    EXPECT_EQ(AboutPane::mail().scheme(), QStringLiteral("mailto"));
}

} // namespace

TEST_F(SettingsViewTest, HotkeyWarningFollowsTheStatusLiveAndItsButtonRecordsAnotherCombination)
{
    GeneralSettingsPane& p = makePane();
    HotkeyConflictWarning* warning = p.hotkeyConflictWarning();
    // With default settings the stored combination reads as Alt+Space, as the expected message
    // below shows.
    const HotkeyConfig stored = settings->hotkeyConfig();
    EXPECT_FALSE(warning->isVisible());
    EXPECT_TRUE(p.hotkeyRecorder()->isVisible());
    EXPECT_FALSE(p.desktopShortcutView()->isVisible()) << "Quillo watches the key itself";

    // setResult for the stored combination shows the warning at once, without settling.
    hotkeyStatus.setResult(stored, true);
    ASSERT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->messageLabel()->text(),
              QStringLiteral("Alt+Space is taken by another program (often the window menu): a press also "
                             "reaches that program, and a dictation may not be pasted."));
    // A result for another combination says nothing about the stored one.
    hotkeyStatus.setResult(HotkeyConfig{40, HotkeyConfig::controlModifier}, true);
    // A "taken" result for a different combination hides the warning, because only the stored
    // combination's result counts.
    EXPECT_FALSE(warning->isVisible());
    hotkeyStatus.setResult(stored, true);
    ASSERT_TRUE(warning->isVisible());

    // The warning's button starts the recorder. The key handled next is stored, and the warning
    // hides because no result exists for the new combination.
    QTest::mouseClick(warning->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(p.hotkeyRecorder()->isRecording());
    p.hotkeyRecorder()->handleKey(101, HotkeyConfig::superModifier);
    EXPECT_EQ(settings->hotkeyConfig(), (HotkeyConfig{101, HotkeyConfig::superModifier}));
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(SettingsViewTest, PortalShortcutReplacesTheRecorder)
{
    // The route is set before the pane is built, so the pane opens with the desktop shortcut view
    // in place of the recorder.
    desktopShortcut.setRoute(DesktopShortcut::Route::Portal);
    GeneralSettingsPane& p = makePane();
    EXPECT_FALSE(p.hotkeyRecorder()->isVisible()) << "the desktop owns the combination";
    ASSERT_TRUE(p.desktopShortcutView()->isVisible());
    EXPECT_EQ(p.desktopShortcutView()->triggerLabel()->text(), QStringLiteral("Not bound yet"));
    // Binding a trigger updates the label live, from "Not bound yet" to the bound text.
    desktopShortcut.setBound(QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(p.desktopShortcutView()->triggerLabel()->text(), QStringLiteral("Ctrl+Alt+D"));
}
