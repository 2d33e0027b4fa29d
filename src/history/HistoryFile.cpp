/*
 * Keeps the history's bytes in History.json in the settings file's folder, using POSIX calls where
 * a plain Qt open could block or follow odd files. exists and read inspect whatever stands at the
 * path without assuming a regular file. write replaces the file through a temporary copy.
 * keepAside renames an unusable file so a later write leaves it intact.
 */
#include "history/HistoryFile.h"

#include "core/UniqueFd.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryFile {

QString filePath()
{
    return QFileInfo(SettingsFile::filePath()).dir().filePath(QStringLiteral("History.json"));
}

bool exists()
{
    struct stat status = {};
    // lstat does not follow links, so a dangling symbolic link still counts as present.
    return ::lstat(QFile::encodeName(filePath()).constData(), &status) == 0;
}

std::optional<QByteArray> read()
{
    // O_NONBLOCK keeps open from waiting on a named pipe without a writer; the fstat check then
    // rejects it as not regular.
    UniqueFd fd(::open(QFile::encodeName(filePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxFileSize)
        return std::nullopt;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    // The QFile now owns the descriptor through AutoCloseHandle; releasing it keeps UniqueFd from
    // closing it twice.
    fd.release(); // the file closes it now
    // Asking for one byte past the limit catches a file that grew after fstat.
    QByteArray document = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError || document.size() > maxFileSize)
        return std::nullopt;
    return document;
}

bool write(const QByteArray& document)
{
    const QString path = filePath();
    // If the folder cannot be made, open below fails and false is returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file gets the mode before any text is in it, so the history is never readable
    // by others, not even for a moment.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(document) != document.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QString> keepAside()
{
    const QString path = filePath();
    const QString base = path + QStringLiteral(".unreadable");
    QString aside = base;
    // exists follows links and misses a dangling one, hence the isSymLink test; with ".unreadable"
    // and ".unreadable.2" taken, the name becomes ".unreadable.3".
    for (int number = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++number)
        aside = base + QLatin1Char('.') + QString::number(number);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return std::nullopt;
    return QFileInfo(aside).fileName();
}

} // namespace HistoryFile
