#include "settings/SettingsFile.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What identifies the file as this process last read or wrote it; any difference means someone
// else has changed, replaced or removed it since.
struct FileState
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    static FileState of(const QString& path)
    {
        FileState state;
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return state;
        state.exists = true;
        state.device = status.st_dev;
        state.inode = status.st_ino;
        state.size = status.st_size;
        state.modified = status.st_mtim;
        return state;
    }

    friend bool operator==(const FileState& a, const FileState& b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

// Qt writes pending changes from the event loop by itself; here those writes take the same way as
// every other save, past the check for changes made by someone else.
class CheckedSettings : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            SettingsFile::save();
            return true;
        }
        return QSettings::event(event);
    }
};

// Someone else's change is taken in when it happens, not only at this process's next save, which
// may be far off (a dictation writes only the history): a moment after the file or its folder
// changes, a file that is no longer the one this process last read or wrote is checked as a save
// would check it.
class OutsideChangeWatcher : public QObject
{
public:
    explicit OutsideChangeWatcher(const QString& path) : m_path(path)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(250);
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
        connect(&m_settle, &QTimer::timeout, this, &OutsideChangeWatcher::check);
        watch();
    }

private:
    void watch()
    {
        // A file replaced by renaming leaves the watch list; the folder's watch brings it back.
        if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
            m_watcher.addPath(m_path);
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
    }
    void check();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

struct Store
{
    std::unique_ptr<OutsideChangeWatcher> watcher;
    std::unique_ptr<QSettings> settings;
    QHash<QString, QByteArray> openedText;
    FileState known;
    QSet<QString> noticed;
};

Store& store()
{
    static Store instance;
    return instance;
}

void OutsideChangeWatcher::check()
{
    if (!(FileState::of(m_path) == store().known))
        SettingsFile::save();
    watch();
}

QString asidePath(const QString& path, int number)
{
    const QString base = path + QStringLiteral(".unreadable");
    return number == 1 ? base : base + QLatin1Char('.') + QString::number(number);
}

QString unusedAsidePath(const QString& path)
{
    QString candidate = asidePath(path, 1);
    for (int number = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++number)
        candidate = asidePath(path, number);
    return candidate;
}

// A copy kept aside earlier that holds exactly `text`: a file that is still as unreadable as at the
// last start is not kept a second time.
std::optional<QString> asideCopyOf(const QString& path, const QByteArray& text)
{
    for (int number = 1;; ++number) {
        const QString candidate = asidePath(path, number);
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return std::nullopt;
        if (!info.isFile() || info.isSymLink() || info.size() != text.size())
            continue;
        QFile copy(candidate);
        if (copy.open(QIODevice::ReadOnly) && copy.read(text.size() + 1) == text)
            return candidate;
    }
}

// Moves what stands at `path` out of the way, readable by its owner only (it may hold the history).
// The name it got, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString& path, mode_t mode)
{
    const QString aside = unusedAsidePath(path);
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(QFile::encodeName(path).constData(), asideName.constData()) != 0)
        return std::nullopt;
    if ((mode & 077) != 0)
        ::chmod(asideName.constData(), mode & 0700);
    return aside;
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
    if (const std::optional<QString> aside = moveAside(path, status.st_mode))
        Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellungsdatei ") + path +
                                                  QLatin1Char(' ') + problem +
                                                  QStringLiteral(" - beiseitegelegt als ") + *aside);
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
    s.settings = std::make_unique<CheckedSettings>(usable ? path : QString(), QSettings::NativeFormat);
    s.known = FileState::of(path);
    if (usable && QCoreApplication::instance())
        s.watcher = std::make_unique<OutsideChangeWatcher>(path);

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
    if (const std::optional<QString> kept = asideCopyOf(path, *text)) {
        Log::warning(LogCategory::settings(),
                     QStringLiteral("⚠️ Einstellungsdatei ") + path +
                         QStringLiteral(" nicht vollständig lesbar - schon gesichert unter ") + *kept);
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

namespace {

// The keys of a settings file's text and whether Qt reads it without errors, through a private
// copy (a QSettings on the file itself would see the values this process holds).
std::optional<QStringList> keysOfReadableText(const QByteArray& text)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    const QString copyPath = folder.filePath(QStringLiteral("Quillo.conf"));
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.flush())
        return std::nullopt;
    copy.close();
    QSettings parsed(copyPath, QSettings::NativeFormat);
    const QStringList keys = parsed.allKeys();
    if (parsed.status() != QSettings::NoError)
        return std::nullopt;
    return keys;
}

// The file was changed by someone else since this process last read or wrote it: an editor, a
// sync tool, a full disk that left it empty. Qt would read it anew and write only the changes
// made since, dropping every other value this process holds. Instead: a file Qt reads is taken in
// and the values it lacks are written back; anything else is moved aside and all values are
// written back.
void takeInOutsideChange(Store& s, const QString& path)
{
    QSettings& settings = *s.settings;
    QHash<QString, QVariant> held;
    for (const QString& key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // A value Qt could not parse cannot be written back; its text was kept aside when read.
        if (value.isValid())
            held.insert(key, value);
    }

    QStringList keysInFile;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        const std::optional<QByteArray> text = readRegularFile(path);
        const std::optional<QStringList> keys = text ? keysOfReadableText(*text) : std::nullopt;
        if (keys) {
            keysInFile = *keys;
            const QHash<QString, QByteArray> values = generalSection(*text);
            for (auto it = values.begin(); it != values.end(); ++it)
                s.openedText.insert(it.key(), it.value());
            Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellungsdatei ") + path +
                                                      QStringLiteral(" von außen geändert - übernommen, "
                                                                     "fehlende Werte neu geschrieben"));
        } else if (const std::optional<QString> aside = moveAside(path, status.st_mode)) {
            Log::warning(LogCategory::settings(),
                         QStringLiteral("⚠️ Einstellungsdatei ") + path +
                             QStringLiteral(" von außen unlesbar überschrieben - beiseitegelegt als ") +
                             *aside + QStringLiteral(", Einstellungen neu geschrieben"));
        } else {
            Log::error(
                LogCategory::settings(),
                QStringLiteral("❌ Einstellungsdatei ") + path +
                    QStringLiteral(" von außen unlesbar überschrieben und lässt sich nicht beiseitelegen"));
        }
    } else {
        Log::warning(LogCategory::settings(), QStringLiteral("⚠️ Einstellungsdatei ") + path +
                                                  QStringLiteral(" von außen entfernt - neu geschrieben"));
    }
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (!keysInFile.contains(it.key()))
            settings.setValue(it.key(), it.value());
    }
}

} // namespace

bool SettingsFile::save()
{
    QSettings& settings = standard();
    if (settings.fileName().isEmpty())
        return false;
    Store& s = store();
    const QString path = settings.fileName();
    if (!(FileState::of(path) == s.known))
        takeInOutsideChange(s, path);
    // Objects on the same file share its data and pending changes, but each keeps its own status:
    // a fresh one reports this write alone.
    QSettings writer(path, QSettings::NativeFormat);
    writer.sync();
    s.known = FileState::of(path);
    // Nothing is pending any more; this also lets the next change ask the event loop for a save.
    settings.sync();
    return writer.status() == QSettings::NoError;
}

bool SettingsFile::firstNoticeThisStart(const QString& what)
{
    standard();
    QSet<QString>& noticed = store().noticed;
    if (noticed.contains(what))
        return false;
    noticed.insert(what);
    return true;
}

void SettingsFile::reloadForTests()
{
    Store& s = store();
    s.watcher.reset();
    if (s.settings)
        s.settings->sync();
    s.settings.reset();
    s.openedText.clear();
    s.noticed.clear();
}
