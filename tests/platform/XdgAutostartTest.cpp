/*
 * Checks that enabling writes one desktop entry under $XDG_CONFIG_HOME/autostart and disabling
 * removes it, with the program started by name when it is found on PATH and by a quoted path
 * otherwise. Entries the user marked hidden or disabled read as off. Failures come back as a
 * message rather than being thrown. The fixture points XDG_CONFIG_HOME at a temporary folder for
 * each test and restores the previous value afterwards, so entryPath() always resolves inside that
 * folder.
 */
#include "platform/linux/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Returns an empty string when the entry is missing or cannot be opened, so a check for a line
// simply fails instead of crashing.
QString readEntry()
{
    QFile file(XdgAutostart::entryPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class XdgAutostartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        // Saved before the override so TearDown can put it back; qgetenv gives an empty value when
        // the variable was unset.
        m_previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void TearDown() override
    {
        // One test leaves autostart without write permission; giving the owner back full access
        // lets the temporary folder be deleted when m_config is destroyed right after TearDown.
        QFile(m_config.path() + QStringLiteral("/autostart")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", m_previous);
    }

    QTemporaryDir m_config;
    QByteArray m_previous;
};

} // namespace

TEST_F(XdgAutostartTest, EnableWritesAnEntryThatStartsTheProgramAndDisableRemovesIt)
{
    XdgAutostart autostart(QStringLiteral("/opt/quillo/bin/quillo"));
    EXPECT_EQ(XdgAutostart::entryPath(), m_config.path() + QStringLiteral("/autostart/quillo.desktop"));
    EXPECT_FALSE(autostart.isEnabled());

    // std::nullopt means success; any other value is the error message.
    EXPECT_EQ(autostart.enable(), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());
    const QString entry = readEntry();
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/opt/quillo/bin/quillo\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Quillo\n")));

    // Enabling twice is harmless; disabling twice too.
    EXPECT_EQ(autostart.enable(), std::nullopt);
    EXPECT_EQ(autostart.disable(), std::nullopt);
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(XdgAutostart::entryPath()));
    EXPECT_EQ(autostart.disable(), std::nullopt);
}

TEST_F(XdgAutostartTest, ProgramPathWithSpacesIsQuoted)
{
    // Both the space and the $ need handling: the path is put in double quotes, and the $ inside
    // them is escaped with a backslash that the desktop entry format then escapes again, giving
    // \\$ in the file.
    XdgAutostart autostart(QStringLiteral("/home/a b/quillo$1"));
    ASSERT_EQ(autostart.enable(), std::nullopt);
    EXPECT_TRUE(readEntry().contains(QStringLiteral("\nExec=\"/home/a b/quillo\\\\$1\"\n"))) << readEntry().toStdString();
}

TEST_F(XdgAutostartTest, InstalledProgramIsStartedByName)
{
    QTemporaryDir bin;
    const QString installed = bin.filePath(QStringLiteral("quillo"));
    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Prepending the temporary folder makes its empty executable the quillo that a PATH search
    // finds first.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    // The program the search path finds, also under another spelling of its path.
    ASSERT_EQ(XdgAutostart(bin.path() + QStringLiteral("/./quillo")).enable(), std::nullopt);
    EXPECT_TRUE(readEntry().contains(QStringLiteral("\nExec=quillo\n"))) << readEntry().toStdString();
    EXPECT_TRUE(readEntry().contains(QStringLiteral("\nIcon=org.quillo.Quillo\n")));
    // A copy elsewhere, as in a build folder, is started by its path.
    ASSERT_EQ(XdgAutostart(QStringLiteral("/opt/build/src/app/quillo")).enable(), std::nullopt);
    EXPECT_TRUE(readEntry().contains(QStringLiteral("\nExec=/opt/build/src/app/quillo\n"))) << readEntry().toStdString();
    // Restores PATH so the following tests see the original search path.
    qputenv("PATH", path);
}

TEST_F(XdgAutostartTest, AnEntryTheUserHidOrDisabledCountsAsOff)
{
    // Each marker is tested alone. The file is rewritten from scratch on each pass, so the second
    // pass does not also see Hidden=true.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        QDir().mkpath(m_config.path() + QStringLiteral("/autostart"));
        QFile file(XdgAutostart::entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=quillo\n");
        file.write(line);
        file.write("\n");
        file.close();
        // A default-constructed instance is enough here, since isEnabled only inspects the entry
        // at entryPath().
        EXPECT_FALSE(XdgAutostart().isEnabled()) << line;
    }
}

TEST_F(XdgAutostartTest, UnwritableAutostartFolderIsReportedNotThrown)
{
    // Root ignores the permission bits, so the read-only folder below would not make the write
    // fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = m_config.path() + QStringLiteral("/autostart");
    QDir().mkpath(folder);
    // Read and search only: the folder can be listed but no file can be created in it.
    QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const auto error = XdgAutostart(QStringLiteral("/usr/bin/quillo")).enable();
    ASSERT_TRUE(error);
    // The message names the entry file, so the user can tell which file failed.
    EXPECT_TRUE(error->contains(QStringLiteral("quillo.desktop")));
}

TEST_F(XdgAutostartTest, AutostartPathIsAFileNotAFolder)
{
    // A file where the autostart folder belongs: enabling fails with a message, nothing is lost.
    QFile blocker(m_config.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Marks the file so the test can show that the failed enable left it untouched.
    blocker.write("keep me");
    blocker.close();
    const auto error = XdgAutostart(QStringLiteral("/usr/bin/quillo")).enable();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), QByteArray("keep me"));
}
