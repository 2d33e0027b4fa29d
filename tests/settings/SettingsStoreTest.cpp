/*
 * Exercises the persistence of settings. It covers loading the previous release's file and writing
 * it back unchanged apart from added keys, clamping out-of-range numbers, and keeping unreadable
 * values aside under key.unreadable. Damaged or oversized files, or paths that are not regular
 * files, are copied or moved aside, and the file is written readable by its owner only. Values
 * held in memory survive changes others make to the file, and an unreadable value is warned about
 * once per start. Each test starts from the FreshSettingsTest fixture and uses its helpers to
 * write a file and restart, reload the file and read it back as text or by key.
 */
#include "settings/SettingsStore.h"

#include "history/TranscriptionHistory.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace SettingsFixture;

namespace {
// A settings file exactly as the previous release wrote it, every key in use.
const QByteArray earlierVersionFile = R"conf([General]
HistoryWindow=@ByteArray(\x1\xd9\xd0\xcb\0\x3\0\0)
advanced.customPromptTemplate="Fachbegriffe, bitte = genau; [x] Grüße"
advanced.dictionaryAsContext=false
advanced.dictionaryWords="@ByteArray([\"Kubernetes\",\"Gr\xc3\xbc\xc3\x9f\x65\"])"
advanced.filterArtifacts=false
advanced.hardwareMode=performance
advanced.hotkeyConfig="@ByteArray({\"keyCode\":40,\"modifiers\":393216})"
advanced.parallelWorkers=2
advanced.pauseSensitivity=0.4
advanced.preset=custom
advanced.retryAttempts=8
advanced.temperature=0.2
inputLanguage=de
lastUsedModel=openai_whisper-base
modelDownloadDates=@Variant(\0\0\0\b\0\0\0\x1\0\0\0&\0o\0p\0\x65\0n\0\x61\0i\0_\0w\0h\0i\0s\0p\0\x65\0r\0-\0\x62\0\x61\0s\0\x65\0\0\0\x10\0%\x8e\xa3\x2%Q\0\x2)
onboardingCompleted=true
remoteDesktopRestoreToken=c0ffee-token
showRecordingOverlay=false
transcriptionHistory="@ByteArray([{\"id\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"language\":\"de\",\"text\":\"Gr\xc3\xbc\xc3\x9f\x65 aus K\xc3\xb6ln\",\"timestamp\":788918400}])"
translateToEnglish=true
)conf";

// Log lines begin with text that depends on the message, so tests match only the tail, which ends
// in a path.
bool hasLineEndingWith(const LogCapture& log, const QString& end)
{
    for (const QString& line : log.lines())
        if (line.endsWith(end))
            return true;
    return false;
}

int fileMode(const QString& path)
{
    struct stat status = {};
    // Keeps only the permission bits; −1 means stat failed, for example because the path does not
    // exist.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

class SettingsStoreTest : public FreshSettingsTest
{
};
} // namespace

TEST(SettingsKeysTable, NamesAreUniqueAndNeedNoEscapingInTheFile)
{
    const QStringList names = SettingsKeys::names();
    // A duplicate name would shrink the set below the list's size.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Kept-aside text is looked up by the name as it stands in the file.
    const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9.]*$"));
    for (const QString& name : names)
        EXPECT_TRUE(plain.match(name).hasMatch()) << name.toStdString();
}

TEST_F(SettingsStoreTest, FileOfTheEarlierVersionLoadsEveryValueUnchanged)
{
    writeFileAndRestart(earlierVersionFile);
    LogCapture log;

    EXPECT_TRUE(SettingsStore::value(SettingsKeys::onboardingCompleted));
    EXPECT_FALSE(SettingsStore::value(SettingsKeys::showRecordingOverlay));
    // The stored bytes come back exactly, including the embedded zero bytes; the length 8 keeps
    // the literal from being cut at the first zero.
    EXPECT_EQ(SettingsStore::read(SettingsKeys::historyWindowGeometry),
              QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00", 8));
    EXPECT_EQ(SettingsStore::read(SettingsKeys::lastUsedModel), QStringLiteral("openai_whisper-base"));
    EXPECT_TRUE(SettingsStore::value(SettingsKeys::translateToEnglish));
    EXPECT_EQ(SettingsStore::read(SettingsKeys::inputLanguage), QStringLiteral("de"));
    const std::optional<QVariantMap> dates = SettingsStore::read(SettingsKeys::modelDownloadDates);
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->value(QStringLiteral("openai_whisper-base")).toDateTime(),
              QDateTime(QDate(2026, 11, 2), QTime(10, 0), QTimeZone::utc()));
    EXPECT_EQ(SettingsStore::read(SettingsKeys::remoteDesktopRestoreToken), QStringLiteral("c0ffee-token"));

    Settings advanced;
    EXPECT_EQ(advanced.preset(), SettingsPreset::Custom);
    EXPECT_EQ(advanced.hardwareMode(), HardwareMode::Performance);
    EXPECT_EQ(advanced.pauseSensitivity(), 0.4f);
    EXPECT_FALSE(advanced.filterArtifacts());
    EXPECT_EQ(advanced.temperature(), 0.2f);
    EXPECT_EQ(advanced.retryAttempts(), 8);
    EXPECT_EQ(advanced.parallelWorkers(), 2);
    // No longer used, and left as it was.
    EXPECT_EQ(store().value(SettingsKeys::customPromptTemplate.key()).toString(),
              QStringLiteral("Fachbegriffe, bitte = genau; [x] Grüße"));
    EXPECT_EQ(advanced.dictionaryWords(),
              (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Grüße")}));
    EXPECT_EQ(advanced.hotkeyConfig(), (HotkeyConfig{40, 393216}));
    EXPECT_FALSE(advanced.dictionaryAsContext());

    TranscriptionHistory history(&advanced);
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first().text, QStringLiteral("Grüße aus Köln"));

    // Read without complaint, and written back in the same forms; the keys this version added
    // join them at their defaults, and the history has moved to a file of its own.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines().first(), QStringLiteral("📂 Historie: 1 Einträge geladen"));
    SettingsFile::reloadForTests();
    QStringList expected =
        QString::fromUtf8(earlierVersionFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    // The history left the settings file for a file of its own, so its line must be gone.
    expected.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("transcriptionHistory=")); });
    // The three keys that are new in this version appear at their defaults.
    expected << QStringLiteral("advanced.pasteChordRules=@ByteArray([])")
             << QStringLiteral("advanced.restoreClipboard=false")
             << QStringLiteral("advanced.spaceBetweenDictations=true");
    // The comparison expects the written file to list keys in sorted order, after the header.
    std::sort(expected.begin(), expected.end());
    expected.prepend(QStringLiteral("[General]"));
    EXPECT_EQ(fileText().toStdString(), (expected.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString());
}

TEST_F(SettingsStoreTest, StoredNumbersReadWithinTheRangeOfTheSettingsWindow)
{
    const struct
    {
        QString key;
        QByteArray stored;
        std::function<bool(const Settings&)> expected;
    } cases[] = {
        {SettingsKeys::retryAttempts.key(), "2000000000", [](auto& s) { return s.retryAttempts() == 10; }},
        {SettingsKeys::retryAttempts.key(), "0", [](auto& s) { return s.retryAttempts() == 1; }},
        {SettingsKeys::parallelWorkers.key(), "64", [](auto& s) { return s.parallelWorkers() == 8; }},
        {SettingsKeys::parallelWorkers.key(), "-1", [](auto& s) { return s.parallelWorkers() == 0; }},
        {SettingsKeys::pauseSensitivity.key(), "5", [](auto& s) { return s.pauseSensitivity() == 0.9f; }},
        {SettingsKeys::pauseSensitivity.key(), "0", [](auto& s) { return s.pauseSensitivity() == 0.2f; }},
        {SettingsKeys::temperature.key(), "-0.5", [](auto& s) { return s.temperature() == 0.0f; }},
        {SettingsKeys::temperature.key(), "7", [](auto& s) { return s.temperature() == 1.0f; }},
    };
    for (const auto& c : cases) {
        writeFileAndRestart("[General]\n" + c.key.toUtf8() + '=' + c.stored + '\n');
        LogCapture log;
        Settings settings;
        EXPECT_TRUE(c.expected(settings)) << c.key.toStdString() << '=' << c.stored.toStdString();
        // The warning names the key and the stored text exactly as written in the file.
        EXPECT_TRUE(log.containsPrefix(QStringLiteral("⚠️ Einstellung %1 = %2 außerhalb von")
                                           .arg(c.key, QString::fromUtf8(c.stored))))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// The values Qt cannot read, or reads only in part, survive the saves that replace them.
TEST_F(SettingsStoreTest, UnreadableValuesAreKeptAsideAndSurviveTheNextSave)
{
    // Bytes read by Qt as a variant of a type it cannot construct.
    const QByteArray unknownType = R"(@Variant(\0\0\0\x7f\0\0\0\fQuilloFuture\0\0\0\0\x1))";
    const QByteArray invalidUtf8 = "Fachbegriffe \xff\xfe Ende";
    const QByteArray overlongModel = QByteArray(300, 'm');
    const struct
    {
        const char* name;
        QString key;
        QByteArray line;
        QVariant keptAside;
        std::function<void()> startAndSave;
    } cases[] = {
        {"history of a type Qt does not know", SettingsKeys::transcriptionHistory.key(), unknownType,
         unknownType,
         [] {
             Settings settings;
             TranscriptionHistory history(&settings);
             EXPECT_TRUE(history.entries().isEmpty());
             history.addEntry(QStringLiteral("neu"), QStringLiteral("de"));
         }},
        {"restore token with invalid UTF-8", SettingsKeys::remoteDesktopRestoreToken.key(), invalidUtf8,
         invalidUtf8,
         [] {
             Settings settings;
             EXPECT_EQ(settings.remoteDesktopRestoreToken.value(), QString());
             settings.remoteDesktopRestoreToken.set(QStringLiteral("token"));
         }},
        {"model name stored as a list", SettingsKeys::lastUsedModel.key(), "Namen, Orte",
         QStringList{QStringLiteral("Namen"), QStringLiteral("Orte")},
         [] {
             Settings settings;
             EXPECT_EQ(settings.lastUsedModel.value(), QString());
             settings.lastUsedModel.set(QStringLiteral("openai_whisper-base"));
         }},
        {"model name longer than a file name", SettingsKeys::lastUsedModel.key(), overlongModel,
         QString::fromLatin1(overlongModel),
         [] {
             // 300 characters are too long for a model name, so reading yields nothing.
             EXPECT_FALSE(SettingsStore::read(SettingsKeys::lastUsedModel));
             SettingsStore::write(SettingsKeys::lastUsedModel, QStringLiteral("openai_whisper-tiny"));
             EXPECT_TRUE(SettingsStore::save());
         }},
        {"onboarding flag that is no Boolean", SettingsKeys::onboardingCompleted.key(), "vielleicht",
         QStringLiteral("vielleicht"),
         [] {
             EXPECT_FALSE(SettingsStore::value(SettingsKeys::onboardingCompleted));
             SettingsStore::write(SettingsKeys::onboardingCompleted, false);
             EXPECT_TRUE(SettingsStore::save());
         }},
    };
    for (const auto& c : cases) {
        writeFileAndRestart("[General]\n" + c.key.toUtf8() + '=' + c.line + '\n');
        LogCapture log;
        c.startAndSave();
        // The unreadable value is kept under the key's name plus ".unreadable".
        const QString aside = c.key + QStringLiteral(".unreadable");
        EXPECT_TRUE(hasLineEndingWith(log, QStringLiteral("gesichert unter ") + aside))
            << c.name << ": " << log.lines().join(QLatin1Char('\n')).toStdString();

        SettingsFile::reloadForTests();
        // Read back as a QVariant, so a list stays a list and the raw bytes stay bytes.
        EXPECT_EQ(store().value(aside), c.keptAside) << c.name;
        // The key's own line must hold the new value, not the original.
        EXPECT_NE(valueText(fileText(), c.key), c.line) << c.name << ": the key itself was saved anew";
    }
}

TEST_F(SettingsStoreTest, FileReadWithErrorsIsCopiedAsideAndSavesReportTheirOwnOutcome)
{
    // The line without an equals sign makes the file only partly readable; the line before it must
    // still load.
    const QByteArray damaged = "[General]\nadvanced.retryAttempts=8\nthis line has no equals sign\n";
    writeFileAndRestart(damaged);
    LogCapture log;
    {
        Settings settings;
        EXPECT_EQ(settings.retryAttempts(), 8);
        // The setter triggers a save, which must succeed despite the damaged original.
        settings.setTemperature(0.2f);
    }
    EXPECT_FALSE(log.contains(QStringLiteral("❌ Einstellungen: Speichern fehlgeschlagen")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    const QString copy = SettingsFile::filePath() + QStringLiteral(".unreadable");
    EXPECT_TRUE(hasLineEndingWith(log, QStringLiteral("nicht vollständig lesbar - Kopie unter ") + copy));
    // The copy is the damaged file byte for byte.
    EXPECT_EQ(fileText(copy), damaged);

    SettingsFile::reloadForTests();
    // The saved file holds both the new value and the one read from the damaged file.
    EXPECT_EQ(valueText(fileText(), SettingsKeys::temperature.key()), QByteArray("0.2"));
    EXPECT_EQ(valueText(fileText(), SettingsKeys::retryAttempts.key()), QByteArray("8"));

    // The same damaged file at a later start (nothing saved in between) is not copied twice.
    SettingsFile::reloadForTests();
    {
        QFile file(SettingsFile::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    SettingsFile::reloadForTests();
    LogCapture again;
    EXPECT_EQ(Settings().retryAttempts(), 8);
    EXPECT_TRUE(hasLineEndingWith(again, QStringLiteral("schon gesichert unter ") + copy))
        << again.lines().join(QLatin1Char('\n')).toStdString();
    // A second copy would get the suffix ".2"; the log says the file was already kept aside, and
    // no second copy exists.
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".2")));
}

TEST_F(SettingsStoreTest, WhatCannotBeASettingsFileIsMovedAsideUnreadAndReplaced)
{
    const QString path = SettingsFile::filePath();
    const struct
    {
        const char* name;
        std::function<void()> make;
        const char* problem;
    } cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "ist keine reguläre Datei"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, "ist keine reguläre Datei"},
        {"file over the size limit",
         [&] {
             // maxFileSize bytes of value alone push the file past the limit, together with the
             // lines around them.
             writeFileAndRestart("[General]\nonboardingCompleted=true\nlastUsedModel=" +
                                 QByteArray(SettingsFile::maxFileSize, 'a') + '\n');
         },
         "ist zu groß"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left behind, so each case starts with no file at the path.
        clearSettings();
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.make();
        LogCapture log;
        // Nothing is read from such a file, so the flag has its default, false.
        EXPECT_FALSE(SettingsStore::value(SettingsKeys::onboardingCompleted)) << c.name;
        const QString aside = path + QStringLiteral(".unreadable");
        EXPECT_TRUE(log.containsPrefix(QStringLiteral("⚠️ Einstellungsdatei ") + path + QLatin1Char(' ') +
                                       QString::fromUtf8(c.problem)))
            << c.name << ": " << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(hasLineEndingWith(log, QStringLiteral("beiseitegelegt als ") + aside)) << c.name;
        EXPECT_TRUE(QFileInfo::exists(aside)) << c.name;
        // It may hold the history: readable by its owner only, whatever it was before.
        EXPECT_EQ(fileMode(aside) & 077, 0) << c.name;

        SettingsStore::write(SettingsKeys::onboardingCompleted, true);
        EXPECT_TRUE(SettingsStore::save()) << c.name;
        EXPECT_TRUE(QFileInfo(path).isFile()) << c.name;
        // Named aside, never removed: a folder stays a folder.
        EXPECT_EQ(QFileInfo(aside).isDir(), QByteArray(c.name) == "folder") << c.name;
        // Removes the aside copy, so the next case again has no earlier copy to meet.
        QDir(aside).removeRecursively();
    }
}

TEST_F(SettingsStoreTest, SettingsFileIsReadableByItsOwnerOnly)
{
    const QString path = SettingsFile::filePath();
    const struct
    {
        const char* name;
        int existingMode; // 0: no file yet
        int expectedMode;
    } cases[] = {
        {"created", 0, 0600},
        {"readable by everyone", 0644, 0600},
        {"writable by the group", 0664, 0600},
    };
    for (const auto& c : cases) {
        clearSettings();
        if (c.existingMode != 0) {
            writeFileAndRestart("[General]\nonboardingCompleted=true\n");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.existingMode), 0);
        }
        SettingsStore::write(SettingsKeys::translateToEnglish, true);
        SettingsStore::save();
        // A new file, and files that were readable by others or writable by the group, all end up
        // as 0600.
        EXPECT_EQ(fileMode(path), c.expectedMode) << c.name;
    }
}

// Someone else empties, garbles, edits, removes or replaces the file while Quillo runs; the next
// save (here the one of a finished dictation) loses none of the values Quillo holds. What Qt can
// read is taken in; anything else is kept aside, readable by its owner only.
TEST_F(SettingsStoreTest, ChangesOfTheFileBySomeoneElseLoseNoValue)
{
    const QString path = SettingsFile::filePath();
    // The explicit length keeps the embedded zero byte, which would otherwise end the literal.
    const QByteArray garbage("\x7f"
                             "ELF\x02\x01\x01 no settings here\n\xff\xfe\x00\x01 at all\n",
                             38);
    QByteArray edited = earlierVersionFile;
    edited.replace("lastUsedModel=openai_whisper-base", "lastUsedModel=openai_whisper-small");
    // Someone else removes a line whose value Quillo still holds; the save must bring it back.
    edited.replace("translateToEnglish=true\n", "");
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool keptAside;
        // The edit's value wins only in the edited case; in every other case the value Quillo held
        // is written.
        QString lastUsedModel; // after the save
    } cases[] = {
        {"emptied", [&] { ASSERT_TRUE(QFile::resize(path, 0)); }, false,
         QStringLiteral("openai_whisper-base")},
        {"garbage",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(garbage);
         },
         true, QStringLiteral("openai_whisper-base")},
        {"edited, one line gone",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(edited);
         },
         false, QStringLiteral("openai_whisper-small")},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(path)); }, false, QStringLiteral("openai_whisper-base")},
        {"a named pipe",
         [&] {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
         },
         true, QStringLiteral("openai_whisper-base")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAndRestart(earlierVersionFile);
        QVariantMap before;
        // Takes a snapshot of every value loaded before the change, to compare after the save.
        for (const QString& key : store().allKeys())
            before.insert(key, store().value(key));
        ASSERT_TRUE(SettingsStore::value(SettingsKeys::onboardingCompleted));

        c.change();
        LogCapture log;
        {
            // Adding a dictation within this block is the save that has to cope with the changed
            // file.
            Settings settings;
            TranscriptionHistory history(&settings);
            history.addEntry(QStringLiteral("diktiert"), QStringLiteral("de"));
        }
        EXPECT_TRUE(log.containsPrefix(QStringLiteral("⚠️ Einstellungsdatei ") + path))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        const QString aside = path + QStringLiteral(".unreadable");
        EXPECT_EQ(QFileInfo::exists(aside), c.keptAside);
        if (c.keptAside) {
            // A file kept aside may hold the history, so it is readable by its owner only.
            EXPECT_EQ(fileMode(aside), 0600);
        }
        if (QByteArray(c.name) == "garbage") {
            EXPECT_EQ(fileText(aside), garbage);
        }

        SettingsFile::reloadForTests();
        EXPECT_TRUE(QFileInfo(path).isFile());
        for (auto it = before.begin(); it != before.end(); ++it) {
            // History moves to its own file, and the model name is checked against the case's
            // expectation just below.
            if (it.key() == SettingsKeys::transcriptionHistory.key() ||
                it.key() == SettingsKeys::lastUsedModel.key())
                continue;
            EXPECT_EQ(store().value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(SettingsStore::value(SettingsKeys::lastUsedModel), c.lastUsedModel);
        const QList<TranscriptionEntry> entries = TranscriptionHistory().entries();
        // The entry loaded from the earlier file plus the new one, newest first.
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries.first().text, QStringLiteral("diktiert"));
        clearSettings();
    }
}

// A dictation writes only the history file, so Quillo may not save its settings for a long time
// after someone else emptied or replaced the file: the change is taken in when it happens.
TEST_F(SettingsStoreTest, AChangeBySomeoneElseIsTakenInWithoutASaveOfQuillos)
{
    const QString path = SettingsFile::filePath();
    for (const char* change : {"emptied", "garbage"}) {
        SCOPED_TRACE(change);
        writeFileAndRestart(earlierVersionFile);
        ASSERT_TRUE(SettingsStore::value(SettingsKeys::onboardingCompleted));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (change == std::string("garbage"))
                file.write("\x7f"
                           "ELF no settings\n");
        }
        // No save is made here: the store must notice the change and rewrite the file within 5 s.
        // qWaitFor runs the event loop while it waits.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return valueText(fileText(), SettingsKeys::onboardingCompleted.key()) == "true"; }, 5000))
            << fileText().toStdString();
        // The held model name is written back too, not just the flag that was polled.
        EXPECT_EQ(valueText(fileText(), SettingsKeys::lastUsedModel.key()),
                  QByteArray("openai_whisper-base"));
        clearSettings();
    }
}

// Several parts of Quillo read the onboarding flag at each start; an unreadable one is warned about
// once per start, not once per reader.
TEST_F(SettingsStoreTest, AnUnreadableValueIsWarnedAboutOncePerStart)
{
    writeFileAndRestart("[General]\nonboardingCompleted=vielleicht\n");
    const QString warning = QStringLiteral("⚠️ Einstellung onboardingCompleted nicht lesbar");
    const auto warnings = [&](const LogCapture& log) {
        const QStringList lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.startsWith(warning); });
    };
    for (int start = 0; start < 2; ++start) {
        LogCapture log;
        // Three reads stand for three readers within one start.
        for (int reader = 0; reader < 3; ++reader)
            EXPECT_FALSE(SettingsStore::value(SettingsKeys::onboardingCompleted));
        EXPECT_EQ(warnings(log), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        // A reload counts as a new start, so the second pass must warn exactly once again.
        SettingsFile::reloadForTests();
    }
}
