// The model list over a real transcription service and a real model folder, offscreen: every row
// state, hover icons, click-to-activate, the delete confirmation, the footer, and a download from
// the local hub stand-in shown live and cancelled from the row.
#include "UiTestSupport.h"

#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"
#include "transcription/HubServer.h"
#include "transcription/ModelHubClient.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperSpeechEngine.h"
#include "ui/ModelListPane.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"
#include "whisper/writer/ModelWriter.h"

#include <QAccessible>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Raw variant names used throughout; row() turns them into models and ModelStore turns them into
// paths, so each must match a known variant exactly.
const QString tiny = QStringLiteral("openai_whisper-tiny");
const QString base = QStringLiteral("openai_whisper-base");
const QString small = QStringLiteral("openai_whisper-small");

// Engines whose creation waits until the test opens the gate.
class GatedEngineFactory : public SpeechEngineFactory
{
public:
    // create() waits on this gate, so a test can check isWaiting() to know engine creation is
    // held, then open() to let it finish.
    Gate gate;

    // Ignores the config it is given; each engine comes back only after the gate opens, and it is
    // always an InstantEngine.
    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig) override
    {
        co_await gate.pass();
        co_return std::shared_ptr<SpeechEngine>(std::make_shared<InstantEngine>());
    }
};

class ModelListTest : public ::testing::Test
{
protected:
    // Clears the stored settings and deletes the whole models folder before building Settings, so
    // every test starts with no files on disk and no recorded download dates.
    void SetUp() override
    {
        useEnglish();
        SettingsFile::standard().clear();
        QDir(ModelStore::modelsDirectory()).removeRecursively();
        settings = std::make_unique<Settings>();
    }

    void TearDown() override
    {
        pane.reset();
        settle(50);
        service.reset();
        qunsetenv("HF_ENDPOINT");
    }

    // The pane is shown so that isVisible checks reflect a real layout. start ends by waiting for
    // the first cache scan, so the rows already match what is on disk when a test begins.
    void start(std::shared_ptr<SpeechEngineFactory> factory = std::make_shared<ScriptedEngineFactory>())
    {
        service = std::make_unique<TranscriptionService>(std::move(factory), *settings);
        pane = std::make_unique<ModelListPane>(service.get());
        pane->resize(500, 560);
        pane->show();
        refreshed();
    }

    void refreshed()
    {
        // The spy is made before refreshCache, so a signal that arrives before wait() is still
        // counted.
        QSignalSpy spy(service.get(), &TranscriptionService::cacheRefreshed);
        service->refreshCache();
        ASSERT_TRUE(spy.wait(20000)); // a background thread; slow on a busy machine
    }

    // A variant on disk as the hub client leaves it: its weights and the marker.
    static void putOnDisk(const QString& name, qint64 bytes)
    {
        // Writes exactly `bytes` bytes of weights and then creates the marker path as a directory;
        // the footer totals come from these sizes, for example 1500 + 2500 = 4000 in the second
        // test.
        QDir().mkpath(ModelStore::variantDirectory(name));
        QFile weights(ModelStore::variantDirectory(name) + QStringLiteral("/weights.bin"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(QByteArray(bytes, 'w'));
        QDir().mkpath(ModelStore::markerPath(name));
    }

    // The lookup result is dereferenced without a check, so name must be one of the known raw
    // values.
    ModelRowView* row(const QString& name) const { return pane->row(*WhisperModel::fromRawValue(name)); }

    // Sends enter or leave straight to the row, so its hover icons change without moving any real
    // pointer; the enter point is (5,5) in row coordinates, mapped to a global position.
    static void hover(ModelRowView* row, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(row, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(row, &leave);
        }
    }

    // Clicks the row on its name, away from every button.
    static void clickRow(ModelRowView* row)
    {
        // The click lands at the centre of the name label, expressed in the row's coordinates, so
        // it hits no button.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->nameLabel()->geometry().center());
    }

    // Declared in dependency order: the service reads settings, and the pane reads the service.
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranscriptionService> service;
    std::unique_ptr<ModelListPane> pane;
};

TEST_F(ModelListTest, RowsInDeclarationOrderWithLoadButtonsWhenNothingIsOnDisk)
{
    start();
    // Six rows with nothing on disk: no badge, a load button, no cancel button, and an accessible
    // name that ends in "not downloaded".
    ASSERT_EQ(pane->rows().size(), 6);
    const QStringList names = {tiny,
                               base,
                               small,
                               QStringLiteral("openai_whisper-medium"),
                               QStringLiteral("openai_whisper-large-v3"),
                               QStringLiteral("openai_whisper-large-v3-turbo")};
    for (int i = 0; i < 6; ++i) {
        ModelRowView* r = pane->rows()[i];
        EXPECT_EQ(r->model().rawValue(), names[i]);
        EXPECT_FALSE(r->badge()->isVisible());
        EXPECT_TRUE(r->loadButton()->isVisible());
        EXPECT_FALSE(r->cancelButton()->isVisible());
        EXPECT_EQ(r->accessibleName(),
                  r->model().displayName() + ", " + qtTrId("accessibility.notDownloaded"));
        EXPECT_TRUE(r->accessibleDescription().isEmpty());
    }
    // footerText(0, 0) is compared, and the English wording is also pinned on its own by the
    // prefix check.
    EXPECT_EQ(pane->footer()->text(), ModelListPane::footerText(0, 0));
    EXPECT_TRUE(pane->footer()->text().startsWith(QStringLiteral("0 models downloaded (")));
}

TEST_F(ModelListTest, DownloadedActiveAndNotDownloadedRows)
{
    putOnDisk(tiny, 1500);
    putOnDisk(base, 2500);
    Settings().recordModelDownloadDate(small); // a date without files is never shown
    // base has both files and a date, so its detail line is expected to carry the bullet checked
    // below, unlike small.
    Settings().recordModelDownloadDate(base);
    start();
    // 1500 + 2500 bytes gives the 4000 shown, formatted in SI units with one decimal.
    EXPECT_EQ(pane->footer()->text(), "2 models downloaded (" +
                                          QLocale().formattedDataSize(4000, 1, QLocale::DataSizeSIFormat) +
                                          ")");

    // Downloaded, not current: blue ready badge, no load button, the date, delete icon on hover.
    ModelRowView* ready = row(base);
    EXPECT_EQ(ready->badge()->text(), qtTrId("settings.statusReady"));
    EXPECT_EQ(ready->badge()->color(), Theme::blue());
    EXPECT_FALSE(ready->loadButton()->isVisible());
    EXPECT_TRUE(ready->detailLabel()->text().contains(QStringLiteral("•")));
    EXPECT_FALSE(ready->deleteButton()->isVisible());
    hover(ready, true);
    EXPECT_TRUE(ready->deleteButton()->isVisible());
    EXPECT_FALSE(ready->updateButton()->isVisible());
    hover(ready, false);
    EXPECT_FALSE(ready->deleteButton()->isVisible());
    EXPECT_EQ(ready->accessibleDescription(), qtTrId("accessibility.tapToActivate"));
    EXPECT_FALSE(row(small)->detailLabel()->text().contains(QStringLiteral("•")));

    // Clicking the ready row activates it: it becomes the active model.
    clickRow(ready);
    // Activation runs asynchronously: wait for the service to be ready, then settle so the row
    // repaints before its badge is checked.
    ASSERT_TRUE(waitUntil([&] { return service->downloadStatus().isReady(); }));
    settle(50);
    EXPECT_EQ(service->currentModelName(), base);
    EXPECT_EQ(ready->badge()->text(), qtTrId("settings.statusActive"));
    EXPECT_EQ(ready->badge()->color(), Theme::green());
    EXPECT_EQ(ready->nameLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(ready->accessibleName(), ready->model().displayName() + ", " + qtTrId("settings.statusActive"));
    EXPECT_TRUE(ready->accessibleDescription().isEmpty());
    hover(ready, true);
    EXPECT_TRUE(ready->updateButton()->isVisible());
    EXPECT_FALSE(ready->deleteButton()->isVisible());
    // Clicking the active row does nothing.
    QSignalSpy statusChanges(service.get(), &TranscriptionService::downloadStatusChanged);
    clickRow(ready);
    settle(50);
    EXPECT_EQ(statusChanges.count(), 0);

    // The other downloaded model lost its active state; tiny is ready again.
    EXPECT_EQ(row(tiny)->badge()->text(), qtTrId("settings.statusReady"));
    EXPECT_EQ(row(tiny)->nameLabel()->font().weight(), QFont::Normal);
    // A row that is not downloaded ignores clicks.
    clickRow(row(small));
    settle(50);
    EXPECT_EQ(service->currentModelName(), base);
}

TEST_F(ModelListTest, LoadingRowShowsOrangeBadgeProgressAndCancelAndIgnoresClicks)
{
    // base is already on disk, so loading it only creates an engine, and the gated factory holds
    // that step open.
    putOnDisk(base, 100);
    auto factory = std::make_shared<GatedEngineFactory>();
    start(factory);
    // A load started elsewhere (the panel's preload) shows on the row.
    service->loadModel(base);
    // Waits for both the factory to be suspended at the gate and the row to show loading, so the
    // checks below run while creation is still held.
    ASSERT_TRUE(waitUntil([&] { return factory->gate.isWaiting() && row(base)->state().isLoading; }));
    ModelRowView* loading = row(base);
    EXPECT_EQ(loading->badge()->text(), qtTrId("settings.statusLoading"));
    EXPECT_EQ(loading->badge()->color(), Theme::orange());
    EXPECT_TRUE(loading->progressIndicator()->isVisible());
    EXPECT_TRUE(loading->cancelButton()->isVisible());
    EXPECT_FALSE(loading->loadButton()->isVisible());
    hover(loading, true);
    EXPECT_FALSE(loading->deleteButton()->isVisible());
    EXPECT_FALSE(loading->updateButton()->isVisible());
    EXPECT_EQ(loading->accessibleName(),
              loading->model().displayName() + ", " + qtTrId("settings.statusLoading"));
    // A click on a loading row must not restart or stop the load; the service is still
    // initializing afterwards.
    clickRow(loading);
    settle(20);
    EXPECT_TRUE(service->isInitializing());

    // The checks that follow run with no wait, so cancelling resets the status and the row at
    // once; the badge goes back to ready because the files stay on disk.
    QTest::mouseClick(loading->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(service->downloadStatus(), ModelDownloadStatus::notStarted());
    EXPECT_TRUE(service->currentModelName().isEmpty());
    EXPECT_FALSE(loading->cancelButton()->isVisible());
    EXPECT_EQ(loading->badge()->text(), qtTrId("settings.statusReady"));
    // Opening the gate lets the cancelled creation finish late; hasSpeechEngine staying false
    // shows its engine is not adopted.
    factory->gate.open();
    settle(50);
    EXPECT_FALSE(service->hasSpeechEngine());
}

TEST_F(ModelListTest, DeleteAsksFirstAndCancelKeepsTheModel)
{
    putOnDisk(tiny, 1000);
    putOnDisk(small, 3000);
    start();
    ModelRowView* target = row(small);
    // The delete icon shows only while a ready row is hovered, so hover comes first.
    hover(target, true);
    QTest::mouseClick(target->deleteButton(), Qt::LeftButton);
    // The pane exposes the confirmation and the model it is waiting to delete; modelToDelete is
    // cleared by either answer.
    QMessageBox* box = pane->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(pane->modelToDelete(), WhisperModel(WhisperModel::Small));
    EXPECT_EQ(box->text(), qtTrId("settings.deleteModelTitle"));
    EXPECT_TRUE(box->informativeText().contains(WhisperModel(WhisperModel::Small).displayName()));

    // The dialog's buttons are found by their object names, "cancel" and "delete".
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    EXPECT_FALSE(pane->modelToDelete().has_value());
    EXPECT_TRUE(ModelStore::isModelDownloaded(small));

    // No second hover is needed: no leave event was sent, so the row still counts as hovered.
    QTest::mouseClick(target->deleteButton(), Qt::LeftButton);
    box = pane->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    // The spy is made before the delete click, because deleting triggers a cache refresh that
    // could otherwise be missed.
    QSignalSpy refresh(service.get(), &TranscriptionService::cacheRefreshed);
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
    EXPECT_FALSE(pane->modelToDelete().has_value());
    // The files are gone as soon as the click returns; the footer and row change only after the
    // refresh, leaving tiny's 1000 bytes as the single model.
    EXPECT_FALSE(ModelStore::isModelDownloaded(small));
    ASSERT_TRUE(refresh.wait(20000));
    EXPECT_EQ(pane->footer()->text(), ModelListPane::footerText(1, 1000));
    EXPECT_FALSE(target->badge()->isVisible());
    EXPECT_TRUE(target->loadButton()->isVisible());
}

class ModelListDownloadTest : public ModelListTest
{
protected:
    void SetUp() override
    {
        ModelListTest::SetUp();
        // Runs after the base SetUp; a hub server that failed to start stops the test and reports
        // why.
        ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    }

    HubServer server;
};

TEST_F(ModelListDownloadTest, ADownloadFromTheHubShowsLiveAndTheRowCancelsIt)
{
    // 1 MiB arrives in 4 KiB pieces every 50 ms: about thirteen seconds of downloading, so the
    // download is still running when the row cancels it, however busy the machine.
    server.addFile(ModelHubClient::fileNameForVariant(base), syntheticBytes(1024 * 1024, 7));
    // The service reads the hub address from HF_ENDPOINT; the "slow" endpoint paces the file as
    // the comment above describes.
    qputenv("HF_ENDPOINT", server.endpoint(QStringLiteral("slow")).toUtf8());
    // A real Whisper engine factory, so the load goes through the hub client and actually
    // downloads.
    start(std::make_shared<WhisperEngineFactory>());

    ModelRowView* target = row(base);
    QTest::mouseClick(target->loadButton(), Qt::LeftButton);
    // The switch shows "loading" at once; the download status follows from the load.
    ASSERT_TRUE(waitUntil([&] { return target->state().isLoading; }));
    ASSERT_TRUE(waitUntil(
        [&] { return target->state().downloadStatus && target->state().downloadStatus->isDownloading(); }));
    EXPECT_EQ(target->badge()->text(), qtTrId("settings.statusDownloading"));
    EXPECT_EQ(target->badge()->color(), Theme::orange());
    EXPECT_TRUE(target->progressIndicator()->isVisible());
    EXPECT_TRUE(target->cancelButton()->isVisible());
    EXPECT_FALSE(target->loadButton()->isVisible());
    EXPECT_EQ(target->accessibleName(),
              target->model().displayName() + ", " + qtTrId("settings.statusDownloading"));
    // The bytes are really flowing from the stand-in.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));

    // Cancelling from the row flips the row back at once: it is no longer loading and the load
    // button returns.
    QTest::mouseClick(target->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(target->state().isLoading);
    EXPECT_TRUE(target->loadButton()->isVisible());
    // Gives the cancelled download time to stop before checking that no complete variant was left
    // on disk.
    settle(300);
    EXPECT_FALSE(ModelStore::isModelDownloaded(base));
    // A fresh scan confirms the footer still counts nothing.
    refreshed();
    EXPECT_EQ(pane->footer()->text(), ModelListPane::footerText(0, 0));
}

TEST_F(ModelListDownloadTest, ACompletedDownloadEndsAsTheActiveModelWithItsSizeInTheFooter)
{
    QTemporaryDir dir;
    whisper::ModelWriterOptions options;
    // Writes a small but valid model file from the "test" preset with a fixed seed, so the real
    // engine can load what the hub serves.
    options.hparams = *whisper::presetHparams("test");
    options.seed = 3;
    const QString path = dir.filePath(QStringLiteral("model.bin"));
    std::string error;
    ASSERT_TRUE(whisper::writeModel(path.toStdString(), options, error)) << error;
    server.addFileFrom(ModelHubClient::fileNameForVariant(tiny), path);
    // The "ok" endpoint serves the file normally, so the download runs to completion.
    qputenv("HF_ENDPOINT", server.endpoint(QStringLiteral("ok")).toUtf8());
    start(std::make_shared<WhisperEngineFactory>());

    ModelRowView* target = row(tiny);
    QTest::mouseClick(target->loadButton(), Qt::LeftButton);
    // Download plus engine load can be slow, so the wait is up to 60 s, and the status text is
    // printed if it fails.
    ASSERT_TRUE(waitUntil([&] { return service->downloadStatus().isReady(); }, 60000))
        << service->downloadStatus().displayText().toStdString();
    // The footer is checked only once the cache lists tiny; readiness alone does not mean the scan
    // has finished.
    ASSERT_TRUE(waitUntil([&] { return service->cachedDownloadedModels().contains(tiny); }));
    EXPECT_EQ(target->badge()->text(), qtTrId("settings.statusActive"));
    EXPECT_FALSE(target->cancelButton()->isVisible());
    EXPECT_TRUE(target->detailLabel()->text().contains(QStringLiteral("•")));
    EXPECT_EQ(pane->footer()->text(), ModelListPane::footerText(1, service->cachedTotalSize()));
    // Only a lower bound is checked: the cached total counts at least the bytes of the served
    // file.
    EXPECT_GE(service->cachedTotalSize(), QFileInfo(path).size());
}

} // namespace
