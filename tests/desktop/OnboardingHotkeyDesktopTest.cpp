// First run on a desktop whose window manager owns the default hotkey: the real quillo on Xvfb
// under openbox (which binds Alt+Space to its window menu), the PulseAudio virtual microphone and
// a scripted model. The onboarding warns about the taken combination and offers to record another;
// the combination recorded there is grabbed, and a dictation with it lands in a text field.
#include "core/LogLines.h"
#include "desktop/DesktopProcesses.h"
#include "settings/SettingsKeys.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines None.
#include "desktop/XKeyboardDriver.h"

namespace {

const QString phrase = QStringLiteral("Hello from Quillo, this is the onboarding test.");

// Openbox with only the binding that matters here, as its default configuration has it.
const char* const kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="A-space">
      <action name="ShowMenu"><menu>client-menu</menu></action>
    </keybind>
  </keyboard>
</openbox_config>
)";

class OnboardingHotkeyDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs Xvfb and PulseAudio (scripts/desktop-env.sh)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            << "openbox is not installed (scripts/setup.sh --test)";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(driver.isOpen());
        QString error;
        ASSERT_TRUE(home.prepare(phrase, QStringLiteral("test"), &error)) << error.toStdString();
        {
            // A first run: the model is on disk, the onboarding not yet done.
            QSettings settings(home.configFile(), QSettings::IniFormat);
            settings.setValue(SettingsKeys::onboardingCompleted.key(), false);
        }
        speech = home.speak(phrase);
        ASSERT_FALSE(speech.isEmpty()) << "espeak-ng failed";
    }

    void TearDown() override
    {
        if (driver.isOpen())
            driver.releaseAll();
        quillo.stop();
        target.process.write("quit\n");
        target.stop();
        openbox.stop();
    }

    void startOpenbox()
    {
        const QString config = home.path(QStringLiteral("openbox-rc.xml"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOpenboxConfig);
        file.close();
        openbox.start(QStringLiteral("openbox"),
                      {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config},
                      QProcessEnvironment::systemEnvironment());
        // Running once it manages the screen: the root window names its check window.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                QString out;
                runTool(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out);
                return out.contains(QStringLiteral("window id"));
            },
            15000))
            << "openbox did not start";
        QTest::qWait(300); // its key bindings are grabbed
    }

    QProcessEnvironment quilloEnvironment() const
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        return env;
    }

    // The visible window of quillo titled exactly `title`, waited for.
    QString window(const QString& title)
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList ids = visibleWindows(quillo.process.processId(), title);
                id = ids.value(0);
                return !ids.isEmpty();
            },
            10000);
        return id;
    }

    QString log() { return quillo.reader.lines().join(QLatin1Char('\n')); }

    QuilloHome home;
    XKeyboardDriver driver;
    RunningProgram openbox;
    RunningProgram quillo;
    RunningProgram target;
    QString speech;
};

TEST_F(OnboardingHotkeyDesktopTest, TakenHotkeyIsReplacedInTheOnboardingAndTheNewOneDictates)
{
    startOpenbox();
    quillo.start(binaryPath(QStringLiteral("src/app/quillo")), {}, quilloEnvironment());
    ASSERT_TRUE(quillo.reader.waitFor(LogLine::started, 20000)) << log().toStdString();
    ASSERT_TRUE(quillo.reader.waitFor(QStringLiteral("ℹ️ Ein anderes Programm belegt"), 5000))
        << "openbox owns Alt+Space: " << log().toStdString();

    // The welcome window: the taken combination's warning has put its record button first in line,
    // so Space starts the recorder and the next combination held is the new hotkey.
    const QString welcome = window(QStringLiteral("Welcome"));
    ASSERT_FALSE(welcome.isEmpty()) << "no welcome window; " << log().toStdString();
    // There is no tray here: the panel would be a window of its own, but it waits for the welcome
    // window (had it come up too, it would have taken the focus and this Space).
    QTest::qWait(500);
    EXPECT_TRUE(visibleWindows(quillo.process.processId(), QStringLiteral("Quillo")).isEmpty())
        << "the panel window came up beside the welcome window";
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), welcome}));
    QTest::qWait(500);
    const qsizetype beforeRecording = quillo.reader.lines().size();
    driver.tap(XK_space);
    QTest::qWait(300);
    driver.press(XK_Control_L);
    driver.press(XK_Shift_L);
    driver.tap(XK_k);
    driver.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QSettings stored(home.configFile(), QSettings::IniFormat);
            return stored.value(SettingsKeys::hotkeyConfig.key()).toByteArray() ==
                   QByteArray(R"({"keyCode":40,"modifiers":393216})");
        },
        5000))
        << "Control+Shift+K was not recorded through the warning; " << log().toStdString();

    // Nobody owns the new combination: the grab succeeds.
    ASSERT_TRUE(quillo.reader.waitFor(QStringLiteral("✅ CGEvent Tap aktiv"), 5000, beforeRecording))
        << log().toStdString();

    // A dictation with it lands in a text field of another program.
    QProcessEnvironment targetEnv = QProcessEnvironment::systemEnvironment();
    targetEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    target.start(binaryPath(QStringLiteral("tests/desktop/quillo-paste-target")), {}, targetEnv);
    ASSERT_TRUE(target.reader.waitFor(QStringLiteral("READY"), 15000))
        << "the paste target never got the focus";
    const qsizetype from = quillo.reader.lines().size();
    driver.press(XK_Control_L);
    driver.press(XK_Shift_L);
    driver.press(XK_k);
    const auto running = quillo.reader.waitFor(LogLine::recordingRuns, 10000, from);
    if (running) {
        EXPECT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=vmic_sink"), speech}));
    }
    QTest::qWait(300);
    driver.releaseAll();
    ASSERT_TRUE(running) << log().toStdString();
    const auto typed = target.reader.waitFor(QStringLiteral("TEXT "), 60000);
    ASSERT_TRUE(typed) << log().toStdString();
    EXPECT_TRUE(typed->endsWith(phrase)) << typed->toStdString();
}

} // namespace
