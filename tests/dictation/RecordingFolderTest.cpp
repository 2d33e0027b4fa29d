// The private recording folder: where it is, how it is created and checked, and which leftovers
// a start removes.
#include "dictation/RecordingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the folder was refused, in the words of the log; empty when it was accepted.
QString refusal(const RecordingFolder& folder)
{
    // Prepares the folder once; a refusal must also carry the kind RecordingFolderUnusable, so
    // each test that compares refusals checks the kind too.
    const Result<> prepared = folder.prepare();
    if (prepared)
        return QString();
    EXPECT_EQ(prepared.error().kind(), Error::Kind::RecordingFolderUnusable);
    return prepared.error().detail();
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    // lstat, not stat, so a link reports its own mode and not its target's; 0 on failure.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // a private folder reads as exactly 0700.
    return info.st_mode & 07777;
}

bool writeFile(const QString& path)
{
    QFile file(path);
    // True only when the file opened and its one byte was written.
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Lets a test create files with every permission bit the code does not itself take away.
class OpenUmask
{
public:
    // umask(0) returns the old mask, which the destructor puts back; under a common 022, mkdir
    // with 0777 would give 0755 and hide whether prepare tightens anything.
    OpenUmask() : m_previous(::umask(0)) {}
    ~OpenUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

class RecordingFolderTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary root, which is removed with the fixture.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString at(const QString& name) const { return root.filePath(name); }

    QTemporaryDir root;
};

} // namespace

TEST_F(RecordingFolderTest, RuntimeDirectoryFirstTheTemporaryDirectoryOnlyWithoutOne)
{
    // Created so the first row has an existing absolute runtime directory; tmp is never created,
    // since only the chosen path is compared.
    QDir().mkpath(at(QStringLiteral("runtime")));
    const QString runtime = at(QStringLiteral("runtime"));
    const QString temp = at(QStringLiteral("tmp"));
    // With uid 1000 this is <root>/tmp/quillo-1000.
    const QString fallback = temp + QStringLiteral("/quillo-%1").arg(::getuid());
    const struct
    {
        QString runtime;
        QString expected;
    } cases[] = {
        {runtime, runtime + QStringLiteral("/quillo")},
        {QString(), fallback},
        {QStringLiteral("runtime"), fallback},             // not absolute
        {at(QStringLiteral("no-such-runtime")), fallback}, // does not exist
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingFolder::choose(c.runtime, temp).path(), c.expected) << c.runtime.toStdString();
}

TEST_F(RecordingFolderTest, PreparedFolderIsPrivateWhateverTheUmaskAndAnExistingOneIsTightened)
{
    // Kept for the whole test, so the 0700 results cannot come from the umask.
    const OpenUmask openUmask;
    const RecordingFolder fresh(at(QStringLiteral("fresh")));
    EXPECT_TRUE(fresh.prepare());
    EXPECT_EQ(modeOf(fresh.path()), 0700u);

    // The fallback in a world-writable temporary directory, created by an earlier run.
    const RecordingFolder existing(at(QStringLiteral("existing")));
    // Under umask 0 this folder is world-writable; prepare must narrow it to 0700.
    ASSERT_EQ(::mkdir(QFile::encodeName(existing.path()).constData(), 0777), 0);
    EXPECT_TRUE(existing.prepare());
    EXPECT_EQ(modeOf(existing.path()), 0700u);
    // A folder that is already private and owned by this user is accepted again.
    EXPECT_TRUE(existing.prepare()) << "a second preparation accepts its own folder";
}

TEST_F(RecordingFolderTest, LinksFilesAndForeignFoldersAreRefusedAndLeftAsTheyAre)
{
    QDir().mkpath(at(QStringLiteral("elsewhere")));
    // Set explicitly so the check below can tell whether prepare changed the mode through the
    // link.
    ASSERT_EQ(::chmod(QFile::encodeName(at(QStringLiteral("elsewhere"))).constData(), 0755), 0);
    // On Unix QFile::link makes a symbolic link, here pointing at the folder above.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("elsewhere")), at(QStringLiteral("link"))));
    ASSERT_TRUE(writeFile(at(QStringLiteral("file"))));
    const QString prefix = QStringLiteral("Der Aufnahmeordner %1 ist nicht nutzbar: ");
    const struct
    {
        const char* name;
        QString reason;
    } cases[] = {
        {"link", RecordingFolder::notAFolder},
        {"file", RecordingFolder::notAFolder},
    };
    for (const auto& c : cases) {
        const RecordingFolder folder(at(QString::fromLatin1(c.name)));
        EXPECT_EQ(refusal(folder), prefix.arg(folder.path()) + c.reason) << c.name;
    }
    // elsewhere is no link, so this is the target's own mode, still 0755.
    EXPECT_EQ(modeOf(at(QStringLiteral("elsewhere"))), 0755u) << "the link's target was changed";
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("file"))).isFile());

    const RecordingFolder unreachable(at(QStringLiteral("missing/parent")));
    // The parent does not exist; only the prefix is compared, since the reason comes from the
    // failed creation.
    EXPECT_TRUE(refusal(unreachable).startsWith(prefix.arg(unreachable.path())));
}

TEST_F(RecordingFolderTest, FolderOfAnotherUserIsRefused)
{
    // Giving the folder to another uid with chown needs root.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const OpenUmask openUmask;
    const RecordingFolder foreign(at(QStringLiteral("foreign")));
    ASSERT_EQ(::mkdir(QFile::encodeName(foreign.path()).constData(), 0777), 0);
    // Any uid other than the test's own 0 makes the folder foreign.
    ASSERT_EQ(::chown(QFile::encodeName(foreign.path()).constData(), 65534, 65534), 0);
    EXPECT_EQ(refusal(foreign),
              QStringLiteral("Der Aufnahmeordner %1 ist nicht nutzbar: ").arg(foreign.path()) +
                  RecordingFolder::foreignOwner);
    // A refused folder keeps its 0777; prepare does not tighten what it refuses.
    EXPECT_EQ(modeOf(foreign.path()), 0777u);
}

TEST_F(RecordingFolderTest, LeftoversAreOnlyTheRecordingsNamedAsQuilloNamesThem)
{
    const RecordingFolder folder(at(QStringLiteral("quillo")));
    ASSERT_TRUE(folder.prepare());
    QDir dir(folder.path());
    // Two fresh names; only the first is checked with isRecordingName.
    const QString first = RecordingFolder::newRecordingName();
    const QString second = RecordingFolder::newRecordingName();
    ASSERT_TRUE(RecordingFolder::isRecordingName(first));
    ASSERT_TRUE(writeFile(dir.filePath(first)));
    ASSERT_TRUE(writeFile(dir.filePath(second)));
    // Each of these names must survive: a lowercased recording name, another .wav, and the
    // recording name with its last four characters replaced by .wav.part.
    const QStringList foreign = {
        QStringLiteral("notes.txt"),
        first.toLower(), // not a name Quillo gives
        QStringLiteral("A.wav"),
        first.chopped(4) + QStringLiteral(".wav.part"),
    };
    for (const QString& name : foreign)
        ASSERT_TRUE(writeFile(dir.filePath(name)));
    // A link named like a recording, pointing outside, and a folder named like one.
    ASSERT_TRUE(writeFile(at(QStringLiteral("outside.wav"))));
    const QString linkName = RecordingFolder::newRecordingName();
    ASSERT_TRUE(QFile::link(at(QStringLiteral("outside.wav")), dir.filePath(linkName)));
    const QString folderName = RecordingFolder::newRecordingName();
    ASSERT_TRUE(dir.mkdir(folderName));

    // 2 counts only first and second, the regular files named as recordings; the link and the
    // folder with recording names stay.
    EXPECT_EQ(folder.removeLeftovers(), 2);
    QStringList expected = foreign;
    expected << linkName << folderName;
    expected.sort();
    // Both lists are sorted by name; System widens the listing so entries of other kinds would
    // show up too.
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name), expected);
    // The link's target outside the folder is kept as well.
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("outside.wav"))));
}
