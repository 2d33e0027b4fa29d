// Portal interfaces newer than the xdg-desktop-portal of Debian 12 (1.16), against our stand-in for
// the portal itself: the host Registry present and absent (and asked before anything else when
// the platform is chosen), the desktop's own shortcut dialog
// (GlobalShortcuts version 2), RemoteDesktop's restore token kept in the settings and used for the
// next session, and the text handed over through the Clipboard portal.
#include "platform/ClipboardChain.h"
#include "platform/DesktopShortcut.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/portal/GlobalShortcutsPortal.h"
#include "platform/linux/portal/PortalClipboard.h"
#include "platform/linux/portal/PortalRegistry.h"
#include "platform/linux/portal/RemoteDesktopSession.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/LogCapture.h"

#include "desktop/PortalTestBus.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writer that accepts every text and keeps it, so a chain test can see what reached the writer
// after the portal.
class RecordingWriter final : public ClipboardWriter
{
public:
    QString name() const override { return QStringLiteral("Aufzeichnung"); }
    // Always succeeds, so a chain ends at this writer.
    bool setText(const QString& text) override
    {
        texts << text;
        return true;
    }
    QStringList texts;
};

} // namespace

TEST(NewerPortalInterfacesTest, RegistersFirstWhereTheRegistryExistsAndCarriesOnWhereItDoesNot)
{
    const struct
    {
        const char* mode;
        bool registered;
    } cases[] = {{"", true}, {"noregistry", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode);
        LogCapture log;
        PortalTestBus portal(PortalTestBus::StandInFrontend{}, QString::fromLatin1(row.mode));
        ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
        EXPECT_EQ(PortalRegistry::registerApplication(portal.bus()), row.registered);
        GlobalShortcutsPortal shortcuts(portal.bus());
        QSignalSpy bound(&shortcuts, &GlobalShortcutsPortal::bound);
        shortcuts.start(QStringLiteral("Push to talk"), QStringLiteral("ALT+space"));
        ASSERT_TRUE(bound.wait(20000)) << portal.diagnostics().toStdString();

        // In both rows Register is the first recorded call: the attempt is made even where the
        // interface is missing.
        const QList<QJsonObject> calls = portal.calls();
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.first().value(QStringLiteral("call")).toString(), QStringLiteral("Register"));
        EXPECT_EQ(calls.first().value(QStringLiteral("app_id")).toString(),
                  QStringLiteral("org.quillo.Quillo"));
        // Registration is tried exactly once and never repeated by the shortcut session.
        EXPECT_EQ(portal.calls(QStringLiteral("Register")).size(), 1);
        EXPECT_EQ(log.contains(QStringLiteral("🔑 Beim Portal registriert als org.quillo.Quillo")),
                  row.registered);
        // A missing Registry must not be logged as a failure.
        EXPECT_FALSE(log.contains(QStringLiteral("⚠️ Portal-Registrierung fehlgeschlagen")));
        EXPECT_EQ(shortcuts.triggerDescription(), QStringLiteral("Ctrl+Alt+Space"));
    }
}

TEST(NewerPortalInterfacesTest, WaylandPlatformRegistersBeforeAnyOtherPortalCall)
{
    PortalTestBus portal(PortalTestBus::StandInFrontend{}, QString());
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    // A Wayland session whose compositor is out of reach: only the portals are left to choose.
    qputenv("DBUS_SESSION_BUS_ADDRESS", portal.address().toUtf8());
    qputenv("XDG_SESSION_TYPE", "wayland");
    // A display name that no compositor serves.
    qputenv("WAYLAND_DISPLAY", "quillo-test-no-compositor");
    // The stand-in serves the interfaces itself: no backend files, whatever this machine has installed.
    QTemporaryDir noBackends;
    qputenv("XDG_DESKTOP_PORTAL_DIR", noBackends.path().toUtf8());
    LogCapture log;
    // The calls are read right after createPlatform returns, so registration and probing must
    // already have happened inside it.
    std::unique_ptr<PlatformServices> platform = createPlatform();

    const QStringList names = portal.callNames();
    ASSERT_FALSE(names.isEmpty()) << portal.diagnostics().toStdString();
    // Register comes first and only once; a property Get is among the later calls.
    EXPECT_EQ(names.first(), QStringLiteral("Register"));
    EXPECT_EQ(names.count(QStringLiteral("Register")), 1);
    EXPECT_TRUE(names.contains(QStringLiteral("Get")));
    EXPECT_EQ(platform->desktopShortcut().route(), DesktopShortcut::Route::Portal);
    // canConfigure depends on GlobalShortcuts version 2.
    EXPECT_TRUE(platform->desktopShortcut().canConfigure()) << "version 2 has the desktop's dialog";
    // The whole clipboard chain: no data-control without a compositor, so the portal first, then
    // the X server of this test (standing in for Xwayland), then Qt.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🖥️ Wayland-Sitzung: Hotkey über GlobalShortcuts-Portal v2, Zwischenablage über "
        "Clipboard-Portal → "
        "X11-Zwischenablage über Xwayland → Qt, Einfügen über RemoteDesktop-Portal v2")))
        << log.lines().join('\n').toStdString();
}

TEST(NewerPortalInterfacesTest, DesktopDialogChangesTheTriggerShown)
{
    PortalTestBus portal(PortalTestBus::StandInFrontend{}, QString());
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    GlobalShortcutsPortal shortcuts(portal.bus());
    QSignalSpy bound(&shortcuts, &GlobalShortcutsPortal::bound);
    // start takes the shortcut's description and the preferred trigger.
    shortcuts.start(QStringLiteral("Push to talk"), QStringLiteral("ALT+space"));
    ASSERT_TRUE(bound.wait(20000)) << portal.diagnostics().toStdString();

    // The user picks another trigger in the desktop's dialog (the stand-in's choice: Super+D).
    shortcuts.configureShortcuts();
    // wait() counts only new emissions, so this is the second bound, the one carrying the dialog's
    // result.
    ASSERT_TRUE(bound.wait(10000)) << portal.diagnostics().toStdString();
    // Exactly one ConfigureShortcuts call, made on the same session token that CreateSession used.
    const QList<QJsonObject> configure = portal.calls(QStringLiteral("GlobalShortcuts.ConfigureShortcuts"));
    ASSERT_EQ(configure.size(), 1);
    EXPECT_TRUE(configure[0]
                    .value(QStringLiteral("session"))
                    .toString()
                    .endsWith(QStringLiteral("/quillo_push_to_talk")));
    EXPECT_EQ(bound.last().first().toString(), QStringLiteral("Super+D"));
    EXPECT_EQ(shortcuts.triggerDescription(), QStringLiteral("Super+D"));
}

TEST(NewerPortalInterfacesTest, RestoreTokenIsKeptInTheSettingsAndSparesTheNextStartTheQuestion)
{
    PortalTestBus portal(PortalTestBus::StandInFrontend{}, QString());
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    // The raw key lets the test read the settings file directly instead of through SettingsStore.
    const QString key = SettingsKeys::remoteDesktopRestoreToken.key();
    // Two runs against one bus. Run 1 has no token; run 2 must use the token that run 1 saved.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // As a restarted Quillo would, read the settings file anew.
        SettingsFile::reloadForTests();
        // The TokenStore's reader and writer lambdas work on the same setting through
        // SettingsStore.
        RemoteDesktopSession session(
            portal.bus(),
            {[] { return SettingsStore::value(SettingsKeys::remoteDesktopRestoreToken); },
             [](const QString& token) {
                 SettingsStore::write(SettingsKeys::remoteDesktopRestoreToken, token);
             }},
            false);
        QSignalSpy started(&session, &RemoteDesktopSession::started);
        ASSERT_TRUE(started.wait(20000)) << portal.diagnostics().toStdString();
        EXPECT_TRUE(session.hasKeyboard());
        // The test desktop hands out token-N on run N, and the file holds it once the session has
        // started.
        EXPECT_EQ(SettingsFile::standard().value(key).toString(), QStringLiteral("token-%1").arg(run));
    }
    const QList<QJsonObject> selections = portal.calls(QStringLiteral("RemoteDesktop.SelectDevices"));
    const QList<QJsonObject> starts = portal.calls(QStringLiteral("RemoteDesktop.Start"));
    ASSERT_EQ(selections.size(), 2);
    ASSERT_EQ(starts.size(), 2);
    // persist_mode 2 is sent on both runs.
    for (const QJsonObject& selection : selections)
        EXPECT_EQ(selection.value(QStringLiteral("persist_mode")).toInt(), 2);
    // Run 1 sends no token and the user is asked; run 2 sends token-1 and the user is not asked.
    EXPECT_TRUE(selections[0].value(QStringLiteral("restore_token")).isNull());
    EXPECT_TRUE(starts[0].value(QStringLiteral("asked_user")).toBool());
    EXPECT_EQ(selections[1].value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
    EXPECT_FALSE(starts[1].value(QStringLiteral("asked_user")).toBool());
}

TEST(NewerPortalInterfacesTest, ClipboardPortalHandsTheTextToAPastingWindow)
{
    PortalTestBus portal(PortalTestBus::StandInFrontend{}, QString());
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    auto session =
        std::make_shared<RemoteDesktopSession>(portal.bus(), RemoteDesktopSession::TokenStore{}, true);
    PortalClipboard clipboard(session);
    QSignalSpy transferred(&clipboard, &PortalClipboard::transferred);
    // Set while the session is still starting: announced once it runs.
    const QString text = QStringLiteral("Grüße aus Köln, 40 °C 🎙️");
    EXPECT_TRUE(clipboard.setText(text));
    // Waits for at least two transferred emissions, one for each write request checked below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transferred.size() >= 2; }, 20000))
        << portal.diagnostics().toStdString();

    const QStringList names = portal.callNames();
    // Clipboard access is requested on the session before it starts, as the Clipboard portal
    // requires.
    EXPECT_LT(names.indexOf(QStringLiteral("Clipboard.RequestClipboard")),
              names.indexOf(QStringLiteral("RemoteDesktop.Start")));
    const QList<QJsonObject> selections = portal.calls(QStringLiteral("Clipboard.SetSelection"));
    // One SetSelection, offering UTF-8 plain text among its types.
    ASSERT_EQ(selections.size(), 1);
    EXPECT_TRUE(selections[0]
                    .value(QStringLiteral("mime_types"))
                    .toVariant()
                    .toStringList()
                    .contains(QStringLiteral("text/plain;charset=utf-8")));
    EXPECT_TRUE(clipboard.ownsSelection());

    // The image asked for first is refused without a transfer; the text arrives whole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return portal.calls(QStringLiteral("Clipboard.SelectionWriteDone")).size() == 2; }, 10000));
    const QList<QJsonObject> done = portal.calls(QStringLiteral("Clipboard.SelectionWriteDone"));
    // The first request gets success false and no text; the second gets the whole text, non-ASCII
    // characters included.
    EXPECT_FALSE(done[0].value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(done[0].value(QStringLiteral("text")).isNull());
    EXPECT_TRUE(done[1].value(QStringLiteral("success")).toBool());
    EXPECT_EQ(done[1].value(QStringLiteral("text")).toString(), text);
    // Only the text request leads to a SelectionWrite.
    EXPECT_EQ(portal.calls(QStringLiteral("Clipboard.SelectionWrite")).size(), 1);
}

TEST(NewerPortalInterfacesTest, ClipboardTheDesktopWithholdsPassesTheTextOnToTheNextWriter)
{
    LogCapture log;
    // In "noclipboard" mode the session starts with a keyboard but without clipboard access.
    PortalTestBus portal(PortalTestBus::StandInFrontend{}, QStringLiteral("noclipboard"));
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    auto session =
        std::make_shared<RemoteDesktopSession>(portal.bus(), RemoteDesktopSession::TokenStore{}, true);
    QSignalSpy started(session.get(), &RemoteDesktopSession::started);
    auto portalClipboard = std::make_shared<PortalClipboard>(session);
    auto next = std::make_shared<RecordingWriter>();
    // The chain tries its writers in order until one accepts.
    ClipboardChain chain({portalClipboard, next});
    // Waiting for started first means the portal writer already knows the clipboard is withheld
    // when setText runs.
    ASSERT_TRUE(started.wait(20000)) << portal.diagnostics().toStdString();
    EXPECT_TRUE(session.get()->hasKeyboard());
    EXPECT_FALSE(session.get()->hasClipboard());

    // The chain reports success because the next writer accepted, and the portal writer never sent
    // SetSelection.
    EXPECT_TRUE(chain.setText(QStringLiteral("weiter")));
    EXPECT_EQ(next->texts, QStringList({QStringLiteral("weiter")}));
    EXPECT_TRUE(portal.calls(QStringLiteral("Clipboard.SetSelection")).isEmpty());
    // The chain's name joins the writer names with an arrow.
    EXPECT_EQ(chain.name(), QStringLiteral("Clipboard-Portal → Aufzeichnung"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("⚠️ Clipboard-Portal: der Desktop gibt die Zwischenablage nicht frei")));
}
