#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The keystroke that pastes into a window. Terminals do not paste on Ctrl+V (it is a control
// character there): most take Ctrl+Shift+V; xterm and the rxvt family paste only the PRIMARY
// selection, with Shift+Insert (Quillo sets both selections, so either finds the text).
enum class PasteChord
{
    CtrlV,
    CtrlShiftV,
    ShiftInsert,
};

// The one table from a window's class to its chord, used by every desktop backend: the window's
// class is WM_CLASS on X11 (its class or its instance name) and the app id on Wayland. Matching
// ignores case. Pure data; any thread.
namespace PasteChords {

// One entry: windows whose class (or instance name) is `windowClass` get `chord`.
struct Rule
{
    QString windowClass;
    PasteChord chord = PasteChord::CtrlV;

    friend bool operator==(const Rule&, const Rule&) = default;
};

// "ctrl+v", "ctrl+shift+v", "shift+insert": the stored form; reading ignores case and spaces.
QString name(PasteChord chord);
std::optional<PasteChord> fromName(const QString& name);

// "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert": the form the user reads.
QString displayName(PasteChord chord);
// The chord's keys as the log names them: "Strg+V", "Strg+Umschalt+V", "Umschalt+Einfg".
QString logKeys(PasteChord chord);

// The terminals known to need another chord than Ctrl+V.
const QList<Rule>& builtInRules();

// The chord for a window: the first of the user's rules that matches, else the first built-in
// one, else Ctrl+V (also when both names are empty: the window is not known).
PasteChord chordFor(const QString& windowClass, const QString& instanceName, const QList<Rule>& userRules);

// The user's rules in their stored form, "class=chord" per entry. Entries that do not read (no
// class, an unknown chord) are left out of the result and named in `rejected` when given.
QList<Rule> parseRules(const QStringList& stored, QStringList* rejected = nullptr);
QStringList storeRules(const QList<Rule>& rules);

} // namespace PasteChords
