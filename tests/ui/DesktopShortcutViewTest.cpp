// Push-to-talk where the desktop owns the key: the lines for Sway's and Hyprland's configuration,
// and the view that shows the portal's trigger or those lines.
#include "UiTestSupport.h"

#include "platform/DesktopShortcut.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/CompositorBindings.h"
#include "ui/DesktopShortcutView.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shorthands for the modifier bits. The second case ORs all four in reverse order to show that the
// written modifier order does not follow the order of the bits.
constexpr quint64 kCtrl = HotkeyConfig::controlModifier;
constexpr quint64 kAlt = HotkeyConfig::altModifier;
constexpr quint64 kShift = HotkeyConfig::shiftModifier;
constexpr quint64 kSuper = HotkeyConfig::superModifier;

// Each case pairs one HotkeyConfig with the exact text of three generators. An all-empty row means
// the generator gives back nothing to bind, not a partial line.
TEST(CompositorBindingsTest, LinesForEachCompositor)
{
    const struct
    {
        HotkeyConfig config;
        const char* sway;
        const char* hyprland;
        // The Hyprland line that hands the key to the portal's global shortcut, instead of running
        // a command on press and on release.
        const char* hyprlandPortal;
    } cases[] = {
        {{49, kAlt},
         "bindsym --no-repeat Alt+space exec quillo --press\nbindsym --release Alt+space exec quillo "
         "--release",
         "bind = ALT, space, exec, quillo --press\nbindr = ALT, space, exec, quillo --release",
         "bind = ALT, space, global, org.quillo.Quillo:push-to-talk"},
        // All four modifiers, in one order whatever the bits.
        {{40, kSuper | kShift | kAlt | kCtrl},
         "bindsym --no-repeat Ctrl+Alt+Shift+Mod4+k exec quillo --press\n"
         "bindsym --release Ctrl+Alt+Shift+Mod4+k exec quillo --release",
         "bind = CTRL ALT SHIFT SUPER, k, exec, quillo --press\nbindr = CTRL ALT SHIFT SUPER, k, exec, "
         "quillo --release",
         "bind = CTRL ALT SHIFT SUPER, k, global, org.quillo.Quillo:push-to-talk"},
        // A function key alone: Hyprland's empty modifier field.
        {{101, 0},
         "bindsym --no-repeat F9 exec quillo --press\nbindsym --release F9 exec quillo --release",
         "bind = , F9, exec, quillo --press\nbindr = , F9, exec, quillo --release",
         "bind = , F9, global, org.quillo.Quillo:push-to-talk"},
        // A key code the table does not know has no name to bind.
        {{999, kCtrl}, "", "", ""},
    };
    for (const auto& c : cases) {
        // Puts the config's JSON on any failure, so a failing case shows which key and modifiers
        // it was.
        SCOPED_TRACE(c.config.toJson().toStdString());
        EXPECT_EQ(CompositorBindings::sway(c.config), QString::fromLatin1(c.sway));
        EXPECT_EQ(CompositorBindings::hyprland(c.config), QString::fromLatin1(c.hyprland));
        EXPECT_EQ(CompositorBindings::hyprlandPortal(c.config), QString::fromLatin1(c.hyprlandPortal));
    }
}

// Each test gets its own Settings, DesktopShortcut and parent window. The view is built only
// through makeView, so a test can set the shortcut's route or binding before or after
// construction.
class DesktopShortcutViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        // Clearing the settings file leaves the hotkey at its default. The Sway test expects lines
        // for {49, kAlt} without setting any config.
        SettingsFile::standard().clear();
    }

    // The desktop name is passed in, not read from the environment, so each test picks the target.
    // The window is shown and settled first, because isVisible() is false for any child of a
    // hidden window.
    DesktopShortcutView& makeView(const QString& desktop)
    {
        view = new DesktopShortcutView(shortcut, settings, desktop, &window);
        window.resize(520, 300);
        window.show();
        settle();
        return *view;
    }

    // Members are destroyed in reverse order, so window and the view it parents go first, before
    // the shortcut and settings the view was built on.
    Settings settings;
    DesktopShortcut shortcut;
    QWidget window;
    // Owned by window through the Qt parent; the fixture never deletes it.
    DesktopShortcutView* view = nullptr;
};

TEST_F(DesktopShortcutViewTest, PortalTriggerFollowsTheDesktopAndOffersItsDialog)
{
    shortcut.setRoute(DesktopShortcut::Route::Portal);
    DesktopShortcutView& v = makeView(QStringLiteral("KDE"));
    ASSERT_TRUE(v.isVisible());
    EXPECT_EQ(v.triggerLabel()->text(), QStringLiteral("Not bound yet"));
    // No configure callback is set yet, so the button stays hidden.
    EXPECT_FALSE(v.configureButton()->isVisible()) << "a version 1 portal has no dialog";
    EXPECT_TRUE(v.linesLabel()->isVisible()) << "until the desktop binds, the lines help";

    int opened = 0;
    // A callback set after construction shows the button in the view that already exists. The view
    // follows changes to the shortcut rather than reading it once.
    shortcut.setConfigure([&] { ++opened; });
    ASSERT_TRUE(v.configureButton()->isVisible());
    QTest::mouseClick(v.configureButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // The trigger has three states. A named binding shows its name and hides the lines. A binding
    // with an empty name shows "Set by the desktop". A failure goes back to "Not bound yet" and
    // brings the lines back.
    shortcut.setBound(QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(v.triggerLabel()->text(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_FALSE(v.linesLabel()->isVisible());
    shortcut.setBound(QString());
    EXPECT_EQ(v.triggerLabel()->text(), QStringLiteral("Set by the desktop"));
    shortcut.setFailed();
    EXPECT_EQ(v.triggerLabel()->text(), QStringLiteral("Not bound yet"));
    EXPECT_TRUE(v.linesLabel()->isVisible());
}

TEST_F(DesktopShortcutViewTest, HyprlandPortalAlwaysShowsItsGlobalBinding)
{
    shortcut.setRoute(DesktopShortcut::Route::Portal);
    // Bound, yet on Hyprland the lines stay visible, holding the global-binding line for the
    // default Alt+space config.
    shortcut.setBound(QString());
    DesktopShortcutView& v = makeView(QStringLiteral("Hyprland"));
    EXPECT_EQ(v.target(), DesktopShortcutView::Target::Hyprland);
    ASSERT_TRUE(v.linesLabel()->isVisible()) << "Hyprland's portal binds no key by itself";
    EXPECT_EQ(v.linesLabel()->text(),
              QStringLiteral("bind = ALT, space, global, org.quillo.Quillo:push-to-talk"));
}

TEST_F(DesktopShortcutViewTest, CompositorLinesFollowTheCombinationAndTheChosenDesktopAndAreCopied)
{
    shortcut.setRoute(DesktopShortcut::Route::Compositor);
    DesktopShortcutView& v = makeView(QStringLiteral("sway"));
    // Under the compositor route the trigger label stays hidden until a press reports a binding.
    EXPECT_FALSE(v.triggerLabel()->isVisible()) << "nothing came from a binding yet";
    // The first press from the compositor's binding (Sway names its key) shows it bound.
    shortcut.setBound(QStringLiteral("Mod1+space"));
    ASSERT_TRUE(v.triggerLabel()->isVisible());
    EXPECT_EQ(v.triggerLabel()->text(), QStringLiteral("Mod1+space"));
    EXPECT_TRUE(v.linesLabel()->isVisible()) << "the lines stay for a change of the key";
    EXPECT_EQ(v.target(), DesktopShortcutView::Target::Sway);
    EXPECT_EQ(v.linesLabel()->text(), CompositorBindings::sway(HotkeyConfig{49, kAlt}));

    // Changing the hotkey in Settings after the view exists rewrites the lines at once.
    settings.setHotkeyConfig(HotkeyConfig{40, kCtrl | kShift});
    EXPECT_EQ(v.linesLabel()->text(), CompositorBindings::sway(HotkeyConfig{40, kCtrl | kShift}));

    // setCurrentIndex does not emit activated, so the test emits it by hand, the signal a user's
    // pick sends. The CustomShortcut target shows only the command, with no bind syntax.
    v.targetPicker()->setCurrentIndex(
        v.targetPicker()->findData(int(DesktopShortcutView::Target::CustomShortcut)));
    emit v.targetPicker()->activated(v.targetPicker()->currentIndex());
    EXPECT_EQ(v.linesLabel()->text(), QStringLiteral("quillo --toggle"));

    // Copy puts the shown text on the clipboard and relabels the button.
    QTest::mouseClick(v.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("quillo --toggle"));
    EXPECT_EQ(v.copyButton()->text(), QStringLiteral("Copied"));

    // A key without a name for the compositors: said, and nothing to copy.
    v.setTarget(DesktopShortcutView::Target::Hyprland);
    // Key code 999 gives empty lines, as in the first test, so the copy button is disabled.
    settings.setHotkeyConfig(HotkeyConfig{999, kCtrl});
    EXPECT_FALSE(v.copyButton()->isEnabled());
}

TEST_F(DesktopShortcutViewTest, HiddenWhileQuilloWatchesTheKeyItself)
{
    // With the default route the view stays hidden. Switching to the compositor route later shows
    // it. A desktop other than Sway or Hyprland gets the CustomShortcut target.
    DesktopShortcutView& v = makeView(QStringLiteral("XFCE"));
    EXPECT_FALSE(v.isVisible());
    shortcut.setRoute(DesktopShortcut::Route::Compositor);
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.target(), DesktopShortcutView::Target::CustomShortcut);
}

// XDG_CURRENT_DESKTOP wins even when SWAYSOCK is set. When it is empty, a lone SWAYSOCK gives
// "sway" and a lone HYPRLAND_INSTANCE_SIGNATURE gives "Hyprland". With none set the result is
// empty.
TEST(DesktopShortcutViewSessionTest, SessionDesktopFallsBackOnWhatTheCompositorTellsItsClients)
{
    // Sway started from a console sets no XDG_CURRENT_DESKTOP, but every client sees SWAYSOCK.
    const struct
    {
        const char* currentDesktop;
        const char* swaySocket;
        const char* hyprland;
        const char* expected;
    } cases[] = {
        {"KDE", "/run/user/1000/sway-ipc.sock", "", "KDE"},
        {"", "/run/user/1000/sway-ipc.sock", "", "sway"},
        {"", "", "v0.40_1700000000", "Hyprland"},
        {"", "", "", ""},
    };
    // Saved so the variables are put back after the loop. EXPECT_EQ does not abort on failure, so
    // the restore runs even when a case fails.
    const QByteArray saved[] = {qgetenv("XDG_CURRENT_DESKTOP"), qgetenv("SWAYSOCK"),
                                qgetenv("HYPRLAND_INSTANCE_SIGNATURE")};
    for (const auto& c : cases) {
        qputenv("XDG_CURRENT_DESKTOP", c.currentDesktop);
        qputenv("SWAYSOCK", c.swaySocket);
        qputenv("HYPRLAND_INSTANCE_SIGNATURE", c.hyprland);
        EXPECT_EQ(DesktopShortcutView::sessionDesktop(), QString::fromLatin1(c.expected)) << c.expected;
    }
    qputenv("XDG_CURRENT_DESKTOP", saved[0]);
    qputenv("SWAYSOCK", saved[1]);
    qputenv("HYPRLAND_INSTANCE_SIGNATURE", saved[2]);
}

} // namespace
