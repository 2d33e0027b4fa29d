// The lines the windows offer for Sway's configuration, checked by Sway itself (`sway -C` reads a
// configuration and reports every line it cannot use).
#include "ui/CompositorBindings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test writes the Sway lines for four hotkeys into one configuration and has sway -C check it;
// any "Error on line" output or a non-zero exit fails the test.
TEST(SwayBindingLinesTest, SwayAcceptsTheLinesForEveryModifier)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty())
        GTEST_SKIP() << "sway is not installed";
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quillo-sway-lines-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("config"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The four combinations cover one modifier, all four modifiers together, no modifier, and
    // Super with Return.
    const HotkeyConfig combinations[] = {
        {49, HotkeyConfig::altModifier},
        {40, HotkeyConfig::controlModifier | HotkeyConfig::altModifier | HotkeyConfig::shiftModifier |
                 HotkeyConfig::superModifier},
        {101, 0},
        {36, HotkeyConfig::superModifier}, // Return
    };
    for (const HotkeyConfig& config : combinations) {
        const QString lines = CompositorBindings::sway(config);
        ASSERT_FALSE(lines.isEmpty()) << config.toJson().toStdString();
        // Each combination's lines are followed by a newline, so the next combination starts on a
        // new line.
        file.write(lines.toUtf8() + '\n');
    }
    file.close();

    // Sway refuses to run as root.
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    // The runtime directory is created before the permissions are set.
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    ::chmod(QFile::encodeName(config).constData(), 0644);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // env -i clears the environment, so sway sees only these variables: a headless backend, no
    // input devices, and a software renderer, which let it check the configuration without a
    // display.
    QStringList arguments = {QStringLiteral("-i"),
                             QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                             QStringLiteral("WLR_BACKENDS=headless"),
                             QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
                             QStringLiteral("WLR_RENDERER=pixman"),
                             QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                             QStringLiteral("sway"),
                             QStringLiteral("-C"),
                             QStringLiteral("-c"),
                             config};
    QString program = QStringLiteral("env");
    // As root, sway is run as uid and gid 65534 through setpriv with the supplementary groups
    // cleared; the runtime directory is first handed to that user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        // After the prepend the command is setpriv --reuid=65534 --regid=65534 --clear-groups env
        // -i … sway -C -c config.
        arguments.prepend(QStringLiteral("env"));
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess sway;
    // Merging the channels means "Error on line" is found whichever stream sway writes it to.
    sway.setProcessChannelMode(QProcess::MergedChannels);
    sway.start(program, arguments);
    ASSERT_TRUE(sway.waitForFinished(30000));
    const QString output = QString::fromUtf8(sway.readAll());
    EXPECT_FALSE(output.contains(QStringLiteral("Error on line"))) << output.toStdString();
    EXPECT_EQ(sway.exitCode(), 0) << output.toStdString();
}

} // namespace
