/*
 * Maps paste chords to their stored, displayed and logged names, and picks a window's chord from
 * the user's rules and then a fixed table of terminals. chordFor searches the user's list first,
 * so a user rule for a class overrides the built-in one. parseRules and storeRules convert between
 * rules and "class=chord" strings, both through name and fromName, so a stored list reads back as
 * the same rules with their classes trimmed.
 */
#include "platform/PasteChord.h"

namespace PasteChords {

namespace {

// Every chord appears once, and each stored name is distinct, so the order only fixes the order in
// which fromName tries them.
constexpr PasteChord allChords[] = {PasteChord::CtrlV, PasteChord::CtrlShiftV, PasteChord::ShiftInsert};

// Builds one rule per class name, all with the same chord; the names are read as Latin-1.
QList<Rule> rulesFor(PasteChord chord, std::initializer_list<const char*> classes)
{
    QList<Rule> rules;
    for (const char* windowClass : classes)
        rules.append({QString::fromLatin1(windowClass), chord});
    return rules;
}

} // namespace

QString name(PasteChord chord)
{
    switch (chord) {
    case PasteChord::CtrlV:
        return QStringLiteral("ctrl+v");
    case PasteChord::CtrlShiftV:
        return QStringLiteral("ctrl+shift+v");
    case PasteChord::ShiftInsert:
        return QStringLiteral("shift+insert");
    }
    // Reached only for a value outside the enum, such as a cast integer; the empty name is never
    // matched by fromName, so storeRules would write "class=", which parseRules rejects.
    return {};
}

std::optional<PasteChord> fromName(const QString& text)
{
    // Only case and spaces are normalised: "Ctrl + Shift + V" reads as ctrl+shift+v, but a tab or
    // another separator leaves the name unknown.
    QString wanted = text.toLower();
    wanted.remove(QLatin1Char(' '));
    for (PasteChord chord : allChords)
        if (name(chord) == wanted)
            return chord;
    return std::nullopt;
}

QString displayName(PasteChord chord)
{
    switch (chord) {
    case PasteChord::CtrlV:
        return QStringLiteral("Ctrl+V");
    case PasteChord::CtrlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::ShiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return {};
}

// Built once, on the first call; the Shift+Insert group comes first, which matters only if a class
// appeared in both groups.
const QList<Rule>& builtInRules()
{
    // X11 class and instance names and Wayland app ids of the same programs.
    static const QList<Rule> rules =
        rulesFor(PasteChord::ShiftInsert, {"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode"}) +
        rulesFor(PasteChord::CtrlShiftV, {"gnome-terminal",
                                          "gnome-terminal-server",
                                          "org.gnome.terminal",
                                          "kgx",
                                          "org.gnome.console",
                                          "org.gnome.ptyxis",
                                          "ptyxis",
                                          "konsole",
                                          "org.kde.konsole",
                                          "yakuake",
                                          "xfce4-terminal",
                                          "org.xfce.terminal",
                                          "tilix",
                                          "com.gexperts.tilix",
                                          "terminator",
                                          "alacritty",
                                          "kitty",
                                          "foot",
                                          "footclient",
                                          "wezterm",
                                          "org.wezfurlong.wezterm",
                                          "lxterminal",
                                          "mate-terminal",
                                          "qterminal",
                                          "sakura",
                                          "terminology",
                                          "guake",
                                          "tilda",
                                          "st",
                                          "st-256color",
                                          "cool-retro-term",
                                          "deepin-terminal",
                                          "ghostty",
                                          "com.mitchellh.ghostty",
                                          "contour"});
    return rules;
}

PasteChord chordFor(const QString& windowClass, const QString& instanceName, const QList<Rule>& userRules)
{
    // A rule whose class is blank after trimming matches nothing, so a window with empty names
    // never matches. Case is ignored, but spaces around the window's own names are not trimmed.
    const auto matches = [&](const Rule& rule) {
        const QString key = rule.windowClass.trimmed();
        return !key.isEmpty() && (key.compare(windowClass, Qt::CaseInsensitive) == 0 ||
                                  key.compare(instanceName, Qt::CaseInsensitive) == 0);
    };
    // User rules are searched first: a user rule "kitty=ctrl+v" wins over the built-in
    // Ctrl+Shift+V for kitty.
    for (const QList<Rule>* rules : {&userRules, &builtInRules()})
        for (const Rule& rule : *rules)
            if (matches(rule))
                return rule.chord;
    return PasteChord::CtrlV;
}

QList<Rule> parseRules(const QStringList& stored, QStringList* rejected)
{
    QList<Rule> rules;
    for (const QString& entry : stored) {
        // The last '=' splits class from chord, so "a=b=shift+insert" gives class "a=b". With no
        // '=' the separator is -1, left(-1) yields the whole entry, and the chord stays empty, so
        // the entry is rejected; an entry starting with '=' (separator 0) is rejected too.
        const qsizetype separator = entry.lastIndexOf(QLatin1Char('='));
        const QString windowClass = entry.left(separator).trimmed();
        const std::optional<PasteChord> chord =
            separator > 0 ? fromName(entry.mid(separator + 1)) : std::nullopt;
        // Rejected entries are reported exactly as stored, untrimmed, so the caller can show them
        // as the user wrote them.
        if (windowClass.isEmpty() || !chord) {
            if (rejected)
                rejected->append(entry);
            continue;
        }
        rules.append({windowClass, *chord});
    }
    return rules;
}

// Blank classes are dropped and duplicates kept in order; since chordFor takes the first match,
// only the first of several rules for one class takes effect.
QStringList storeRules(const QList<Rule>& rules)
{
    QStringList stored;
    for (const Rule& rule : rules)
        if (!rule.windowClass.trimmed().isEmpty())
            stored.append(rule.windowClass.trimmed() + QLatin1Char('=') + name(rule.chord));
    return stored;
}

} // namespace PasteChords

// These German key names are fixed strings, the same whatever language the interface uses.
QString PasteChords::logKeys(PasteChord chord)
{
    switch (chord) {
    case PasteChord::CtrlV:
        return QStringLiteral("Strg+V");
    case PasteChord::CtrlShiftV:
        return QStringLiteral("Strg+Umschalt+V");
    case PasteChord::ShiftInsert:
        return QStringLiteral("Umschalt+Einfg");
    }
    return QString();
}
