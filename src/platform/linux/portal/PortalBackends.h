#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop portal's backends as installed (their .portal files) and the one the running
// desktop would choose for an interface. The portal of Debian 12 (1.16) takes, for an interface
// that no backend of the running desktop offers, the first installed backend that offers it, even
// one of another desktop: on GNOME with xdg-desktop-portal-kde installed, KDE's GlobalShortcuts,
// which the GNOME session cannot serve. So whether to use an interface is decided by the running
// desktop: a backend whose UseIn names it, or that its portals.conf (`[preferred]`, newer portals)
// names for the interface or as the default. Any thread.
namespace PortalBackends {

struct Backend
{
    QString name; // the file name without ".portal" ("gnome", "kde"), as portals.conf names it
    QStringList interfaces;
    QStringList useIn;
};

// The backends in the portal's directories: XDG_DESKTOP_PORTAL_DIR where set (as the portal reads
// it), else xdg-desktop-portal/portals in XDG_DATA_HOME and XDG_DATA_DIRS.
QList<Backend> installed();
// The .portal files of one directory; unreadable files are left out.
QList<Backend> read(const QString& directory);

// The backends that the first portals.conf found for `desktop` (its `<desktop>-portals.conf`,
// then `portals.conf`, in XDG_CONFIG_HOME, XDG_CONFIG_DIRS and the data directories) names for
// `interface`, or as the default; nothing when no file says.
std::optional<QStringList> preferred(const QString& interface, const QString& desktop);

struct Verdict
{
    // Also when it cannot be told (no desktop named, no installed backend offers it).
    bool desktopsOwn = true;
    QString otherBackend; // when not: the installed backend of another desktop that offers it
};

// `desktop` is XDG_CURRENT_DESKTOP ("ubuntu:GNOME"); names compare without case.
Verdict judge(const QString& interface, const QString& desktop, const QList<Backend>& backends,
              const std::optional<QStringList>& preferredBackends);

// judge() for this session.
Verdict forSession(const QString& interface, const QString& desktop);

} // namespace PortalBackends
