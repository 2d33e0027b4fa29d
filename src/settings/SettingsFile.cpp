#include "settings/SettingsFile.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Store
{
    std::unique_ptr<QSettings> settings;
    QHash<QString, QByteArray> openedText;
};

Store& store()
{
    static Store instance;
    return instance;
}

QString unusedAsidePath(const QString& path)
{
    const QString base = path + QStringLiteral(".unreadable");
    QString candidate = base;
    for (int number = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++number)
        candidate = base + QLatin1Char('.') + QString::number(number);
    return candidate;
}

// The values of the [General] section (keys before any section header belong to it), raw as they
// stand after "key=". Our keys need no escaping, so the key text is compared as it is.
QHash<QString, QByteArray> generalSection(const QByteArray& file)
{
    QHash<QString, QByteArray> values;
    bool general = true;
    for (QByteArray line : file.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            general = trimmed.compare("[General]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!general || equals < 0)
            continue;
        values.insert(QString::fromUtf8(line.left(equals).trimmed()), line.mid(equals + 1).trimmed());
    }
    return values;
}

// Reads the file without blocking on anything that is not a regular file. Nothing when it cannot
// be read.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    QFile file;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > SettingsFile::maxFileSize ||
        !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    fd.release(); // the file closes it now
    return file.read(SettingsFile::maxFileSize + 1);
}

// Leaves the settings file alone if it can be one; otherwise moves it out of the way. Returns the
// file's text when it could be read.
std::optional<QByteArray> checkFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0)
        return std::nullopt;
    QString problem;
    if (!S_ISREG(status.st_mode))
        problem = QStringLiteral("ist keine reguläre Datei");
    else if (status.st_size > SettingsFile::maxFileSize)
        problem = QStringLiteral("ist zu groß (%1 Bytes)").arg(status.st_size);
    if (problem.isEmpty()) {
        // Only the owner may read the history in it.
        if ((status.st_mode & 077) != 0)
            ::chmod(name.constData(), status.st_mode & 0700);
        return readRegularFile(path);
    }
    const QString aside = unusedAsidePath(path);
    if (::rename(name.constData(), QFile::encodeName(aside).constData()) == 0)
        Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellungsdatei ") + path +
                                                  QLatin1Char(' ') + problem +
                                                  QStringLiteral(" - beiseitegelegt als ") + aside);
    else
        Log::error(LogCategory::settings(),
                   QStringLiteral("❌ Einstellungsdatei ") + path + QLatin1Char(' ') + problem +
                       QStringLiteral(
                           " und lässt sich nicht beiseitelegen - Einstellungen werden nicht gespeichert"));
    return std::nullopt;
}

void createPrivateFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const UniqueFd created(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

void open(Store& s)
{
    const QString path = SettingsFile::filePath();
    const std::optional<QByteArray> text = checkFile(path);
    s.openedText = text ? generalSection(*text) : QHash<QString, QByteArray>();
    createPrivateFile(path);

    struct stat status = {};
    const bool usable = ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
    // A path that is still no regular file is not opened at all: the settings live in memory.
    s.settings = std::make_unique<QSettings>(usable ? path : QString(), QSettings::NativeFormat);

    // Qt parses sections on first use; parse all now, so that a read error shows here.
    s.settings->allKeys();
    if (s.settings->status() == QSettings::NoError)
        return;
    if (!text) {
        // Qt writes nothing over a file it could not read.
        Log::error(LogCategory::settings(),
                   QStringLiteral("❌ Einstellungsdatei ") + path +
                       QStringLiteral(" nicht lesbar - Einstellungen werden nicht gespeichert"));
        return;
    }
    const QString aside = unusedAsidePath(path);
    QFile copy(aside);
    if (copy.open(QIODevice::WriteOnly) && copy.write(*text) == text->size() && copy.flush()) {
        copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellungsdatei ") + path +
                                                  QStringLiteral(" nicht vollständig lesbar - Kopie unter ") +
                                                  aside);
    } else {
        Log::error(LogCategory::settings(),
                   QStringLiteral("❌ Einstellungsdatei ") + path +
                       QStringLiteral(" nicht vollständig lesbar - Kopie fehlgeschlagen: ") + aside);
    }
}
} // namespace

QString SettingsFile::filePath()
{
    QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/Quillo/Quillo.conf");
}

QSettings& SettingsFile::standard()
{
    Store& s = store();
    if (!s.settings)
        open(s);
    return *s.settings;
}

std::optional<QByteArray> SettingsFile::storedText(const QString& key)
{
    standard();
    const auto it = store().openedText.constFind(key);
    if (it == store().openedText.constEnd())
        return std::nullopt;
    return *it;
}

void SettingsFile::forgetStoredText(const QString& key)
{
    store().openedText.remove(key);
}

bool SettingsFile::save()
{
    QSettings& settings = standard();
    if (settings.fileName().isEmpty())
        return false;
    // Objects on the same file share its data and pending changes, but each keeps its own status:
    // a fresh one reports this write alone.
    QSettings writer(settings.fileName(), QSettings::NativeFormat);
    writer.sync();
    return writer.status() == QSettings::NoError;
}

void SettingsFile::reloadForTests()
{
    Store& s = store();
    if (s.settings)
        s.settings->sync();
    s.settings.reset();
    s.openedText.clear();
}
