// The table from a window's class to its paste chord, and the stored form of the user's rules.
#include "platform/PasteChord.h"

#include <gtest/gtest.h>

// With an empty rule list, only the built-in table decides. A terminal is matched by its window
// class, by its instance name, or by a Wayland app id with an empty instance name, and everything
// else falls back to Ctrl+V.
TEST(PasteChordTest, TerminalsGetTheirChordByClassOrInstanceNameOrAppId)
{
    struct Case
    {
        const char* windowClass;
        const char* instanceName;
        PasteChord chord;
    };
    const Case cases[] = {
        // X11 WM_CLASS as the programs set it
        {"XTerm", "xterm", PasteChord::ShiftInsert},
        {"UXTerm", "uxterm", PasteChord::ShiftInsert},
        {"URxvt", "urxvt", PasteChord::ShiftInsert},
        {"Gnome-terminal", "gnome-terminal-server", PasteChord::CtrlShiftV},
        {"konsole", "konsole", PasteChord::CtrlShiftV},
        {"Xfce4-terminal", "xfce4-terminal", PasteChord::CtrlShiftV},
        {"Alacritty", "Alacritty", PasteChord::CtrlShiftV},
        {"kitty", "kitty", PasteChord::CtrlShiftV},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteChord::CtrlShiftV},
        {"Mate-terminal", "mate-terminal", PasteChord::CtrlShiftV},
        // Wayland app ids (no instance name)
        {"org.gnome.Terminal", "", PasteChord::CtrlShiftV},
        {"org.kde.konsole", "", PasteChord::CtrlShiftV},
        {"foot", "", PasteChord::CtrlShiftV},
        // everything else, and a window nobody could name
        {"Mousepad", "mousepad", PasteChord::CtrlV},
        {"firefox", "Navigator", PasteChord::CtrlV},
        {"", "", PasteChord::CtrlV},
        // a name that only contains a terminal's
        {"Stellarium", "stellarium", PasteChord::CtrlV},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            PasteChords::chordFor(QString::fromUtf8(c.windowClass), QString::fromUtf8(c.instanceName), {}),
            c.chord)
            << c.windowClass;
}

TEST(PasteChordTest, UsersRulesComeFirstAndTheirStoredFormReadsBack)
{
    QStringList rejected;
    // Spaces around the name and the chord are trimmed, and the chord words match without case.
    // The text splits at the last '=', so "a=b=ctrl+v" keeps "a=b" as its name. Entries with an
    // empty name, no '=' or an unknown chord go to rejected, and the rules that are kept stay in
    // input order.
    const QList<PasteChords::Rule> rules = PasteChords::parseRules(
        {QStringLiteral("xterm=ctrl+shift+v"), QStringLiteral(" My-Editor = Shift + Insert "),
         QStringLiteral("kitty=ctrl+v"), QStringLiteral("=ctrl+v"), QStringLiteral("nochord"),
         QStringLiteral("emacs=meta+y"), QStringLiteral("a=b=ctrl+v")},
        &rejected);
    const QList<PasteChords::Rule> expected = {{QStringLiteral("xterm"), PasteChord::CtrlShiftV},
                                               {QStringLiteral("My-Editor"), PasteChord::ShiftInsert},
                                               {QStringLiteral("kitty"), PasteChord::CtrlV},
                                               {QStringLiteral("a=b"), PasteChord::CtrlV}};
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(rejected, QStringList({QStringLiteral("=ctrl+v"), QStringLiteral("nochord"),
                                     QStringLiteral("emacs=meta+y")}));
    // The stored form parses back to the same rules, here without asking for the rejected entries.
    EXPECT_EQ(PasteChords::parseRules(PasteChords::storeRules(rules)), rules);

    // A user's rule wins over the built-in Shift+Insert for xterm, matched here by the instance
    // name.
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("XTerm"), QStringLiteral("xterm"), rules),
              PasteChord::CtrlShiftV);
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("kitty"), {}, rules), PasteChord::CtrlV);
    // The rule's name "My-Editor" matches "my-editor", so names compare without case.
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("my-editor"), {}, rules), PasteChord::ShiftInsert);
    // URxvt has no rule, so the built-in table still answers Shift+Insert.
    EXPECT_EQ(PasteChords::chordFor(QStringLiteral("URxvt"), {}, rules), PasteChord::ShiftInsert);
}
