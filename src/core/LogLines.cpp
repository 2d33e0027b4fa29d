/*
 * Builds the log lines whose values sit inside the wording. Each function joins the fixed German
 * phrases with the values it is given and returns the text without logging it.
 */
#include "core/LogLines.h"

QString LogLine::startedHolding(const QString& hotkeyDisplay)
{
    // Shares the `started` prefix, so the hotkey's display text follows "Quillo gestartet - ".
    return started + hotkeyDisplay + QStringLiteral(" zum Diktieren halten");
}

QString LogLine::startedThrough(const QString& route, bool toggles)
{
    return started + route +
           (toggles ? QStringLiteral(" zum Diktieren drücken, zum Beenden noch einmal")
                    : QStringLiteral(" zum Diktieren halten"));
}

QString LogLine::hotkeyGrabbed(const QString& mechanism)
{
    return QStringLiteral("✅ ") + mechanism + QStringLiteral(" aktiv - Hotkeys werden abgefangen");
}

QString LogLine::hotkeyNotGrabbed(const QString& mechanism, const QString& reason)
{
    // An empty reason ends the line after the fixed phrase, with no trailing " - ".
    return QStringLiteral("⚠️ ") + mechanism + QStringLiteral(" konnte nicht erstellt werden") +
           (reason.isEmpty() ? QString() : QStringLiteral(" - ") + reason);
}

QString LogLine::pasteSentWith(const QString& keys)
{
    return pasteSent + QStringLiteral(" (") + keys + QLatin1Char(')');
}

QString LogLine::hardwareModeThreads(bool performance, int threads, int cores)
{
    // The chained arg calls fill the lowest marker first, so `threads` lands in %1 and `cores` in
    // %2.
    return (performance ? QStringLiteral("Performance") : QStringLiteral("Effizient")) +
           QStringLiteral(" (%1 Threads auf %2 Prozessoren)").arg(threads).arg(cores);
}

QString LogLine::recordingSize(double seconds, qint64 bytes)
{
    // Seconds are printed with two decimals, and bytes become whole KB by integer division: 1.5 s
    // and 3000 bytes give "   Dauer: 1.50s, Größe: 2 KB".
    return QStringLiteral("   Dauer: ") + QString::asprintf("%.2f", seconds) + QStringLiteral("s, Größe: ") +
           QString::number(bytes / 1024) + QStringLiteral(" KB");
}

QString LogLine::modelAlreadyLoaded(const QString& name)
{
    return QStringLiteral("✅ Modell ") + name + QStringLiteral(" bereits geladen");
}

QString LogLine::language(const QString& languageName, bool translate, const QString& temperature)
{
    // `translate` is printed as the literal true or false, and the temperature arrives already
    // formatted as text.
    return QStringLiteral("🎯 Sprache: ") + languageName + QStringLiteral(", Übersetzen: ") +
           (translate ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", Temp: ") +
           temperature;
}

QString LogLine::rawTextQuoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString LogLine::historyEntryAdded(int count, int limit)
{
    return QStringLiteral("📝 Historie: Eintrag hinzugefügt (%1/%2)").arg(count).arg(limit);
}

QString LogLine::historyLoaded(int count)
{
    return QStringLiteral("📂 Historie: %1 Einträge geladen").arg(count);
}

QString LogLine::length(int characters)
{
    // `characters` is the grapheme count that Log::dictated passes when debug output is off.
    return QStringLiteral("(%1 Zeichen)").arg(characters);
}
