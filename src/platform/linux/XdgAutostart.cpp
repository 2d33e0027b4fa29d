/*
 * Manages a desktop entry in the XDG autostart directory for launching at login. entryPath locates
 * the file, isEnabled reads its [Desktop Entry] group, enable writes it and disable deletes it.
 * enable chooses the command and passes it through quotedExec so that the Exec line parses back to
 * the same path.
 */
#include "platform/linux/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Desktop entry values are strings with a few escapes; Exec additionally quotes arguments with
// reserved characters.
QString quotedExec(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : path)
        if (reserved.contains(c))
            needsQuotes = true;
    if (!needsQuotes)
        return path;
    QString escaped;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // The desktop entry layer unescapes backslashes once more.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

XdgAutostart::XdgAutostart(QString executable) : m_executable(std::move(executable)) {}

QString XdgAutostart::entryPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart/quillo.desktop");
}

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Only keys in the [Desktop Entry] group count; any line starting with [ switches the group.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        // Lines are compared whole after trimming. A readable file without either line counts as
        // enabled; a missing or unreadable one counts as disabled.
        if (line == QStringLiteral("Hidden=true") || line == QStringLiteral("X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

std::optional<QString> XdgAutostart::enable()
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Der Ordner %1 kann nicht angelegt werden").arg(QFileInfo(path).absolutePath());
    QString executable = m_executable;
    if (executable.isEmpty())
        executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty())
        return QStringLiteral("Der Pfad des Programms ist unbekannt");
    // An installed Quillo is started by name, so the entry keeps working across updates and
    // moves; only a copy that the search path does not find is started by its path.
    const QString onPath = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("quillo"))).canonicalFilePath();
    if (!onPath.isEmpty() && onPath == QFileInfo(executable).canonicalFilePath())
        executable = QStringLiteral("quillo");

    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Quillo\n"
                                         "Comment=Push-to-talk dictation\n"
                                         "Exec=%1\n"
                                         "Icon=org.quillo.Quillo\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExec(executable));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("%1 kann nicht geschrieben werden: %2").arg(path, file.errorString());
    file.write(entry.toUtf8());
    if (!file.commit())
        return QStringLiteral("%1 kann nicht geschrieben werden: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> XdgAutostart::disable()
{
    QFile file(entryPath());
    // An absent entry already means disabled, so it counts as success.
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("%1 kann nicht entfernt werden: %2").arg(file.fileName(), file.errorString());
    return std::nullopt;
}
