/*
 * Chooses, prepares and clears the private folder for recordings. choose() prefers the runtime
 * directory and otherwise uses a per-user name in the temporary directory. prepare() creates the
 * folder or checks it through one open descriptor. removeLeftovers() deletes only regular files
 * whose names match the pattern newRecordingName() produces.
 */
#include "dictation/RecordingFolder.h"

#include "core/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns errno into the locale's message text, which prepare() uses as the reason for a failure.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RecordingFolder RecordingFolder::forEnvironment()
{
    return choose(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
}

RecordingFolder RecordingFolder::choose(const QString& runtimeDirectory, const QString& temporaryDirectory)
{
    const QFileInfo runtime(runtimeDirectory);
    // A relative path, a missing directory or a plain file all fall back. For example, uid 1000
    // with temporary directory /tmp gives /tmp/quillo-1000.
    if (!runtimeDirectory.isEmpty() && runtime.isAbsolute() && runtime.isDir())
        return RecordingFolder(QDir(runtimeDirectory).filePath(QStringLiteral("quillo")));
    return RecordingFolder(QDir(temporaryDirectory).filePath(QStringLiteral("quillo-%1").arg(::getuid())));
}

Result<> RecordingFolder::prepare() const
{
    // The two fixed German reasons are shown to the user as translated texts, and a system error
    // text is shown as it is. The German detail always keeps the untranslated reason.
    const auto unusable = [this](const QString& reason) {
        QString shown = reason;
        if (reason == notAFolder)
            shown = qtTrId("error.recordingFolderNotAFolder");
        else if (reason == foreignOwner)
            shown = qtTrId("error.recordingFolderForeign");
        return Error(Error::Kind::RecordingFolderUnusable,
                     qtTrId("error.recordingFolderUnusable").arg(m_path, shown),
                     QStringLiteral("Der Aufnahmeordner %1 ist nicht nutzbar: %2").arg(m_path, reason));
    };
    const QByteArray path = QFile::encodeName(m_path);
    // An existing entry is accepted here and checked below; any other mkdir failure ends the
    // preparation.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return unusable(systemError(errno));
    // Checked through the opened folder itself, so that what is checked is what is used.
    const UniqueFd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        const int error = errno;
        // O_NOFOLLOW gives ELOOP for a symbolic link and O_DIRECTORY gives ENOTDIR for a file, so
        // both count as not a folder.
        if (error == ELOOP || error == ENOTDIR)
            return unusable(notAFolder);
        return unusable(systemError(error));
    }
    struct stat info
    {
    };
    if (::fstat(folder.get(), &info) != 0)
        return unusable(systemError(errno));
    // A folder owned by another user is refused, not adopted.
    if (info.st_uid != ::getuid())
        return unusable(foreignOwner);
    // Only the permission and special bits are compared. For example, mode 0755 is tightened to
    // 0700, and a failing fchmod makes the folder unusable.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        return unusable(systemError(errno));
    return {};
}

int RecordingFolder::removeLeftovers() const
{
    int removed = 0;
    const QDir folder(m_path);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Symbolic links and foreign names are skipped before any system call.
        if (entry.isSymLink() || !isRecordingName(entry.fileName()))
            continue;
        struct stat info
        {
        };
        const QByteArray path = QFile::encodeName(entry.filePath());
        // lstat checks the entry again, so only a regular file is unlinked; a failed unlink is
        // just not counted.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

QString RecordingFolder::newRecordingName()
{
    // The name is upper case because isRecordingName() accepts only upper-case hex digits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
}

bool RecordingFolder::isRecordingName(const QString& fileName)
{
    // The pattern is compiled once and anchored at both ends, so a name with any prefix or suffix
    // is not a recording.
    static const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    return name.match(fileName).hasMatch();
}
