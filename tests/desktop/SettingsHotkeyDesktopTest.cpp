// The real quillo on a headless X server without a tray (the panel then shows as a window): the
// settings window opens from the panel, a hotkey recorded there with the keyboard dictates at once,
// and the old hotkey no longer does. Needs DISPLAY and PulseAudio (scripts/desktop-env.sh).
#include "desktop/DesktopProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "core/LogLines.h"
#include "desktop/XKeyboardDriver.h"
#include "settings/SettingsKeys.h"

namespace {

const QString startLine = LogLine::recordingStarts;
const QString stopLine = LogLine::recordingStops;

class SettingsHotkeyDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server (run through scripts/test.sh)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is not installed";
        ASSERT_TRUE(keyboard.isOpen());
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        if (keyboard.isOpen())
            keyboard.releaseAll();
        if (quillo.state() != QProcess::NotRunning) {
            quillo.terminate();
            if (!quillo.waitForFinished(5000)) {
                quillo.kill();
                quillo.waitForFinished(2000);
            }
        }
    }

    QString configFile() const { return home.path() + QStringLiteral("/config/Quillo/Quillo.conf"); }

    void startQuillo()
    {
        const QString binary = qEnvironmentVariable("QUILLO_BINARY_DIR") + QStringLiteral("/src/app/quillo");
        ASSERT_TRUE(QFile::exists(binary)) << binary.toStdString();
        {
            QSettings settings(configFile(), QSettings::IniFormat);
            settings.setValue(SettingsKeys::onboardingCompleted.key(), true);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        // No model hub: loads fail at once instead of reaching out.
        env.insert(QStringLiteral("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
        quillo.setProcessEnvironment(env);
        quillo.start(binary, {});
        ASSERT_TRUE(quillo.waitForStarted(5000));
        ASSERT_TRUE(waitForLine(LogLine::started, 15000)) << output().toStdString();
    }

    QString output()
    {
        m_output += QString::fromUtf8(quillo.readAllStandardOutput());
        return m_output;
    }

    int count(const QString& line) { return output().split(QLatin1Char('\n')).count(line); }

    bool waitForLine(const QString& prefix, int ms = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString& line : output().split(QLatin1Char('\n')))
                    if (line.startsWith(prefix))
                        return true;
                return false;
            },
            ms);
    }

    // Holds the combination, lets go, and reports how many recordings started meanwhile.
    int dictate(std::initializer_list<KeySym> keys)
    {
        const int before = count(startLine);
        for (KeySym key : keys)
            keyboard.press(key);
        (void)QTest::qWaitFor([&] { return count(startLine) > before; }, 3000);
        QTest::qWait(300);
        keyboard.releaseAll();
        QTest::qWait(500);
        return count(startLine) - before;
    }

    QString xdotool(const QStringList& args)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        EXPECT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 0)
            << args.join(' ').toStdString() << ": " << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The visible window of this quillo whose title is exactly `title`.
    QString window(const QString& title)
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = visibleWindows(quillo.processId(), title).value(0);
                return !id.isEmpty();
            },
            10000);
        return id;
    }

    XKeyboardDriver keyboard;
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/quillo-settings-desktop-XXXXXX")};
    QProcess quillo;
    QString m_output;
};

TEST_F(SettingsHotkeyDesktopTest, AHotkeyRecordedInTheSettingsWindowDictatesAtOnceAndTheOldOneNoLonger)
{
    startQuillo();

    // The default hotkey dictates.
    ASSERT_EQ(dictate({XK_Alt_L, XK_space}), 1) << output().toStdString();
    ASSERT_TRUE(waitForLine(stopLine));

    // Without a tray the panel is a window; its settings shortcut opens the settings window.
    const QString panel = window(QStringLiteral("Quillo"));
    ASSERT_FALSE(panel.isEmpty()) << "no panel window";
    xdotool({"windowfocus", "--sync", panel});
    xdotool({"key", "--clearmodifiers", "ctrl+comma"});
    const QString settings = window(QStringLiteral("Quillo Settings"));
    ASSERT_FALSE(settings.isEmpty()) << "the settings window did not open";
    QTest::qWait(500); // past its moment above the other windows

    // Click the hotkey button (General tab, first row, right side) and press Control+Shift+K.
    xdotool({"windowfocus", "--sync", settings});
    xdotool({"mousemove", "--window", settings, "408", "90"});
    QTest::qWait(100);
    xdotool({"click", "1"});
    QTest::qWait(300);
    const int startsBefore = count(startLine);
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Shift_L);
    keyboard.tap(XK_k);
    keyboard.releaseAll();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QSettings stored(configFile(), QSettings::IniFormat);
            return stored.value(SettingsKeys::hotkeyConfig.key()).toByteArray() ==
                   QByteArray(R"({"keyCode":40,"modifiers":393216})");
        },
        5000))
        << "Control+Shift+K was not stored; " << output().toStdString();
    EXPECT_EQ(count(startLine), startsBefore) << "recording the combination started no dictation";

    // The new combination dictates at once; the old one no longer does and, no longer grabbed,
    // reaches the focused window (a plain window of the test, not one of quillo's, whose buttons
    // would take the space bar).
    keyboard.createFocusWindow();
    EXPECT_EQ(dictate({XK_Control_L, XK_Shift_L, XK_k}), 1) << output().toStdString();
    EXPECT_FALSE(keyboard.windowKeyEvents().contains(QStringLiteral("+k"))) << "the new hotkey is grabbed";
    EXPECT_EQ(dictate({XK_Alt_L, XK_space}), 0) << output().toStdString();
    EXPECT_TRUE(keyboard.windowKeyEvents().contains(QStringLiteral("+space")))
        << keyboard.windowKeyEvents().join(' ').toStdString();
}

} // namespace
