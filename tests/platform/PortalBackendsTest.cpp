// Which desktop's portal backend would serve an interface: the running desktop's own (by UseIn,
// or by its portals.conf), not another desktop's that merely happens to be installed.
#include "platform/linux/portal/PortalBackends.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kShortcuts = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The backends of Debian's GNOME, KDE and GTK portals (GNOME 43: no GlobalShortcuts of its own).
QList<PortalBackends::Backend> debianBackends(bool gnomeHasShortcuts)
{
    using Backend = PortalBackends::Backend;
    QStringList gnome = {QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop")};
    if (gnomeHasShortcuts)
        gnome << kShortcuts;
    return {Backend{QStringLiteral("gnome"), gnome, {QStringLiteral("gnome")}},
            Backend{QStringLiteral("gtk"),
                    {QStringLiteral("org.freedesktop.impl.portal.FileChooser")},
                    {QStringLiteral("gnome"), QStringLiteral("unity")}},
            Backend{QStringLiteral("kde"),
                    {kShortcuts, QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop")},
                    {QStringLiteral("KDE")}},
            Backend{QStringLiteral("hyprland"),
                    {kShortcuts},
                    {QStringLiteral("wlroots"), QStringLiteral("Hyprland"), QStringLiteral("sway")}}};
}

} // namespace

TEST(PortalBackendsTest, TheRunningDesktopsOwnBackendDecides)
{
    struct Case
    {
        const char* desktop;
        bool gnomeHasShortcuts;
        std::optional<QStringList> preferred;
        bool desktopsOwn;
        const char* otherBackend;
    };
    const Case cases[] = {
        // GNOME before 48 with KDE's portal installed: KDE's backend is not the desktop's.
        {"GNOME", false, std::nullopt, false, "kde"},
        {"ubuntu:GNOME", false, std::nullopt, false, "kde"},
        {"GNOME", true, std::nullopt, true, ""},
        {"KDE", false, std::nullopt, true, ""},
        {"kde", false, std::nullopt, true, ""}, // names compare without case
        {"Hyprland", false, std::nullopt, true, ""},
        {"XFCE", false, std::nullopt, false, "kde"},
        // Nothing to tell by: the portal's own answer stands.
        {"", false, std::nullopt, true, ""},
        // A portals.conf decides over UseIn: the desktop's default list, or an entry for the
        // interface itself, or any backend.
        {"GNOME", false, QStringList{QStringLiteral("gnome"), QStringLiteral("gtk")}, false, "kde"},
        {"GNOME", false, QStringList{QStringLiteral("kde")}, true, ""},
        {"sway", false, QStringList{QStringLiteral("*")}, true, ""},
        {"KDE", false, QStringList{QStringLiteral("none")}, false, "kde"},
    };
    for (const Case& c : cases) {
        const PortalBackends::Verdict verdict = PortalBackends::judge(
            kShortcuts, QString::fromLatin1(c.desktop), debianBackends(c.gnomeHasShortcuts), c.preferred);
        EXPECT_EQ(verdict.desktopsOwn, c.desktopsOwn) << c.desktop;
        EXPECT_EQ(verdict.otherBackend, QString::fromLatin1(c.otherBackend)) << c.desktop;
    }
    // No backend in sight offers it (a sandbox, files elsewhere): the portal's own answer stands.
    EXPECT_TRUE(PortalBackends::judge(QStringLiteral("org.freedesktop.impl.portal.Wallpaper"),
                                      QStringLiteral("GNOME"), debianBackends(false), std::nullopt)
                    .desktopsOwn);
}

TEST(PortalBackendsTest, BackendFilesAndTheDesktopsPortalsConfAreRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString portals = root.filePath(QStringLiteral("portals"));
    ASSERT_TRUE(QDir().mkpath(portals));
    writeFile(
        portals + QStringLiteral("/kde.portal"),
        "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
        "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.RemoteDesktop;\n"
        "UseIn=KDE\n");
    writeFile(portals + QStringLiteral("/gnome.portal"),
              "# GNOME 43\n[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
              "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=gnome\n");
    writeFile(portals + QStringLiteral("/broken.portal"), "\x01\x02 not a portal file");
    writeFile(portals + QStringLiteral("/notes.txt"), "[portal]\nInterfaces=x\n");

    const QList<PortalBackends::Backend> backends = PortalBackends::read(portals);
    ASSERT_EQ(backends.size(), 2);
    EXPECT_EQ(backends[0].name, QStringLiteral("gnome"));
    EXPECT_EQ(backends[1].name, QStringLiteral("kde"));
    EXPECT_EQ(backends[1].interfaces,
              QStringList({kShortcuts, QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop")}));
    EXPECT_EQ(backends[1].useIn, QStringList{QStringLiteral("KDE")});

    // As the portal reads XDG_DESKTOP_PORTAL_DIR, so does the session's verdict.
    const QByteArray savedDir = qgetenv("XDG_DESKTOP_PORTAL_DIR");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DESKTOP_PORTAL_DIR", portals.toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    EXPECT_EQ(PortalBackends::installed().size(), 2);
    EXPECT_FALSE(PortalBackends::forSession(kShortcuts, QStringLiteral("GNOME")).desktopsOwn);

    // The user's gnome-portals.conf hands the interface to KDE's backend on purpose; the entry for
    // the interface comes before the default.
    const QString config = root.filePath(QStringLiteral("config/xdg-desktop-portal"));
    ASSERT_TRUE(QDir().mkpath(config));
    writeFile(config + QStringLiteral("/gnome-portals.conf"),
              "[preferred]\ndefault=gnome;gtk;\norg.freedesktop.impl.portal.GlobalShortcuts=kde\n");
    EXPECT_EQ(PortalBackends::preferred(kShortcuts, QStringLiteral("GNOME")),
              QStringList{QStringLiteral("kde")});
    EXPECT_EQ(PortalBackends::preferred(QStringLiteral("org.freedesktop.impl.portal.FileChooser"),
                                        QStringLiteral("GNOME")),
              QStringList({QStringLiteral("gnome"), QStringLiteral("gtk")}));
    EXPECT_TRUE(PortalBackends::forSession(kShortcuts, QStringLiteral("GNOME")).desktopsOwn);

    qputenv("XDG_DESKTOP_PORTAL_DIR", savedDir);
    qputenv("XDG_CONFIG_HOME", savedConfig);
}
