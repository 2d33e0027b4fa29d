/*
 * Checks the logging front end: whole lines reach a capture from several threads, standard output
 * gets only the bare text of quillo categories, and filter rules choose per category and level. A
 * dictated text is written in full only under debug output, and otherwise as its length in
 * user-perceived characters. One table pins every LogLine constant and builder to its exact text.
 */
#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "platform/PasteChord.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Its name lies outside the quillo prefix, so it stands for another component's category in the
// standard output test.
Q_LOGGING_CATEGORY(foreignCategory, "other.component")

// Everything written to standard output while `write` runs.
template <typename Write> QByteArray standardOutputOf(Write write)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    write();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The file is reopened by name so the read starts at the beginning, whatever the first
    // handle's position is after the redirect.
    QFile written(file.fileName());
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return written.readAll();
}

// The rules hold for one table row only; the destructor clears them, so later rows and tests start
// from the defaults.
struct ScopedRules
{
    explicit ScopedRules(const QString& rules) { QLoggingCategory::setFilterRules(rules); }
    ~ScopedRules() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

TEST(Log, ObserverSeesEveryLineWholeFromManyThreads)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Log::info(LogCategory::audio(), QStringLiteral("🎙️ Zeile %1/%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = capture.lines();
    // Four threads of 50 lines each make 200; a lost line or two lines merged into one would
    // change the count.
    ASSERT_EQ(lines.size(), 200);
    EXPECT_TRUE(capture.contains(QStringLiteral("🎙️ Zeile 3/49")));
}

// Log readers (people, scripts, our desktop tests) see the bare text: no category, no level, one
// line each, whatever the level; other programs' categories keep their own handler.
TEST(Log, StandardOutputCarriesPlainLinesOfQuilloCategoriesOnly)
{
    // The captured text is compared whole, so any category name, level prefix or line from the
    // foreign category would make it differ.
    const QByteArray out = standardOutputOf([] {
        Log::info(LogCategory::hotkey(), LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff")));
        Log::warning(LogCategory::audio(), LogLine::noAudioFile);
        Log::error(LogCategory::history(), LogLine::historySaveFailed);
        Log::info(LogCategory::dictation(), LogLine::transcription);
        qCWarning(foreignCategory, "not ours");
    });
    EXPECT_EQ(QString::fromUtf8(out), LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff")) + u'\n' +
                                          LogLine::noAudioFile + u'\n' + LogLine::historySaveFailed + u'\n' +
                                          LogLine::transcription + u'\n');
}

// The rules a user sets (QT_LOGGING_RULES) decide per category and level; dictated text needs the
// category's debug output, and without it only its length is written.
TEST(Log, LoggingRulesChooseCategoriesAndLevels)
{
    const QString text = QStringLiteral("Hallo Welt");
    struct Case
    {
        const char* name;
        QString rules;
        QStringList expected;
    };
    // With debug output off, the dictated line shows the length instead of the text; "Hallo Welt"
    // has 10 characters, hence length(10).
    const QString full = LogLine::transcription + text;
    const QString length = LogLine::transcription + LogLine::length(10);
    const QString info = LogLine::recordingStarts;
    const QString warning = LogLine::noAudioFile;
    const QString error = LogLine::encodingError;
    // Each row lists what survives of five calls made in a fixed order. For example, with
    // quillo.dictation=false the dictation info line and the dictation dictated line vanish, while
    // audio's warning and error stay and paste still writes its length.
    const std::vector<Case> cases = {
        {"defaults", QString(), {info, warning, error, length, length}},
        {"debug of all", QStringLiteral("quillo.*.debug=true"), {info, warning, error, full, full}},
        {"debug of one category",
         QStringLiteral("quillo.paste.debug=true"),
         {info, warning, error, length, full}},
        {"info off", QStringLiteral("quillo.*.info=false"), {warning, error}},
        {"one category off", QStringLiteral("quillo.dictation=false"), {warning, error, length}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedRules rules(c.rules);
        LogCapture capture;
        Log::info(LogCategory::dictation(), info);
        Log::warning(LogCategory::audio(), warning);
        Log::error(LogCategory::audio(), error);
        // Both dictated calls go to different categories, so a debug rule for quillo.paste turns
        // only the second one into the full text.
        Log::dictated(LogCategory::dictation(), LogLine::transcription, text, text);
        Log::dictated(LogCategory::paste(), LogLine::transcription, text, text);
        EXPECT_EQ(capture.lines(), c.expected);
    }
}

// The length counts what a reader sees as one character, as the preview lines do.
TEST(Log, DictatedLengthCountsUserPerceivedCharacters)
{
    const struct
    {
        QString text;
        int length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("Grüße"), 5},
        {QStringLiteral("Gru\u0308ße"), 5}, // u and a combining diaeresis
        {QStringLiteral("ok 👍🏽"), 4}, // emoji with a skin tone
        {QStringLiteral("Zeile\nzwei"), 10},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        // The fourth argument is three characters longer, yet the expected length is that of the
        // third: "Grüße" gives 5, not 8.
        Log::dictated(LogCategory::paste(), LogLine::copiedToClipboard, c.text,
                      c.text + QStringLiteral("..."));
        EXPECT_EQ(capture.lines(), QStringList{LogLine::copiedToClipboard + LogLine::length(c.length)})
            << c.text.toStdString();
    }
}

// The promised lines, word for word: the code and the other tests use these constants, so this is
// the one place their texts are spelled out.
TEST(LogLines, WordForWord)
{
    // The builders format their numbers as shown here: recordingSize(2.346, 75000) rounds the
    // seconds to 2.35, and 75000 bytes divided by 1024 gives 73 KB. A reason that is an empty
    // string drops the part after the dash from hotkeyNotGrabbed.
    const std::vector<std::pair<QString, const char*>> table = {
        {LogLine::startedHolding(QStringLiteral("⌥ Space")),
         "Quillo gestartet - ⌥ Space zum Diktieren halten"},
        {LogLine::startedThrough(QStringLiteral("Tastenkürzel des Desktops (quillo --toggle)"), true),
         "Quillo gestartet - Tastenkürzel des Desktops (quillo --toggle) zum Diktieren drücken, zum Beenden "
         "noch einmal"},
        {LogLine::startedThrough(QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)"), false),
         "Quillo gestartet - Compositor-Tastenkürzel (quillo --press/--release) zum Diktieren halten"},
        {LogLine::hotkeyGrabbed(QStringLiteral("X11-Tastengriff")),
         "✅ X11-Tastengriff aktiv - Hotkeys werden abgefangen"},
        {LogLine::hotkeyNotGrabbed(QStringLiteral("X11-Tastengriff"),
                                   QStringLiteral("Tastenkombination belegt")),
         "⚠️ X11-Tastengriff konnte nicht erstellt werden - Tastenkombination belegt"},
        {LogLine::hotkeyNotGrabbed(QStringLiteral("Tastengriff"), QString()),
         "⚠️ Tastengriff konnte nicht erstellt werden"},
        {LogLine::hotkeyMonitorOnly,
         "⚠️ Fallback-Monitor aktiv - der Hotkey erreicht auch das fokussierte Fenster"},
        {LogLine::recordingStarts, "🎙️ Aufnahme startet..."},
        {LogLine::recordingStops, "🎙️ Aufnahme stoppt..."},
        {LogLine::transcription, "✅ Transkription: "},
        {LogLine::noSpeech, "ℹ️ Keine Sprache erkannt - nichts eingefügt"},
        {LogLine::emptyTranscription, "ℹ️ Leere Transkription - nicht zur Historie hinzugefügt"},
        {LogLine::recordingRuns, "🎙️ Aufnahme läuft: "},
        {LogLine::noAudioFile, "⚠️ Keine Audio-Datei gefunden"},
        {LogLine::recordingStopped, "🎙️ Aufnahme gestoppt: "},
        {LogLine::recordingSize(2.346, 75000), "   Dauer: 2.35s, Größe: 73 KB"},
        {LogLine::veryShortRecording,
         "⚠️ Sehr kurze Aufnahme (<0.5s) - möglicherweise zu kurz für Erkennung"},
        {LogLine::recordingNotFinished, "⚠️ Aufnahme nicht erfolgreich beendet"},
        {LogLine::encodingError, "❌ Encoding-Fehler: "},
        {LogLine::copiedToClipboard, "📋 In Zwischenablage kopiert: "},
        {LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::CtrlV)),
         "⌨️ Paste-Event gesendet (Strg+V)"},
        {LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::CtrlShiftV)),
         "⌨️ Paste-Event gesendet (Strg+Umschalt+V)"},
        {LogLine::pasteSentWith(PasteChords::logKeys(PasteChord::ShiftInsert)),
         "⌨️ Paste-Event gesendet (Umschalt+Einfg)"},
        {LogLine::pasteNotSent, "⚠️ Paste-Event nicht gesendet - Text bleibt in der Zwischenablage"},
        {LogLine::engineAlreadyLoading, "⏳ SpeechEngine wird bereits initialisiert..."},
        {LogLine::engineInitialising, "🔄 Initialisiere SpeechEngine mit Modell: "},
        {LogLine::modelOnDisk, "📦 Modell bereits heruntergeladen, lade in Speicher..."},
        {LogLine::modelDownloading, "⬇️ Modell wird heruntergeladen..."},
        {LogLine::modelFolder, "📁 Modell-Speicherort: "},
        {LogLine::hardwareMode + LogLine::hardwareModeThreads(true, 8, 8),
         "⚙️ Hardware-Modus: Performance (8 Threads auf 8 Prozessoren)"},
        {LogLine::hardwareMode + LogLine::hardwareModeThreads(false, 2, 2),
         "⚙️ Hardware-Modus: Effizient (2 Threads auf 2 Prozessoren)"},
        {LogLine::cancelledAfterDownload, "⏹️ Laden nach Download abgebrochen"},
        {LogLine::cancelledAfterLoad, "⏹️ Laden nach Modell-Load abgebrochen"},
        {LogLine::engineReady, "✅ SpeechEngine bereit mit Modell: "},
        {LogLine::cancelledDuringError, "⏹️ Laden abgebrochen (während Fehler)"},
        {LogLine::engineFailed, "❌ SpeechEngine Initialisierung fehlgeschlagen: "},
        {LogLine::modelAlreadyLoaded(QStringLiteral("openai_whisper-tiny")),
         "✅ Modell openai_whisper-tiny bereits geladen"},
        {LogLine::switchingModel, "🔄 Wechsle/Lade Modell: "},
        {LogLine::cancelRequested, "⏹️ Abbruch angefordert..."},
        {LogLine::updatingModel, "🔄 Aktualisiere Modell: "},
        {LogLine::transcriptionStarts, "🔄 Starte Transkription: "},
        {LogLine::audioFileMissing, "❌ Audio-Datei nicht gefunden: "},
        {LogLine::audioFileFound, "📁 Audio-Datei gefunden: "},
        {LogLine::language(QStringLiteral("Deutsch"), false, QStringLiteral("0.0")),
         "🎯 Sprache: Deutsch, Übersetzen: false, Temp: 0.0"},
        {LogLine::language(QStringLiteral("English"), true, QStringLiteral("0.2")),
         "🎯 Sprache: English, Übersetzen: true, Temp: 0.2"},
        {LogLine::transcriptionFailed, "❌ Transkription fehlgeschlagen: "},
        {LogLine::rawText + LogLine::rawTextQuoted(QStringLiteral("hallo")), "📝 Roher Text: 'hallo'"},
        {LogLine::transcriptionDone, "✅ Transkription fertig: "},
        {LogLine::transcriptionTooShort, "⚠️ Zu kurze Transkription - ignoriert"},
        {LogLine::modelDeleted, "🗑️ Modell gelöscht: "},
        {LogLine::modelDownloadFailed, "❌ Modell-Download fehlgeschlagen: "},
        {LogLine::historyEntryAdded(1, 25), "📝 Historie: Eintrag hinzugefügt (1/25)"},
        {LogLine::historySaveFailed, "❌ Historie: Speichern fehlgeschlagen"},
        {LogLine::historyLoaded(3), "📂 Historie: 3 Einträge geladen"},
        {LogLine::historyCleared, "🗑️ Historie: Alle Einträge gelöscht"},
        {LogLine::textCopied, "📋 Text kopiert: "},
        {LogLine::loginItemError, "❌ Login-Item Fehler: "},
        {LogLine::transcription + LogLine::length(45), "✅ Transkription: (45 Zeichen)"},
    };
    // The expected texts are decoded from UTF-8, so the emoji and umlauts in the literals are
    // compared as characters.
    for (const auto& [actual, expected] : table)
        EXPECT_EQ(actual, QString::fromUtf8(expected));
}
