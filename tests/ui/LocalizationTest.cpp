// Translations and icons: every text id the views use exists in German and English, the locale
// chooses, and every symbol of the icon table draws.
#include "UiTestSupport.h"

#include "dictation/CycleErrors.h"
#include "dictation/RecordingFolder.h"
#include "settings/HotkeyConfig.h"
#include "transcription/HubServer.h"
#include "transcription/ModelHubClient.h"
#include "ui/HotkeyText.h"
#include "ui/Icons.h"
#include "ui/Localization.h"
#include "ui/ModelListPane.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every literal id passed to qtTrId in the sources of the given folders.
QSet<QString> idsUsedIn(const QStringList& folders)
{
    // Ids are found by scanning the source text with regular expressions rather than by running
    // code, so a literal id in any matching call counts, even in code no test runs.
    QSet<QString> ids;
    // The root of the source tree comes from the environment. With an empty value the paths become
    // /src/..., which is why the test checks that it is set first.
    const QString root = qEnvironmentVariable("QUILLO_SOURCE_DIR");
    // qtTrId("id") and the helpers that look an id up with an English fallback.
    static const QRegularExpression call(
        QStringLiteral(R"((?:qtTrId|\btext|engineText)\(\s*"([A-Za-z]+(?:\.[A-Za-z0-9]+)*)\")"));
    // Ids in tables: a quoted string with one of the four prefixes, optionally after an opening
    // brace. Its tail allows only letters and dots before the closing quote, so an id with a digit
    // under these prefixes is found only by the first pattern.
    static const QRegularExpression table(
        QStringLiteral(R"(\{?\s*"((?:settings|menu|history|onboarding)\.[A-Za-z.]+)\")"));
    for (const QString& folder : folders) {
        // Walks all .cpp and .h files below src/<folder>, subfolders included.
        QDirIterator it(root + QStringLiteral("/src/") + folder,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Files that cannot be opened are skipped without a failure.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            // Both patterns run over each whole file; the set drops ids found more than once.
            for (const auto& re : {call, table}) {
                auto matches = re.globalMatch(source);
                while (matches.hasNext())
                    ids.insert(matches.next().captured(1));
            }
        }
    }
    return ids;
}

TEST(Localization, EveryIdUsedHasAGermanAndAnEnglishText)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QUILLO_SOURCE_DIR"));
    const QSet<QString> ids =
        idsUsedIn({QStringLiteral("ui"), QStringLiteral("transcription"), QStringLiteral("dictation"),
                   QStringLiteral("history"), QStringLiteral("settings"), QStringLiteral("app")});
    // More than 40 ids shows the scan really found the sources. Without this check an empty set
    // would let the loop below pass without testing anything.
    ASSERT_GT(ids.size(), 40);
    for (const QString& language : Localization::availableLanguages()) {
        // Every catalogue compiled in for the language (the settings window has one of its own).
        std::vector<std::unique_ptr<QTranslator>> catalogues;
        // All catalogues in the :/i18n resource whose names end in _<language>.qm, for example
        // *_de.qm. A language may have several, and at least one must exist.
        const QStringList files =
            QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("*_%1.qm").arg(language)});
        ASSERT_FALSE(files.isEmpty()) << language.toStdString();
        for (const QString& file : files) {
            catalogues.push_back(std::make_unique<QTranslator>());
            ASSERT_TRUE(catalogues.back()->load(QStringLiteral(":/i18n/") + file));
        }
        // An id passes when any catalogue of the language has a text for it; the search stops at
        // the first hit.
        for (const QString& id : ids) {
            QString text;
            for (const auto& catalogue : catalogues) {
                // Ids used with qtTrId have no context, so they are looked up with a null context.
                const QByteArray key = id.toUtf8();
                text = catalogue->translate(nullptr, key.constData());
                if (text.isEmpty()) // plural texts answer only with a count
                    text = catalogue->translate(nullptr, key.constData(), nullptr, 2);
                if (!text.isEmpty())
                    break;
            }
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << ": " << id.toStdString();
        }
    }
}

TEST(Localization, TheLocaleChoosesGermanOrEnglish)
{
    // install returns the chosen language code: any German locale, here Austrian, gives "de".
    EXPECT_EQ(Localization::install(QLocale(QLocale::German, QLocale::Austria)), QStringLiteral("de"));
    EXPECT_EQ(qtTrId("menu.ready"), QStringLiteral("Bereit"));
    EXPECT_EQ(qtTrId("welcome.windowTitle"), QStringLiteral("Willkommen"));
    // The count fills the plural form: 1 gives the singular "Minute".
    EXPECT_EQ(qtTrId("history.ageMinutes", 1), QStringLiteral("vor 1 Minute"));

    // A language without a catalogue, here French, falls back to English.
    EXPECT_EQ(Localization::install(QLocale(QLocale::French, QLocale::France)), QStringLiteral("en"));
    EXPECT_EQ(qtTrId("menu.ready"), QStringLiteral("Ready"));
    EXPECT_EQ(qtTrId("welcome.windowTitle"), QStringLiteral("Welcome"));
    EXPECT_EQ(qtTrId("history.ageMinutes", 3), QStringLiteral("3 minutes ago"));

    // Also leaves English installed for the tests that follow.
    EXPECT_EQ(Localization::install(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("en"));
}

TEST(Localization, QtsOwnDialogsSpeakTheChosenLanguage)
{
    // The model import's file dialog is Qt's own where the desktop offers none: its buttons come
    // from Qt's translations, which go in and out with ours.
    const auto buttonTexts = [] {
        // The non-native dialog builds its buttons from Qt's widgets, so their texts come from
        // Qt's own translations.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        QStringList texts;
        // Mnemonic ampersands are removed, so "&Open" compares as "Open".
        for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
            texts.append(button->text().remove(QLatin1Char('&')));
        return texts;
    };
    Localization::install(QLocale(QLocale::German, QLocale::Germany));
    // Each call builds a new dialog, so the failure message shows a freshly made button list.
    EXPECT_TRUE(buttonTexts().contains(QStringLiteral("Abbrechen"))) << buttonTexts().join('|').toStdString();
    EXPECT_TRUE(buttonTexts().contains(QStringLiteral("Öffnen"))) << buttonTexts().join('|').toStdString();
    // Switching back to English must change the texts again, which shows Qt's catalogue is
    // replaced and not only added.
    Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(buttonTexts().contains(QStringLiteral("Cancel"))) << buttonTexts().join('|').toStdString();
}

TEST(Icons, EverySymbolDrawsInTheColourAskedFor)
{
    // Each symbol must have a fallback, and is drawn in red at 48x48 onto a transparent image.
    for (const QString& symbol : Icons::symbols()) {
        ASSERT_TRUE(Icons::hasFallback(symbol)) << symbol.toStdString();
        const QIcon icon = Icons::icon(symbol, QColor(255, 0, 0));
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block, so it ends before the pixels are read.
            QPainter p(&image);
            icon.paint(&p, image.rect());
        }
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when it is nearly opaque and strongly red, which tolerates
                // antialiased edges. More than 20 such pixels means the symbol drew in the asked
                // colour rather than in another colour or not at all.
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++red;
            }
        }
        EXPECT_GT(red, 20) << symbol.toStdString();
        // The icon asked for without a colour must also exist.
        EXPECT_FALSE(Icons::icon(symbol).isNull()) << symbol.toStdString();
    }
}

} // namespace

TEST(Localization, FailuresAreShownInTheUsersLanguageAndLoggedInGerman)
{
    // Each failure is made twice, once per language: its user text follows the language, its
    // detail (the log's words) does not. A cause's own words (the sound server's) are kept.
    QTemporaryDir directory;
    // A plain file where a folder is expected, created empty by opening it for writing.
    const QString notAFolder = directory.filePath(QStringLiteral("file"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const struct
    {
        const char* name;
        std::function<Error()> make;
        const char* english;
        const char* german;
        const char* logged;
    } cases[] = {
        {"no audio", [] { return CycleErrors::noAudio(); }, "No audio was recorded", "Keine Audio-Daten",
         "Keine Audio-Daten"},
        // Linux has no microphone permission: the text names what is missing.
        {"no sound server", [] { return CycleErrors::microphoneDenied(MicrophoneStatus::NoSoundServer); },
         "No sound server is running (PulseAudio or PipeWire), so there is no microphone to record from.",
         "Es läuft kein Audio-Server (PulseAudio oder PipeWire), daher gibt es kein Mikrofon zum Aufnehmen.",
         "Mikrofon-Zugriff verweigert"},
        {"no input device", [] { return CycleErrors::microphoneDenied(MicrophoneStatus::NoInputDevice); },
         "No microphone: the sound server offers no input device. Connect a microphone or choose one in the "
         "sound settings.",
         "Kein Mikrofon: Der Audio-Server bietet kein Eingabegerät an. Schließ ein Mikrofon an oder wähle "
         "eines in den Toneinstellungen.",
         "Mikrofon-Zugriff verweigert"},
        {"sound server lost", [] { return CycleErrors::soundServerLost(); },
         "The connection to the sound server was lost during the recording.",
         "Die Verbindung zum Audio-Server ist während der Aufnahme abgebrochen.",
         "Verbindung zum Audio-Server während der Aufnahme verloren"},
        {"recorder did not start, nested",
         [] {
             // The cause is built as a real one would be: its user text is translated in the
             // current language with the sound server's words filled in, and its detail is always
             // German. Because make runs once per language, the cause is made in each.
             const Error cause(Error::Kind::RecordingSourceFailed,
                               qtTrId("error.sourceDidNotStart").arg("No such entity"),
                               QStringLiteral("Die Aufnahmequelle startet nicht: No such entity"));
             // Each wrapping adds its own prefix, so the user text chains three levels: recording
             // failed, recorder did not start, source did not start.
             return CycleErrors::recordingFailed(CycleErrors::recorderDidNotStart(cause));
         },
         "Recording failed: The recorder could not start: The recording source does not start: No such "
         "entity",
         "Aufnahme fehlgeschlagen: Recorder konnte nicht starten: Die Aufnahmequelle startet nicht: No such "
         "entity",
         "Aufnahme fehlgeschlagen: Recorder konnte nicht starten: Die Aufnahmequelle startet nicht: No such "
         "entity"},
        {"no recorder", [] { return CycleErrors::recordingFailed(CycleErrors::noRecorder()); },
         "Recording failed: No recording device available",
         "Aufnahme fehlgeschlagen: Kein Aufnahmegerät verfügbar",
         "Aufnahme fehlgeschlagen: Kein Aufnahmegerät verfügbar"},
        {"recording folder is a file",
         [&] { return CycleErrors::recordingFailed(RecordingFolder(notAFolder).prepare().error()); },
         "Recording failed: The recording folder %1 cannot be used: it is a link or a file, not a folder",
         "Aufnahme fehlgeschlagen: Der Aufnahmeordner %1 ist nicht nutzbar: ein Verweis oder eine Datei, "
         "kein Ordner",
         "Aufnahme fehlgeschlagen: Der Aufnahmeordner %1 ist nicht nutzbar: ein Verweis oder eine Datei, "
         "kein Ordner"},
        {"transcription failed",
         [] {
             // The cause's detail is the loader's own words, "bad magic". The transcription
             // failure logs that detail, while the user sees only the translated reason.
             return CycleErrors::transcriptionFailed(Error(
                 Error::Kind::ModelNotLoaded, qtTrId("error.modelNotLoaded"), QStringLiteral("bad magic")));
         },
         "Transcription failed: The model could not be loaded",
         "Transkription fehlgeschlagen: Das Modell konnte nicht geladen werden",
         "Transkription fehlgeschlagen: bad magic"},
    };
    // Each error is made first under English and then under German. The user text must follow the
    // language; the detail and the kind must stay the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
        const Error english = c.make();
        Localization::install(QLocale(QLocale::German, QLocale::Germany));
        const Error german = c.make();
        // Fills %1 with the file's path for the folder case, and leaves the other texts as they
        // are.
        const auto expected = [&](const char* text) {
            QString filled = QString::fromUtf8(text);
            return filled.contains(QLatin1String("%1")) ? filled.arg(notAFolder) : filled;
        };
        EXPECT_EQ(english.userText(), expected(c.english));
        EXPECT_EQ(german.userText(), expected(c.german));
        EXPECT_EQ(english.detail(), expected(c.logged));
        EXPECT_EQ(german.detail(), english.detail());
        EXPECT_EQ(german.kind(), english.kind());
    }
    // Restores English for the tests that follow.
    Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Localization, DownloadFailuresHaveTheirKindAndReachTheUserInTheirLanguage)
{
    HubServer server;
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    // The hub serves 4096 bytes of 'q' under the tiny model's file name.
    server.addFile(QStringLiteral("ggml-tiny.bin"), QByteArray(4096, 'q'));
    QTemporaryDir base;
    const struct
    {
        const char* name;
        QString endpoint;
        qint64 freeBytes; // -1: what the disk has
        Error::Kind kind;
        const char* english;
        const char* german;
    } cases[] = {
        {"404", server.endpoint(QStringLiteral("404")), -1, Error::Kind::NotFound,
         "The model file was not found on the server (HTTP 404).",
         "Die Modelldatei wurde auf dem Server nicht gefunden (HTTP 404)."},
        {"500", server.endpoint(QStringLiteral("500")), -1, Error::Kind::HttpError,
         "The server refused the download (HTTP 500).", "Der Server hat den Download abgelehnt (HTTP 500)."},
        {"refused", QStringLiteral("http://127.0.0.1:1"), -1, Error::Kind::Network,
         "Could not reach the model server. Check the internet connection and try again.",
         "Der Modellserver ist nicht erreichbar. Bitte prüfe die Internetverbindung und versuche es erneut."},
        {"checksum", server.endpoint(QStringLiteral("badsum")), -1, Error::Kind::ChecksumMismatch,
         "The downloaded model is damaged (checksum mismatch). Please try again.",
         "Das heruntergeladene Modell ist beschädigt (Prüfsumme stimmt nicht). Bitte versuche es erneut."},
        {"disk full", server.endpoint(), 100, Error::Kind::DiskFull,
         "Not enough free disk space to download the model.",
         "Nicht genug freier Speicherplatz für das Modell."},
    };
    // Each case downloads once per language with a fresh client. The kind must match whatever the
    // language, while the user text must follow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [locale, text] :
             {std::pair(QLocale(QLocale::English, QLocale::UnitedStates), c.english),
              std::pair(QLocale(QLocale::German, QLocale::Germany), c.german)}) {
            Localization::install(locale);
            ModelHubClient client;
            // For the disk-full case the probe answers 100 free bytes for any path, in place of
            // asking the disk.
            if (c.freeBytes >= 0)
                client.setFreeSpaceProbe([&c](const QString&) { return c.freeBytes; });
            ModelHubClient::Request request;
            request.variant = QStringLiteral("openai_whisper-tiny");
            request.downloadBase = base.path();
            request.endpoint = c.endpoint;
            // A Result converts to false on failure; error() then carries the kind, the user text
            // and the detail.
            const Result<> downloaded = client.download(request);
            ASSERT_FALSE(downloaded);
            EXPECT_EQ(downloaded.error().kind(), c.kind) << downloaded.error().detail().toStdString();
            EXPECT_EQ(downloaded.error().userText(), QString::fromUtf8(text));
            // The detail for the log is never empty, even when the user text is translated.
            EXPECT_FALSE(downloaded.error().detail().isEmpty());
        }
    }
    Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Localization, CountsUsePluralForms)
{
    const struct
    {
        QLocale locale;
        int count;
        const char* footer;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1, "1 model downloaded (1.0 kB)"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 2, "2 models downloaded (1.0 kB)"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, "0 models downloaded (1.0 kB)"},
        {QLocale(QLocale::German, QLocale::Germany), 1, "1 Modell heruntergeladen (1.0 kB)"},
        {QLocale(QLocale::German, QLocale::Germany), 3, "3 Modelle heruntergeladen (1.0 kB)"},
    };
    // Only the catalogue changes between cases. The default QLocale is reset to US English each
    // time, so the size reads "1.0 kB" with a dot in German too. Only the count word changes; 0
    // takes the English plural.
    for (const auto& c : cases) {
        Localization::install(c.locale);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // 1000 bytes is shown as 1.0 kB.
        EXPECT_EQ(ModelListPane::footerText(c.count, 1000), QString::fromUtf8(c.footer)) << c.count;
    }
    Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Localization, HotkeysAreShownWithLinuxKeyNames)
{
    const struct
    {
        std::uint64_t modifiers;
        std::int64_t keyCode;
        const char* shown;
    } cases[] = {
        {HotkeyConfig::altModifier, 49, "Alt+Space"},
        {HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier, 40, "Ctrl+Shift+K"},
        {HotkeyConfig::superModifier, 15, "Super+R"},
        {HotkeyConfig::superModifier | HotkeyConfig::altModifier | HotkeyConfig::controlModifier |
             HotkeyConfig::shiftModifier,
         49, "Ctrl+Alt+Shift+Super+Space"},
    };
    for (const auto& c : cases) {
        const HotkeyConfig config{c.keyCode, c.modifiers};
        // The order is always Ctrl, Alt, Shift, Super, whatever the order of the bits in the case.
        EXPECT_EQ(HotkeyText::forDisplay(config), QString::fromUtf8(c.shown));
        // What is stored and logged keeps its symbols.
        EXPECT_FALSE(config.displayString().contains(QLatin1Char('+')));
    }
}
