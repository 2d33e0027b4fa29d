/*
 * Reads the desktop portal's configuration files to decide whether the running desktop itself
 * serves a portal interface. Backends come from the .portal files in one override directory, or
 * else from the data directories, where the first directory holding a given name wins. The
 * desktop's preferences come from the first portals.conf that exists. judge() combines the two
 * without touching files: when the config names an offering backend or "*", or a backend's UseIn
 * names one of the desktop's components, the desktop owns the interface; otherwise the first
 * installed backend offering it is reported as another desktop's. forSession() runs the whole
 * chain.
 */
#include "platform/linux/portal/PortalBackends.h"

#include "platform/SessionDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// The entries of one section of a .portal or portals.conf file; lists split at ';'.
QHash<QString, QStringList> section(const QString& path, const QString& name)
{
    // Parses the INI-style format line by line. Blank lines and '#' comments are skipped, and a
    // header switches `inside` on only when it names exactly this section. For example,
    // "Interfaces=a;b;" inside [portal] stores the key "Interfaces" with the list ["a", "b"]. A
    // file that cannot be opened yields an empty hash.
    QHash<QString, QStringList> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QTextStream in(&file);
    bool inside = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inside = line == QLatin1Char('[') + name + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 drops lines with no '=' as well as lines that start with '=' and so have an
        // empty key.
        if (!inside || equals <= 0)
            continue;
        QStringList values;
        for (const QString& value : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!value.trimmed().isEmpty())
                values << value.trimmed();
        // A key that appears twice keeps only its last value.
        entries.insert(line.left(equals).trimmed(), values);
    }
    return entries;
}

QStringList dataDirectories()
{
    // The user's own data directory comes first, so a backend name found there shadows the same
    // name in the system directories.
    QStringList directories{QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    directories += dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return directories;
}

bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

QList<PortalBackends::Backend> PortalBackends::read(const QString& directory)
{
    QList<Backend> backends;
    const QDir dir(directory);
    // Files are taken in name order. Within one directory, this order decides which offering
    // backend judge() reports first.
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.portal")}, QDir::Files, QDir::Name)) {
        const QHash<QString, QStringList> entries = section(file.filePath(), QStringLiteral("portal"));
        // Covers unreadable files as well as files without a [portal] section.
        if (entries.isEmpty())
            continue;
        backends.append(Backend{file.completeBaseName(), entries.value(QStringLiteral("Interfaces")),
                                entries.value(QStringLiteral("UseIn"))});
    }
    return backends;
}

QList<PortalBackends::Backend> PortalBackends::installed()
{
    const QString override = qEnvironmentVariable("XDG_DESKTOP_PORTAL_DIR");
    // When set, the override directory is the only one read; the data directories are not
    // searched.
    if (!override.isEmpty())
        return read(override);
    QList<Backend> backends;
    QStringList seen;
    for (const QString& data : dataDirectories())
        for (const Backend& backend : read(data + QStringLiteral("/xdg-desktop-portal/portals")))
            if (!seen.contains(backend.name)) {
                seen << backend.name;
                backends << backend;
            }
    return backends;
}

std::optional<QStringList> PortalBackends::preferred(const QString& interface, const QString& desktop)
{
    QStringList names;
    // Per-desktop files come first, in component order, and the generic portals.conf comes last.
    // Each name is searched through all directories before the next name is tried.
    for (const QString& component : SessionDesktop::components(desktop))
        names << component.toLower() + QStringLiteral("-portals.conf");
    names << QStringLiteral("portals.conf");
    QStringList directories{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    directories += qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"))
                       .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    directories += dataDirectories();
    for (const QString& name : names)
        for (const QString& directory : directories) {
            const QString path = directory + QStringLiteral("/xdg-desktop-portal/") + name;
            if (!QFileInfo::exists(path))
                continue;
            // The first file found is the one the portal reads.
            const QHash<QString, QStringList> entries = section(path, QStringLiteral("preferred"));
            if (entries.contains(interface))
                return entries.value(interface);
            if (entries.contains(QStringLiteral("default")))
                return entries.value(QStringLiteral("default"));
            // The first existing file is final even when it says nothing for this interface and
            // has no default: later files are not consulted.
            return std::nullopt;
        }
    return std::nullopt;
}

PortalBackends::Verdict PortalBackends::judge(const QString& interface, const QString& desktop,
                                              const QList<Backend>& backends,
                                              const std::optional<QStringList>& preferredBackends)
{
    QList<Backend> offering;
    for (const Backend& backend : backends)
        if (backend.interfaces.contains(interface))
            offering << backend;
    // Served by a backend out of sight (a sandbox, another directory): the portal knows best.
    if (offering.isEmpty())
        return {};

    // An explicit config overrides UseIn. Any offering backend it names, or a "*" entry, leaves
    // the interface to the desktop.
    if (preferredBackends) {
        for (const Backend& backend : offering)
            if (containsName(*preferredBackends, backend.name) ||
                preferredBackends->contains(QStringLiteral("*")))
                return {};
    } else {
        const QStringList components = SessionDesktop::components(desktop);
        // With no desktop named, there is nothing to compare UseIn against, so the verdict falls
        // back to desktopsOwn.
        if (components.isEmpty())
            return {};
        for (const Backend& backend : offering)
            for (const QString& component : components)
                if (containsName(backend.useIn, component))
                    return {};
    }
    // Example: the only offering backend is "x" with UseIn ["X"], there is no portals.conf, and
    // the desktop's components are ["Y"]. No branch returns early, so the verdict is {false, "x"}.
    return Verdict{false, offering.first().name};
}

PortalBackends::Verdict PortalBackends::forSession(const QString& interface, const QString& desktop)
{
    return judge(interface, desktop, installed(), preferred(interface, desktop));
}
