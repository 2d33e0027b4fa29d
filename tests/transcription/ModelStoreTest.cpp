/*
 * Exercises ModelStore's listing, sizing and deletion of variants in the standard models folder
 * below the data home, ModelStoreLayout's path arithmetic, and the download dates that Settings
 * keeps. The models folder and SettingsFile::standard are shared by the whole process, so the
 * fixture wipes both before each test. buildTree fills the repository folder with two installed
 * variants, an unmarked one, hidden entries and a stray file, and returns the bytes that only
 * marked, non-hidden variants contribute. Deletion and layout tests check that bad or path-like
 * names give no path, or are refused with a log line, and touch nothing on disk.
 */
#include "transcription/ModelStore.h"
#include "core/LogLines.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "transcription/ModelStoreLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Parent folders are created first. An ASSERT inside this void helper returns only from the
// helper, so a failed open does not by itself stop the calling test.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'w'));
}

// The list is sorted because the order of a directory listing is not fixed, so comparisons are
// made on sorted copies.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

const QString base = QStringLiteral("openai_whisper-base");
const QString tiny = QStringLiteral("openai_whisper-tiny");
const QString small = QStringLiteral("openai_whisper-small");

class ModelStoreTest : public ::testing::Test
{
protected:
    // The settings are cleared and then synced, so the empty state also reaches the file that
    // reloadForTests reads back.
    void SetUp() override
    {
        QDir(ModelStore::modelsDirectory()).removeRecursively();
        SettingsFile::standard().clear();
        SettingsFile::standard().sync();
    }

    // A store as the hub client leaves it, with some oddities a user's disk may hold.
    // Returns the bytes that count towards totalSize().
    qint64 buildTree()
    {
        const QString repo = ModelStore::repositoryDirectory();
        // base: marker as a file, weights, a hidden file and a hidden folder that do not count.
        writeFile(repo + QStringLiteral("/openai_whisper-base/AudioEncoder.mlmodelc"), 10);
        writeFile(repo + QStringLiteral("/openai_whisper-base/ggml-base.bin"), 1000);
        writeFile(repo + QStringLiteral("/openai_whisper-base/.hidden"), 50000);
        writeFile(repo + QStringLiteral("/openai_whisper-base/.partial/blob"), 70000);
        // tiny: marker as a folder with files inside, a nested folder.
        writeFile(repo + QStringLiteral("/openai_whisper-tiny/AudioEncoder.mlmodelc/weights/weight.bin"),
                  300);
        writeFile(repo + QStringLiteral("/openai_whisper-tiny/AudioEncoder.mlmodelc/model.mil"), 20);
        writeFile(repo + QStringLiteral("/openai_whisper-tiny/ggml-tiny.bin"), 400);
        // small: weights without marker (an interrupted download): neither listed nor counted.
        writeFile(repo + QStringLiteral("/openai_whisper-small/ggml-small.bin"), 90000);
        // A folder that is no catalogue variant but holds a marker: listed and counted.
        writeFile(repo + QStringLiteral("/my-finetune/AudioEncoder.mlmodelc"), 5);
        // Hidden folders with a marker, the hub's bookkeeping, a stray file: never listed.
        writeFile(repo + QStringLiteral("/.hidden-variant/AudioEncoder.mlmodelc"), 80000);
        writeFile(
            repo + QStringLiteral("/.cache/huggingface/download/openai_whisper-base/ggml-base.bin.metadata"),
            60000);
        writeFile(repo + QStringLiteral("/stray.bin"), 40000);
        // The total is 1735 bytes: base counts 1010 for its marker and weights, tiny counts 720
        // for its marker folder's two files and its weights, and my-finetune counts 5. The hidden
        // entries, small, the bookkeeping and stray.bin add nothing.
        return 10 + 1000 + 300 + 20 + 400 + 5;
    }
};
} // namespace

TEST_F(ModelStoreTest, LayoutBelowTheDataHome)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The Quillo folder is removed before the call, so the isDir check shows that modelsDirectory
    // creates the folder it returns.
    QDir(dataHome + QStringLiteral("/Quillo")).removeRecursively();
    const QString models = ModelStore::modelsDirectory();
    EXPECT_EQ(models, dataHome + QStringLiteral("/Quillo/Models"));
    EXPECT_TRUE(QFileInfo(models).isDir());
    EXPECT_EQ(ModelStore::repositoryDirectory(), models + QStringLiteral("/models/ggerganov/whisper.cpp"));
    EXPECT_EQ(ModelStore::markerPath(base), ModelStore::repositoryDirectory() +
                                                QStringLiteral("/openai_whisper-base/AudioEncoder.mlmodelc"));
    EXPECT_EQ(ModelStore::downloadMetadataDirectory(base),
              ModelStore::repositoryDirectory() +
                  QStringLiteral("/.cache/huggingface/download/openai_whisper-base"));
}

// Every file of a variant, below any base and repository: the paths the hub client writes, model
// import fills and the engine loads from.
TEST(ModelStoreLayoutTest, PathsOfAVariantAndNoneForANameOutsideTheCatalogue)
{
    // This layout names its repository explicitly. The one-argument constructor below falls back
    // to the default repository.
    const ModelStoreLayout layout(QStringLiteral("/b"), QStringLiteral("owner/repo"));
    const QString variant = QStringLiteral("/b/models/owner/repo/openai_whisper-base");
    const QString work =
        QStringLiteral("/b/models/owner/repo/.cache/huggingface/download/openai_whisper-base");
    EXPECT_EQ(layout.repositoryDirectory(), QStringLiteral("/b/models/owner/repo"));
    EXPECT_EQ(layout.variantDirectory(base), variant);
    EXPECT_EQ(layout.weightsPath(base), variant + QStringLiteral("/ggml-base.bin"));
    EXPECT_EQ(layout.markerPath(base), variant + QStringLiteral("/AudioEncoder.mlmodelc"));
    EXPECT_EQ(layout.downloadMetadataDirectory(base), work);
    EXPECT_EQ(layout.partialDownloadPath(base), work + QStringLiteral("/ggml-base.bin.incomplete"));
    EXPECT_EQ(layout.downloadInfoPath(base), work + QStringLiteral("/ggml-base.bin.json"));
    EXPECT_EQ(ModelStoreLayout(QStringLiteral("/b")).repositoryDirectory(),
              QStringLiteral("/b/models/ggerganov/whisper.cpp"));

    // A name outside the catalogue, a path-like name and an empty name all give empty paths, so no
    // file location is ever formed from them.
    for (const QString& outside :
         {QStringLiteral("my-finetune"), QStringLiteral("../ggml-tiny.bin"), QString()}) {
        EXPECT_TRUE(layout.weightsPath(outside).isEmpty()) << outside.toStdString();
        EXPECT_TRUE(layout.partialDownloadPath(outside).isEmpty()) << outside.toStdString();
        EXPECT_TRUE(layout.downloadInfoPath(outside).isEmpty()) << outside.toStdString();
    }
}

TEST_F(ModelStoreTest, InstalledWeightsNeedTheMarkerAndARegularFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A temporary layout is used instead of the standard one, showing that installedWeightsPath
    // works for any base.
    const ModelStoreLayout layout(folder.path());
    EXPECT_TRUE(ModelStore::installedWeightsPath(layout, tiny).isEmpty());
    writeFile(layout.weightsPath(tiny), 10);
    EXPECT_TRUE(ModelStore::installedWeightsPath(layout, tiny).isEmpty()) << "no marker yet";
    writeFile(layout.markerPath(tiny), 1);
    EXPECT_EQ(ModelStore::installedWeightsPath(layout, tiny), layout.weightsPath(tiny));
    // A folder in the weights file's place is no model.
    QDir().mkpath(layout.weightsPath(base));
    writeFile(layout.markerPath(base), 1);
    EXPECT_TRUE(ModelStore::installedWeightsPath(layout, base).isEmpty());
}

TEST_F(ModelStoreTest, MissingRepositoryFolderMeansNothingDownloaded)
{
    EXPECT_TRUE(ModelStore::downloadedModels().isEmpty());
    EXPECT_EQ(ModelStore::totalSize(), 0);
    EXPECT_FALSE(ModelStore::isModelDownloaded(base));
}

TEST_F(ModelStoreTest, ListsAndSizesOnlyVariantsWithAMarker)
{
    const qint64 expectedSize = buildTree();
    // my-finetune is listed because it holds a marker, even though it is no catalogue variant.
    // small is not listed, because it lacks one.
    EXPECT_EQ(sorted(ModelStore::downloadedModels()), (QStringList{"my-finetune", base, tiny}));
    EXPECT_TRUE(ModelStore::isModelDownloaded(base));
    EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
    EXPECT_FALSE(ModelStore::isModelDownloaded(small));
    EXPECT_FALSE(ModelStore::isModelDownloaded(QStringLiteral("openai_whisper-medium")));
    EXPECT_FALSE(ModelStore::isModelDownloaded(QString()));
    EXPECT_FALSE(ModelStore::isModelDownloaded(QStringLiteral("..")));
    EXPECT_EQ(ModelStore::totalSize(), expectedSize);
}

TEST_F(ModelStoreTest, DeleteRemovesTheVariantAndItsBookkeepingOnly)
{
    const qint64 sizeBefore = buildTree();
    // The date is recorded before the deletion so the check further down can show that deleting
    // leaves it.
    Settings().recordModelDownloadDate(base);
    LogCapture log;
    ModelStore::deleteModel(base);
    EXPECT_TRUE(log.contains(LogLine::modelDeleted + QStringLiteral("openai_whisper-base")));
    EXPECT_FALSE(ModelStore::isModelDownloaded(base));
    EXPECT_FALSE(QFileInfo::exists(ModelStore::variantDirectory(base)));
    // Only base's own bookkeeping folder goes; the shared download folder above it must stay for
    // the other variants.
    EXPECT_FALSE(QFileInfo::exists(ModelStore::downloadMetadataDirectory(base)));
    EXPECT_TRUE(QFileInfo::exists(ModelStore::repositoryDirectory() +
                                  QStringLiteral("/.cache/huggingface/download")));
    EXPECT_EQ(sorted(ModelStore::downloadedModels()), (QStringList{"my-finetune", tiny}));
    // 1010 is base's marker plus weights. Its hidden 50000 and .partial 70000 bytes were never
    // counted, so they do not change the difference.
    EXPECT_EQ(ModelStore::totalSize(), sizeBefore - 1010);
    EXPECT_TRUE(ModelStore::isModelDownloaded(tiny));
    // The date of the last load stays.
    EXPECT_TRUE(Settings().modelDownloadDate(base));

    // A variant that is not on disk: the same line, no failure.
    log.clear();
    ModelStore::deleteModel(QStringLiteral("openai_whisper-medium"));
    // A variant with nothing on disk logs exactly the same single line, and no warning.
    EXPECT_EQ(log.lines(), QStringList{LogLine::modelDeleted + QStringLiteral("openai_whisper-medium")});
}

TEST_F(ModelStoreTest, DeleteRefusesNamesOutsideTheRepositoryFolder)
{
    const qint64 size = buildTree();
    LogCapture log;
    // Each of these names is refused with its own warning. No line begins with the deletion
    // prefix, and the total size and stray.bin stay unchanged, so nothing was removed.
    for (const QString& name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../..")}) {
        ModelStore::deleteModel(name);
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Modell nicht gelöscht, ungültiger Name: ") + name));
    }
    EXPECT_FALSE(log.containsPrefix(QStringLiteral("🗑️")));
    EXPECT_EQ(ModelStore::totalSize(), size);
    EXPECT_TRUE(QFileInfo::exists(ModelStore::repositoryDirectory() + QStringLiteral("/stray.bin")));
}

TEST_F(ModelStoreTest, DeletingALinkedVariantLeavesTheLinkTargetAlone)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    writeFile(elsewhere.filePath(QStringLiteral("AudioEncoder.mlmodelc")), 7);
    writeFile(elsewhere.filePath(QStringLiteral("ggml-medium.bin")), 70);
    const QString medium = QStringLiteral("openai_whisper-medium");
    QDir().mkpath(ModelStore::repositoryDirectory());
    // The variant folder is a symbolic link to a temporary folder. It is listed, and its 7 + 70 =
    // 77 bytes are counted through the link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), ModelStore::variantDirectory(medium)));
    EXPECT_EQ(ModelStore::downloadedModels(), QStringList{medium});
    EXPECT_EQ(ModelStore::totalSize(), 77);

    ModelStore::deleteModel(medium);
    // After the deletion the link itself is gone, while the file in its target survives.
    EXPECT_FALSE(QFileInfo(ModelStore::variantDirectory(medium)).isSymLink());
    EXPECT_FALSE(ModelStore::isModelDownloaded(medium));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("ggml-medium.bin"))));
}

TEST_F(ModelStoreTest, DownloadDates)
{
    for (const QString& name : {base, tiny, small})
        EXPECT_FALSE(Settings().modelDownloadDate(name));

    const QDateTime before = QDateTime::currentDateTimeUtc();
    Settings().recordModelDownloadDate(base);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // Reloading reads the settings back from disk, so the checks see what was actually stored: a
    // map holding only base, whose value is a QDateTime.
    SettingsFile::reloadForTests();
    const QVariantMap stored = SettingsFile::standard().value(SettingsKeys::modelDownloadDates.key()).toMap();
    EXPECT_EQ(stored.keys(), QStringList{base});
    EXPECT_EQ(stored.value(base).typeId(), QMetaType::QDateTime);
    const std::optional<QDateTime> first = Settings().modelDownloadDate(base);
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first >= before && *first <= after);
    EXPECT_FALSE(Settings().modelDownloadDate(tiny));

    // Loading again moves the date.
    SettingsFile::standard().setValue(
        SettingsKeys::modelDownloadDates.key(),
        QVariantMap{{base, QDateTime(QDate(2020, 5, 1), QTime(8, 0), Qt::UTC)}});
    Settings().recordModelDownloadDate(base);
    EXPECT_GE(*Settings().modelDownloadDate(base), before);
}

TEST_F(ModelStoreTest, CorruptDatesCountAsAbsentAndAreReplaced)
{
    const QDateTime old(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);
    // The corrupt values are a date stored as a string, an invalid QDateTime, a plain string in
    // place of the map, and a list. In the first two, base still holds a valid date beside the bad
    // entry.
    const QVariant corrupt[] = {
        QVariantMap{{base, old}, {tiny, QStringLiteral("2024-02-29T12:00:00Z")}},
        QVariantMap{{base, old}, {tiny, QDateTime()}},
        QStringLiteral("not a dictionary"),
        QVariantList{old},
    };
    for (const QVariant& value : corrupt) {
        SettingsFile::standard().setValue(SettingsKeys::modelDownloadDates.key(), value);
        SettingsFile::reloadForTests();
        // base reads as absent even when its own entry was valid, so one bad entry makes the whole
        // stored value count as absent.
        EXPECT_FALSE(Settings().modelDownloadDate(base));
        EXPECT_FALSE(Settings().modelDownloadDate(tiny));

        // Recording small replaces the corrupt value with a map holding only small; base's old
        // date is not carried over.
        Settings().recordModelDownloadDate(small);
        SettingsFile::reloadForTests();
        const QVariantMap stored =
            SettingsFile::standard().value(SettingsKeys::modelDownloadDates.key()).toMap();
        EXPECT_EQ(stored.keys(), QStringList{small});
        EXPECT_TRUE(Settings().modelDownloadDate(small));
        EXPECT_FALSE(Settings().modelDownloadDate(base));
    }
}
