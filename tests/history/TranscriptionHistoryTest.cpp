/*
 * Checks how TranscriptionHistory keeps its entries in a JSON file of their own: adding, capping,
 * deleting, clearing and reassigning entries, reading stored documents back, setting unreadable
 * documents aside under numbered .unreadable names, and moving a history found in the settings
 * file into that file once. Each test starts from FreshSettingsTest's empty settings. Helpers
 * write raw bytes to HistoryFile::filePath() and call SettingsFile::reloadForTests() to simulate a
 * restart, then read the stored bytes back to check the format. Entries are newest first; change
 * notifications are checked with QSignalSpy and log lines with LogCapture.
 */
#include "history/TranscriptionHistory.h"
#include "core/LogLines.h"
#include "history/HistoryFile.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace SettingsFixture;

namespace {

// The raw bytes currently at the history path, read through the fixture's fileText.
QByteArray storedDocument()
{
    return fileText(HistoryFile::filePath());
}

// Writes the document byte for byte after creating the folder; a failing ASSERT here returns from
// this helper only, though the test is still marked as failed.
void writeHistoryFile(const QByteArray& document)
{
    QDir().mkpath(QFileInfo(HistoryFile::filePath()).absolutePath());
    QFile file(HistoryFile::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(document), document.size());
}

// Permission bits of path, the lower twelve bits of st_mode such as 0600, or -1 if stat fails.
int fileMode(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The stored document parsed as a JSON array; invalid JSON or a non-array document gives an empty
// array.
QJsonArray storedArray()
{
    return QJsonDocument::fromJson(storedDocument()).array();
}

// One valid stored object: index 7 gives id 00000000-0000-4000-8000-000000000007, text Eintrag 7
// and timestamp 788918400 + 7, with a lower-case id and the keys in an order the reader must
// accept.
QByteArray entryJson(int index)
{
    return QStringLiteral(R"({"id":"%1","text":"Eintrag %2","timestamp":%3,"language":"de"})")
        .arg(QStringLiteral("00000000-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0')))
        .arg(index)
        .arg(788918400 + index)
        .toUtf8();
}

// A JSON array of count entries with index 0 first; documentOf(0) is [].
QByteArray documentOf(int count)
{
    QByteArrayList objects;
    for (int i = 0; i < count; ++i)
        objects << entryJson(i);
    return '[' + objects.join(',') + ']';
}

// Plants the document as the history file and reloads the settings, so the next
// TranscriptionHistory reads it as it would on a fresh start.
void storeAndRestart(const QByteArray& document)
{
    writeHistoryFile(document);
    SettingsFile::reloadForTests();
}

class TranscriptionHistoryTest : public FreshSettingsTest
{
};
} // namespace

// Two adds put the untrimmed second text first, and each add logs the new count against the cap of
// 25. The file is written with mode 0600 and compact JSON; it holds an upper-case id and a
// timestamp in seconds since the reference time computed below.
TEST_F(TranscriptionHistoryTest, AddedEntryIsStoredUntrimmedFirstInTheStoredForm)
{
    LogCapture log;
    TranscriptionHistory history;
    QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    history.addEntry(QStringLiteral("erster"), QStringLiteral("auto"));
    history.addEntry(QStringLiteral("  Hallo \"Welt\"\n"), QStringLiteral("de"));

    ASSERT_EQ(history.entries().size(), 2);
    const TranscriptionEntry newest = history.entries().first();
    EXPECT_EQ(newest.text, QStringLiteral("  Hallo \"Welt\"\n"));
    EXPECT_EQ(newest.language, QStringLiteral("de"));
    EXPECT_EQ(history.entries().at(1).text, QStringLiteral("erster"));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(log.lines(),
              (QStringList{LogLine::historyEntryAdded(1, 25), LogLine::historyEntryAdded(2, 25)}));

    // In a file of its own, for the user's eyes only; nothing of it in the settings.
    EXPECT_EQ(fileMode(HistoryFile::filePath()), 0600);
    SettingsFile::reloadForTests();
    EXPECT_FALSE(store().contains(SettingsKeys::transcriptionHistory.key()));
    const QByteArray document = storedDocument();
    // Compact: re-encoding compactly gives the same bytes.
    EXPECT_EQ(QJsonDocument::fromJson(document).toJson(QJsonDocument::Compact), document);
    const QJsonArray array = storedArray();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject object = array.at(0).toObject();
    // QJsonObject::keys() returns its keys sorted, so this checks the set of keys, not their order
    // in the file.
    EXPECT_EQ(object.keys(), (QStringList{"id", "language", "text", "timestamp"}));
    const QString id = object.value(QLatin1String("id")).toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(id)
            .hasMatch())
        << id.toStdString();
    EXPECT_EQ(QUuid::fromString(id), newest.id);
    EXPECT_EQ(object.value(QLatin1String("text")).toString(), newest.text);
    ASSERT_TRUE(object.value(QLatin1String("timestamp")).isDouble());
    const double seconds = object.value(QLatin1String("timestamp")).toDouble();
    // Seconds from the reference time to the moment before the adds; the 5-second tolerance covers
    // the time the adds took.
    const double expected = double(before.toMSecsSinceEpoch() -
                                   QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) /
                            1000.0;
    EXPECT_NEAR(seconds, expected, 5.0);
}

// Blank means empty or only whitespace; the planted bytes show that no save happens, since any
// save would replace them.
TEST_F(TranscriptionHistoryTest, BlankTextChangesNothing)
{
    TranscriptionHistory history;
    history.addEntry(QStringLiteral("bleibt"), QStringLiteral("de"));
    writeHistoryFile("planted");
    LogCapture log;
    QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);
    for (const QString& blank : {QString(), QStringLiteral(" \t\r\n  \n")})
        history.addEntry(blank, QStringLiteral("de"));
    EXPECT_EQ(history.entries().size(), 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(storedDocument(), QByteArray("planted"));
}

// 26 adds against a cap of 25: Nummer 1 is dropped, and the last log line reports 25 of 25.
TEST_F(TranscriptionHistoryTest, KeepsTheNewest25)
{
    TranscriptionHistory history;
    LogCapture log;
    for (int i = 1; i <= 26; ++i)
        history.addEntry(QStringLiteral("Nummer %1").arg(i), QStringLiteral("auto"));
    ASSERT_EQ(history.entries().size(), 25);
    EXPECT_EQ(history.entries().first().text, QStringLiteral("Nummer 26"));
    EXPECT_EQ(history.entries().last().text, QStringLiteral("Nummer 2"));
    EXPECT_EQ(log.lines().last(), LogLine::historyEntryAdded(25, 25));
    EXPECT_EQ(storedArray().size(), 25);
}

// A stored list of 30 exceeds the cap but loads whole; an add then drops only the oldest entry,
// Eintrag 29, so the size stays 30.
TEST_F(TranscriptionHistoryTest, LongerStoredListLoadsWholeAndShrinksByNoMoreThanItGrows)
{
    storeAndRestart(documentOf(30));
    LogCapture log;
    TranscriptionHistory history;
    EXPECT_EQ(history.entries().size(), 30);
    EXPECT_TRUE(log.contains(LogLine::historyLoaded(30)));
    // Loading hands the list back to the store, which writes it in its own form.
    EXPECT_EQ(storedArray().size(), 30);

    history.addEntry(QStringLiteral("neu"), QStringLiteral("en"));
    EXPECT_EQ(history.entries().size(), 30);
    EXPECT_EQ(history.entries().first().text, QStringLiteral("neu"));
    EXPECT_EQ(history.entries().last().text, QStringLiteral("Eintrag 28"));
}

TEST_F(TranscriptionHistoryTest, StoredDocumentReadsWithTheReferenceDateOf2001)
{
    storeAndRestart(QByteArray(R"([{"timestamp":788918400.5,"language":"auto","text":"a",)"
                               R"("id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"},)"
                               R"({"id":"00000000-0000-0000-0000-000000000000","text":"b","timestamp":0,)"
                               R"("language":"en","extra":true}])"));
    TranscriptionHistory history;
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries().at(0).timestamp, QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(history.entries().at(0).id, QUuid::fromString(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(history.entries().at(1).timestamp, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(history.entries().at(1).id.isNull());
    // Written back with upper-case ids.
    EXPECT_EQ(storedArray().at(0).toObject().value(QLatin1String("id")).toString(),
              QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
}

// Entries come back equal, in the same order and with the same ids and timestamps, after a reload;
// the inner scope destroys the first history before the reload.
TEST_F(TranscriptionHistoryTest, RestartRestoresOrderIdsAndTimestamps)
{
    QList<TranscriptionEntry> before;
    {
        TranscriptionHistory history;
        for (const char* text : {"eins", "zwei", "drei"})
            history.addEntry(QString::fromUtf8(text), QStringLiteral("de"));
        before = history.entries();
    }
    SettingsFile::reloadForTests();
    TranscriptionHistory restored;
    EXPECT_EQ(restored.entries(), before);
}

TEST_F(TranscriptionHistoryTest, DeleteAndClear)
{
    TranscriptionHistory history;
    for (const char* text : {"eins", "zwei", "drei"})
        history.addEntry(QString::fromUtf8(text), QStringLiteral("de"));
    const TranscriptionEntry middle = history.entries().at(1);
    QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);

    history.deleteEntry(middle);
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries().at(0).text, QStringLiteral("drei"));
    EXPECT_EQ(history.entries().at(1).text, QStringLiteral("eins"));
    EXPECT_EQ(storedArray().size(), 2);

    // Deleting it again changes nothing visible but still saves and notifies.
    writeHistoryFile("planted");
    // middle is already gone, yet the planted bytes are replaced, which proves a save, and the spy
    // count rises to 2.
    history.deleteEntry(middle);
    EXPECT_EQ(history.entries().size(), 2);
    EXPECT_EQ(storedArray().size(), 2);
    EXPECT_EQ(spy.count(), 2);

    LogCapture log;
    history.clearAll();
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(log.contains(LogLine::historyCleared));
    SettingsFile::reloadForTests();
    // clearAll leaves an empty array on disk rather than a missing file.
    EXPECT_EQ(storedDocument(), QByteArray("[]"));
}

// setEntries with an equal list still saves, replacing the planted bytes, but does not emit; a
// changed language counts as a change and emits once.
TEST_F(TranscriptionHistoryTest, AssigningTheSameListSavesWithoutNotifying)
{
    TranscriptionHistory history;
    history.addEntry(QStringLiteral("eins"), QStringLiteral("de"));
    QSignalSpy spy(&history, &TranscriptionHistory::entriesChanged);
    writeHistoryFile("planted");
    history.setEntries(history.entries());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(storedArray().size(), 1);

    QList<TranscriptionEntry> changed = history.entries();
    changed[0].language = QStringLiteral("en");
    history.setEntries(changed);
    EXPECT_EQ(spy.count(), 1);
}

// A stored document the reader must reject as a whole; the name becomes the test-name suffix.
struct UnreadableDocument
{
    const char* name;
    QByteArray stored;
};

class UnreadableHistoryTest : public TranscriptionHistoryTest,
                              public ::testing::WithParamInterface<UnreadableDocument>
{
};

// The history is destroyed at the end of its scope, before the checks on disk. It starts empty and
// logs the keep-aside line once; the unreadable bytes move unchanged to the .unreadable name, and
// the add writes a fresh one-entry file.
TEST_P(UnreadableHistoryTest, StartsEmptyAndIsKeptAside)
{
    const QByteArray& stored = GetParam().stored;
    storeAndRestart(stored);
    LogCapture log;
    {
        TranscriptionHistory history;
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "⚠️ Verlauf nicht lesbar - gesichert unter History.json.unreadable")});
        history.addEntry(QStringLiteral("neu"), QStringLiteral("de"));
    }
    // The next save writes a new file, while the unreadable document stays recoverable.
    EXPECT_EQ(storedArray().size(), 1);
    EXPECT_EQ(fileText(HistoryFile::filePath() + QStringLiteral(".unreadable")), stored);
}

// OneGoodOneBad shows that a single bad element rejects the whole document rather than keeping the
// good entries; Empty is a zero-byte file.
INSTANTIATE_TEST_SUITE_P(
    Stored, UnreadableHistoryTest,
    ::testing::Values(
        UnreadableDocument{
            "OneObjectLacksLanguage",
            QByteArray(R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"a","timestamp":1}])")},
        UnreadableDocument{"NotJson", QByteArray("[{\"id\":")},
        UnreadableDocument{"IdNotAUuid",
                           QByteArray(R"([{"id":"abc","text":"a","timestamp":1,"language":"de"}])")},
        UnreadableDocument{
            "TimestampAsText",
            QByteArray(
                R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"a","timestamp":"1","language":"de"}])")},
        UnreadableDocument{
            "TimestampOutOfRange",
            QByteArray(
                R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"a","timestamp":1e300,"language":"de"}])")},
        UnreadableDocument{"ObjectInsteadOfArray", QByteArray(R"({"entries":[]})")},
        UnreadableDocument{"OneGoodOneBad", QByteArray(documentOf(2).chopped(1) + ",17]")},
        UnreadableDocument{"Empty", QByteArray()}),
    [](const ::testing::TestParamInfo<UnreadableDocument>& info) { return std::string(info.param.name); });

// The first start sets the broken file aside, and the second finds no file and logs nothing. A
// newly broken file then goes to .unreadable.2, so the first copy stays intact and no .3 appears.
TEST_F(TranscriptionHistoryTest, KeepingAsideNeverOverwritesAnEarlierUnreadableDocument)
{
    const QByteArray first("{broken one");
    const QByteArray second("{broken two");
    storeAndRestart(first);
    {
        TranscriptionHistory history;
    }
    // Kept aside once: the next start finds no history and keeps nothing aside again.
    LogCapture quiet;
    {
        TranscriptionHistory history;
    }
    EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join(QLatin1Char('\n')).toStdString();
    storeAndRestart(second);
    LogCapture log;
    {
        TranscriptionHistory history;
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter History.json.unreadable.2")));
    EXPECT_EQ(fileText(HistoryFile::filePath() + QStringLiteral(".unreadable")), first);
    EXPECT_EQ(fileText(HistoryFile::filePath() + QStringLiteral(".unreadable.2")), second);
    EXPECT_FALSE(QFileInfo::exists(HistoryFile::filePath() + QStringLiteral(".unreadable.3")));
}

TEST_F(TranscriptionHistoryTest, NoRegularFileIsKeptAsideWithoutBlocking)
{
    // A named pipe with no writer would block a plain open for good; a folder cannot be read.
    for (const char* kind : {"fifo", "folder"}) {
        clearSettings();
        QDir().mkpath(QFileInfo(HistoryFile::filePath()).absolutePath());
        const QByteArray path = QFile::encodeName(HistoryFile::filePath());
        // Creating the pipe or folder must succeed, so that a non-regular file really sits at the
        // history path.
        ASSERT_EQ(kind == std::string("fifo") ? ::mkfifo(path.constData(), 0600)
                                              : ::mkdir(path.constData(), 0700),
                  0);
        LogCapture log;
        TranscriptionHistory history;
        EXPECT_TRUE(history.entries().isEmpty()) << kind;
        EXPECT_TRUE(log.contains(
            QStringLiteral("⚠️ Verlauf nicht lesbar - gesichert unter History.json.unreadable")))
            << kind;
        history.addEntry(QStringLiteral("neu"), QStringLiteral("de"));
        // After the non-regular file is set aside, the path is free for a normal one-entry save.
        EXPECT_EQ(storedArray().size(), 1) << kind;
    }
}

// The settings file of the version before the history moved, as it wrote it: the history is one
// value among the others.
TEST_F(TranscriptionHistoryTest, HistoryInTheSettingsFileMovesToItsOwnFileOnce)
{
    // A settings file from the test data folder that holds the history as one settings value.
    QFile earlier(QStringLiteral(QUILLO_TEST_DATA_DIR "/Quillo-history-in-settings.conf"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray earlierText = earlier.readAll();
    writeFileAndRestart(earlierText);
    const QByteArray earlierHistory = store().value(SettingsKeys::transcriptionHistory.key()).toByteArray();
    ASSERT_FALSE(earlierHistory.isEmpty());
    // Every other key, used below to check that the move touches only the history key.
    const QStringList otherKeys = [] {
        QStringList keys = store().allKeys();
        keys.removeAll(SettingsKeys::transcriptionHistory.key());
        return keys;
    }();
    ASSERT_FALSE(otherKeys.isEmpty());

    QList<TranscriptionEntry> migrated;
    {
        LogCapture log;
        Settings settings;
        TranscriptionHistory history(&settings);
        migrated = history.entries();
        // The moved entries must equal what TranscriptionEntries::fromJson makes of the stored
        // value; the dereference requires that value to parse.
        EXPECT_EQ(migrated, *TranscriptionEntries::fromJson(earlierHistory));
        EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ Verlauf aus der Einstellungsdatei nach ") +
                                 HistoryFile::filePath() + QStringLiteral(" übernommen")));
    }
    SettingsFile::reloadForTests();
    EXPECT_FALSE(store().contains(SettingsKeys::transcriptionHistory.key()));
    QStringList keysNow = store().allKeys();
    EXPECT_EQ(keysNow, otherKeys);
    for (const QString& key : otherKeys)
        EXPECT_EQ(valueText(fileText(), key), valueText(earlierText, key)) << key.toStdString();

    // The next start reads the file and moves nothing again.
    LogCapture log;
    Settings settings;
    TranscriptionHistory restarted(&settings);
    EXPECT_EQ(restarted.entries(), migrated);
    // The second start logs only the loaded count, with no line about moving the history.
    EXPECT_EQ(log.lines(), QStringList{LogLine::historyLoaded(int(migrated.size()))});
}

// Two unreadable forms, broken JSON bytes and a string list: each is renamed inside the settings
// to transcriptionHistory.unreadable with its value unchanged, and no history file is created.
TEST_F(TranscriptionHistoryTest, UnreadableHistoryInTheSettingsFileIsKeptAsideThere)
{
    for (const QVariant& stored : {QVariant(QByteArray("[{\"id\":")), QVariant(QStringList{"a", "b"})}) {
        clearSettings();
        SettingsFixture::storeAndRestart({{SettingsKeys::transcriptionHistory.key(), stored}});
        {
            Settings settings;
            TranscriptionHistory history(&settings);
            EXPECT_TRUE(history.entries().isEmpty());
        }
        SettingsFile::reloadForTests();
        EXPECT_FALSE(store().contains(SettingsKeys::transcriptionHistory.key()));
        EXPECT_EQ(store().value(QStringLiteral("transcriptionHistory.unreadable")), stored);
        EXPECT_FALSE(HistoryFile::exists());
    }
}

// With the folder unwritable, the add still updates the list in memory and the failed save is
// logged.
TEST_F(TranscriptionHistoryTest, UnwritableFolderIsLoggedAndNothingCrashes)
{
    UnwritableSettingsFolder unwritable;
    ASSERT_TRUE(unwritable.isReady());

    LogCapture log;
    {
        TranscriptionHistory history;
        history.addEntry(QStringLiteral("eins"), QStringLiteral("de"));
        EXPECT_EQ(history.entries().size(), 1);
    }
    EXPECT_TRUE(log.contains(LogLine::historySaveFailed));
}
