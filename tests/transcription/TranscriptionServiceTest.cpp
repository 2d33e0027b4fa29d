// The service's state, construction and load operations, with a fake engine whose steps the
// tests hold and release.
#include "core/LogLines.h"
#include "settings/Settings.h"
#include "transcription/ServiceTestSupport.h"

#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QThread>

namespace {

// How a load ended when it did not succeed; nothing when it did.
std::optional<Error::Kind> failureKind(const Result<>& loaded)
{
    // A success maps to nullopt, so one EXPECT_EQ against an Error::Kind covers both outcomes, and
    // error() is read only when the load failed.
    return loaded ? std::nullopt : std::optional(loaded.error().kind());
}

// Catalogue ids used as model names throughout; tiny is what a freshly built service reports as
// its current model, as the construction test shows.
const QString tiny = QStringLiteral("openai_whisper-tiny");
const QString base = QStringLiteral("openai_whisper-base");
const QString small = QStringLiteral("openai_whisper-small");

using Status = ModelDownloadStatus;

// The engine config's downloadBase and the model-folder log line are both checked against this
// directory.
QString modelsPath()
{
    return ModelStore::modelsDirectory();
}

// Records every distinct status the service publishes.
struct StatusTrail
{
    // The lambda reads downloadStatus() when the signal is delivered, so each entry is the value
    // current at delivery. The service is the receiver context, so the connection ends with the
    // service.
    explicit StatusTrail(TranscriptionService& service)
    {
        QObject::connect(&service, &TranscriptionService::downloadStatusChanged, &service,
                         [this, &service] { statuses.append(service.downloadStatus()); });
    }
    // Kept in delivery order. The checks compare whole lists, so any extra or repeated emission
    // shows up as a mismatch.
    QList<Status> statuses;
};

// The fixture adds nothing of its own; m_factory and m_settings, used below, come from
// ServiceTestBase.
class TranscriptionServiceTest : public ServiceTestBase
{
};

// These cases fix the fallbacks. An empty code and "del" give German, while "dsb" and "sv" give
// English. The code "auto" is accepted and selects Automatic.
TEST(InputLanguageTest, LocaleDefault)
{
    EXPECT_EQ(InputLanguages::localeDefault(""), InputLanguage::German);
    EXPECT_EQ(InputLanguages::localeDefault("fr"), InputLanguage::French);
    EXPECT_EQ(InputLanguages::localeDefault("zh"), InputLanguage::Chinese);
    EXPECT_EQ(InputLanguages::localeDefault("del"), InputLanguage::German);
    EXPECT_EQ(InputLanguages::localeDefault("dsb"), InputLanguage::English);
    EXPECT_EQ(InputLanguages::localeDefault("sv"), InputLanguage::English);
    EXPECT_EQ(InputLanguages::localeDefault("auto"), InputLanguage::Automatic);
}

// Statuses compare by kind and payload, which the StatusTrail list comparisons rely on. The last
// check pins the failed display text as a fixed prefix followed by the message: the text for "x"
// with its last character chopped is that prefix.
TEST(ModelDownloadStatusTest, EqualityComparesPayloads)
{
    EXPECT_EQ(Status::downloading(0.0), Status::downloading(0.0));
    EXPECT_NE(Status::downloading(0.0), Status::downloading(0.5));
    EXPECT_EQ(Status::failed("a"), Status::failed("a"));
    EXPECT_NE(Status::failed("a"), Status::failed("b"));
    EXPECT_NE(Status::loading(), Status::ready());
    EXPECT_EQ(Status::failed("Kein Netz").displayText(),
              Status::failed("x").displayText().chopped(1) + "Kein Netz");
}

TEST_F(TranscriptionServiceTest, ConstructionReadsTheStoredChoices)
{
    // The service reads the shared standard store at construction, so each block below writes to
    // it before building a fresh service.
    QSettings& defaults = SettingsFile::standard();
    {
        // Nothing stored: defaults, and only the translate choice is written back.
        auto service = makeService();
        EXPECT_EQ(service->downloadStatus(), Status::notStarted());
        EXPECT_EQ(service->currentModelName(), tiny);
        EXPECT_FALSE(service->translateToEnglish());
        EXPECT_EQ(service->inputLanguage(), InputLanguages::localeDefault());
        // With nothing stored, construction writes the translate choice back as false but leaves
        // the language key absent.
        EXPECT_EQ(defaults.value(SettingsKeys::translateToEnglish.key()).toBool(), false);
        EXPECT_TRUE(defaults.contains(SettingsKeys::translateToEnglish.key()));
        EXPECT_FALSE(defaults.contains(SettingsKeys::inputLanguage.key()));
        EXPECT_FALSE(service->hasSpeechEngine());
    }
    {
        // Stored values are taken as they are: lastUsedModel need not name a catalogue model, and
        // it becomes currentModelName without any load.
        defaults.setValue(SettingsKeys::translateToEnglish.key(), true);
        defaults.setValue(SettingsKeys::inputLanguage.key(), "ja");
        defaults.setValue(SettingsKeys::lastUsedModel.key(), "not-a-catalogue-model");
        auto service = makeService();
        EXPECT_TRUE(service->translateToEnglish());
        EXPECT_EQ(service->inputLanguage(), InputLanguage::Japanese);
        EXPECT_EQ(service->currentModelName(), "not-a-catalogue-model");
        EXPECT_EQ(m_factory->configs.size(), 0); // no model is loaded at construction
    }
    {
        // An unknown language code is ignored and left as it is; a broken Boolean reads as false.
        defaults.setValue(SettingsKeys::inputLanguage.key(), "klingon");
        defaults.setValue(SettingsKeys::translateToEnglish.key(), "maybe");
        auto service = makeService();
        EXPECT_EQ(service->inputLanguage(), InputLanguages::localeDefault());
        EXPECT_EQ(defaults.value(SettingsKeys::inputLanguage.key()).toString(), "klingon");
        EXPECT_FALSE(service->translateToEnglish());
        // QVariant reads a non-empty string other than "0" or "false" as true. A false here
        // therefore means construction wrote false over "maybe", whereas the unknown language code
        // was left in the store.
        EXPECT_EQ(defaults.value(SettingsKeys::translateToEnglish.key()).toBool(), false);
    }
}

TEST_F(TranscriptionServiceTest, ChoicesStoreOnEveryAssignmentAndNotifyOnlyOnChange)
{
    auto service = makeService();
    QSignalSpy translateSpy(service.get(), &TranscriptionService::translateToEnglishChanged);
    QSignalSpy languageSpy(service.get(), &TranscriptionService::inputLanguageChanged);
    QSettings& defaults = SettingsFile::standard();

    service->setTranslateToEnglish(true);
    service->setTranslateToEnglish(true);
    EXPECT_EQ(translateSpy.count(), 1);
    // The store is changed directly, so the next same-value assignment can be seen writing again
    // even though the service already holds true.
    defaults.setValue(SettingsKeys::translateToEnglish.key(), false);
    service->setTranslateToEnglish(true); // same value: stored again, no notification
    EXPECT_EQ(translateSpy.count(), 1);
    EXPECT_TRUE(defaults.value(SettingsKeys::translateToEnglish.key()).toBool());

    service->setInputLanguage(InputLanguage::Polish);
    service->setInputLanguage(InputLanguage::Polish);
    EXPECT_EQ(languageSpy.count(), 1);
    EXPECT_EQ(defaults.value(SettingsKeys::inputLanguage.key()).toString(), "pl");
    // The key is removed first, so the following line can only pass if setInputLanguageCode stores
    // the unchanged code again.
    defaults.remove(SettingsKeys::inputLanguage.key());
    service->setInputLanguageCode("pl");
    EXPECT_EQ(defaults.value(SettingsKeys::inputLanguage.key()).toString(), "pl");
    service->setInputLanguageCode("xx"); // not a language: ignored
    EXPECT_EQ(service->inputLanguageCode(), "pl");
    EXPECT_EQ(languageSpy.count(), 1);

    // A service built after the store reloads must read back true and Polish, so both choices
    // persisted and did not live only in memory.
    SettingsFile::reloadForTests();
    auto restarted = makeService();
    EXPECT_TRUE(restarted->translateToEnglish());
    EXPECT_EQ(restarted->inputLanguage(), InputLanguage::Polish);
}

TEST_F(TranscriptionServiceTest, ALoadDownloadsCreatesLoadsAndRemembersTheModel)
{
    auto service = makeService();
    StatusTrail trail(*service);
    LogCapture log;
    // This gate holds the fake engine's creation of base until it is opened, so the test can
    // observe the service while the download step is running.
    m_factory->createGates[base] = std::make_shared<Gate>();
    // Taken a second before the load, so the stored download date must come from this load.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    auto load = service->loadModel(base);
    // Status changes are posted: a read in the same turn still sees the old value.
    EXPECT_EQ(service->downloadStatus(), Status::notStarted());
    // The name and the initializing flag change at once, unlike the status, which only settle()
    // delivers.
    EXPECT_EQ(service->currentModelName(), base);
    EXPECT_TRUE(service->isInitializing());
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::downloading(0.0));

    m_factory->createGates[base]->open();
    // waitFor runs an event loop until the load task finishes.
    EXPECT_TRUE(QCoro::waitFor(load));
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::ready());
    // The trail starts at downloading because notStarted was never emitted. Loading sits between
    // the download and ready.
    EXPECT_EQ(trail.statuses, QList<Status>({Status::downloading(0.0), Status::loading(), Status::ready()}));
    EXPECT_FALSE(service->isInitializing());
    EXPECT_TRUE(service->hasSpeechEngine());
    EXPECT_TRUE(m_factory->engines.last()->loaded);
    // Success stores base as the last used model and records a download date for base only.
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), base);
    const auto date = Settings().modelDownloadDate(base);
    ASSERT_TRUE(date);
    EXPECT_GE(*date, before);
    EXPECT_FALSE(Settings().modelDownloadDate(tiny));

    EXPECT_EQ(log.lines(), QStringList({
                               LogLine::engineInitialising + base,
                               LogLine::modelDownloading,
                               LogLine::modelFolder + modelsPath(),
                               LogLine::hardwareMode + efficiencyOnThisMachine(),
                               LogLine::engineReady + base,
                           }));

    // The values the engine was created with.
    ASSERT_EQ(m_factory->configs.size(), 1);
    const EngineConfig& config = m_factory->configs[0];
    EXPECT_EQ(config.model, base);
    EXPECT_EQ(config.downloadBase, modelsPath());
    EXPECT_FALSE(config.modelRepo);
    EXPECT_FALSE(config.modelToken);
    EXPECT_FALSE(config.modelFolder);
    EXPECT_FALSE(config.tokenizerFolder);
    // Efficiency is what an engine gets when no hardware mode was set, as the next test's explicit
    // switch to Performance shows.
    EXPECT_EQ(config.computeUnits, ComputePolicy::Efficiency);
    EXPECT_TRUE(config.verbose);
    EXPECT_EQ(config.logLevel, EngineLogLevel::Info);
    EXPECT_FALSE(config.prewarm);
    // Creation is asked only to download. The model is loaded in a later step, which is why the
    // engine still ends up with loaded set.
    EXPECT_FALSE(config.load);
    EXPECT_TRUE(config.download);
    EXPECT_FALSE(config.useBackgroundDownloadSession);
    EXPECT_FALSE(config.refreshDownload);

    // Files on disk now: the next load says so, and moves the date.
    log.clear();
    // The first date is read now, and the short sleep ensures the second load's date can be
    // strictly later.
    const QDateTime firstDate = *Settings().modelDownloadDate(base);
    QThread::msleep(20);
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(base)));
    // The entry at index 1 follows engineInitialising. QList::value gives an empty string rather
    // than failing when the log is shorter.
    EXPECT_EQ(log.lines().value(1), LogLine::modelOnDisk);
    settle();
    // Entries from index 3 onward belong to the second load. It has no downloading step because
    // the files are already on disk.
    EXPECT_EQ(trail.statuses.mid(3), QList<Status>({Status::loading(), Status::ready()}));
    EXPECT_GT(*Settings().modelDownloadDate(base), firstDate);
}

TEST_F(TranscriptionServiceTest, HardwareModeChoosesTheComputePolicyAtCreationOnly)
{
    auto service = makeService();
    LogCapture log;
    // The mode is set before the load, so the engine created by that load gets Performance.
    m_settings->setHardwareMode(HardwareMode::Performance);
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    EXPECT_EQ(m_factory->configs.last().computeUnits, ComputePolicy::Performance);
    EXPECT_TRUE(log.contains(LogLine::hardwareMode + LogLine::hardwareModeThreads(true, cores(), cores())));

    m_settings->setHardwareMode(HardwareMode::Efficiency);
    settle();
    EXPECT_EQ(m_factory->configs.size(), 1); // nothing reloads

    // Efficiency halves the core count but keeps at least two whenever two or more exist: 8 gives
    // 4, 3 gives 2, 2 stays 2 and 1 stays 1. Performance keeps the full count.
    EXPECT_EQ(threadCountFor(ComputePolicy::Performance, 8), 8);
    EXPECT_EQ(threadCountFor(ComputePolicy::Efficiency, 8), 4);
    EXPECT_EQ(threadCountFor(ComputePolicy::Efficiency, 3), 2);
    EXPECT_EQ(threadCountFor(ComputePolicy::Efficiency, 2), 2);
    EXPECT_EQ(threadCountFor(ComputePolicy::Efficiency, 1), 1);
    EXPECT_EQ(threadCountFor(ComputePolicy::Performance, 1), 1);
    // Without an explicit count, the machine's cores are used, and the result is never below one.
    EXPECT_GE(threadCountFor(ComputePolicy::Efficiency), 1);
}

TEST_F(TranscriptionServiceTest, ASecondLoadWhileOneRunsChangesNothing)
{
    auto service = makeService();
    m_factory->createGates[base] = std::make_shared<Gate>();
    // The first load stays parked at creation, so it is still running when the second call
    // arrives.
    auto first = service->loadModel(base);
    settle();
    LogCapture log;
    QSignalSpy statusSpy(service.get(), &TranscriptionService::downloadStatusChanged);
    QSignalSpy nameSpy(service.get(), &TranscriptionService::currentModelNameChanged);

    auto second = service->loadModel(small);
    // The task is already finished straight after the call, so the refusal is decided
    // synchronously, before any event-loop turn.
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(failureKind(QCoro::waitFor(second)), Error::Kind::ModelLoadRunning);
    settle();
    EXPECT_EQ(log.lines(), QStringList({LogLine::engineAlreadyLoading}));
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(nameSpy.count(), 0);
    EXPECT_EQ(service->currentModelName(), base);
    EXPECT_EQ(m_factory->configs.size(), 1);

    // The held load is released and awaited so that it ends inside the test.
    m_factory->createGates[base]->open();
    EXPECT_TRUE(QCoro::waitFor(first));
}

TEST_F(TranscriptionServiceTest, CancelWithoutALoadDoesNothing)
{
    auto service = makeService();
    LogCapture log;
    QSignalSpy statusSpy(service.get(), &TranscriptionService::downloadStatusChanged);
    service->cancelLoading();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(statusSpy.count(), 0);
    // tiny is still the current name here, unlike the cancel cases below, where cancelling a
    // running load empties it.
    EXPECT_EQ(service->currentModelName(), tiny);
}

// Where the load is held when it is cancelled, and the line that ends it.
struct CancelCase
{
    // Used both as the gtest parameter name and as the printed label.
    const char* name;
    // True parks the fake at engine creation (the download step); false parks it at the model
    // load.
    bool holdCreation;
    // Creation also fails once the gate is released, so the cancelled load runs into an error.
    bool failCreation;
    // The log line expected after cancelRequested, naming where the cancelled load stopped.
    QString line;
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class TranscriptionServiceCancelTest : public TranscriptionServiceTest,
                                       public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(TranscriptionServiceCancelTest, EndsTheLoadSilently)
{
    const CancelCase& c = GetParam();
    auto service = makeService();
    // One gate, placed at creation or at the model load according to the case.
    auto gate = std::make_shared<Gate>();
    if (c.holdCreation)
        m_factory->createGates[base] = gate;
    else
        m_factory->loadGates[base] = gate;
    if (c.failCreation)
        m_factory->createErrors[base] = engineError("no network", "network down");

    auto load = service->loadModel(base);
    settle();
    // The load must be parked at the gate before the cancel, so that the cancel hits the chosen
    // step.
    ASSERT_TRUE(gate->isWaiting());
    LogCapture log;
    QSignalSpy statusSpy(service.get(), &TranscriptionService::downloadStatusChanged);
    service->cancelLoading();
    // At once, not posted.
    EXPECT_EQ(service->downloadStatus(), Status::notStarted());
    EXPECT_EQ(service->currentModelName(), "");
    EXPECT_FALSE(service->hasSpeechEngine());
    EXPECT_FALSE(service->isInitializing());

    gate->open();
    // Even the case whose creation fails ends as Cancelled rather than with the creation error.
    EXPECT_EQ(failureKind(QCoro::waitFor(load)), Error::Kind::Cancelled); // not a failure
    settle();
    EXPECT_EQ(log.lines(), QStringList({LogLine::cancelRequested, c.line}));
    EXPECT_EQ(service->downloadStatus(), Status::notStarted());
    // Exactly one notification, from the cancel's reset to notStarted; nothing the resumed load
    // posts afterwards gets through.
    EXPECT_EQ(statusSpy.count(), 1);
    EXPECT_FALSE(service->hasSpeechEngine());
    // A cancelled load stores neither the last used model nor a download date.
    EXPECT_FALSE(SettingsFile::standard().contains(SettingsKeys::lastUsedModel.key()));
    EXPECT_FALSE(Settings().modelDownloadDate(base));
}

// The third case both holds and fails creation, so its cancel ends with the error-time line rather
// than the after-download line.
INSTANTIATE_TEST_SUITE_P(
    Steps, TranscriptionServiceCancelTest,
    ::testing::Values(CancelCase{"DuringTheDownload", true, false, LogLine::cancelledAfterDownload},
                      CancelCase{"DuringTheModelLoad", false, false, LogLine::cancelledAfterLoad},
                      CancelCase{"DuringADownloadThatFails", true, true, LogLine::cancelledDuringError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptionServiceTest, StatusesPostedBeforeACancelNeverArriveAfterIt)
{
    auto service = makeService();
    m_factory->createGates[base] = std::make_shared<Gate>();
    auto load = service->loadModel(base); // posts downloading, not delivered yet
    // The cancel comes before any event-loop turn, so the posted downloading status is still
    // queued when the state resets.
    service->cancelLoading();
    settle();
    // After settle the queued status must have been dropped; had it been delivered, the status
    // would read downloading.
    EXPECT_EQ(service->downloadStatus(), Status::notStarted());
    m_factory->createGates[base]->open();
    // The load is released so its coroutine ends; its result is not checked here.
    QCoro::waitFor(load);
}

// A cancelled load that resumes after a newer load started must not touch the newer load's
// engine, status, last used model or load date, whichever of the two finishes first.
class TranscriptionServiceStaleLoadTest : public TranscriptionServiceTest,
                                          public ::testing::WithParamInterface<bool>
{
};

TEST_P(TranscriptionServiceStaleLoadTest, NeverOverwritesTheNewerLoad)
{
    const bool oldFinishesFirst = GetParam();
    auto service = makeService();
    auto oldGate = std::make_shared<Gate>();
    auto newGate = std::make_shared<Gate>();
    // The old load is held at creation and the new one at the model load, so both can be parked at
    // the same time.
    m_factory->createGates[base] = oldGate;
    m_factory->loadGates[small] = newGate;

    auto oldLoad = service->loadModel(base);
    settle();
    // switchModel cancels the running base load and shows loading at once, without waiting for
    // settle.
    auto switched = service->switchModel(small);
    EXPECT_EQ(service->downloadStatus(), Status::loading());
    settle();
    ASSERT_TRUE(newGate->isWaiting());

    LogCapture log;
    if (oldFinishesFirst) {
        oldGate->open();
        EXPECT_EQ(failureKind(QCoro::waitFor(oldLoad)), Error::Kind::Cancelled);
        settle();
        EXPECT_TRUE(service->isInitializing());
        EXPECT_EQ(service->currentModelName(), small);
        EXPECT_EQ(service->downloadStatus(), Status::loading());
        EXPECT_TRUE(service->hasSpeechEngine()); // the new load's engine, kept
        newGate->open();
        EXPECT_TRUE(QCoro::waitFor(switched));
    } else {
        newGate->open();
        EXPECT_TRUE(QCoro::waitFor(switched));
        oldGate->open();
        EXPECT_EQ(failureKind(QCoro::waitFor(oldLoad)), Error::Kind::Cancelled);
    }
    settle();
    // In either order, the old load logs its cancel at the download step, where its gate held it.
    EXPECT_TRUE(log.contains(LogLine::cancelledAfterDownload));
    EXPECT_EQ(service->downloadStatus(), Status::ready());
    EXPECT_EQ(service->currentModelName(), small);
    EXPECT_FALSE(service->isInitializing());
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), small);
    EXPECT_TRUE(Settings().modelDownloadDate(small));
    EXPECT_FALSE(Settings().modelDownloadDate(base));
    // The engine serving is the one of the newer load.
    ASSERT_EQ(m_factory->engines.size(), 2);
    // Two engines exist: base's, created by the stale load after its gate opened, and small's.
    // Only small's has a loaded model.
    for (const auto& engine : m_factory->engines)
        EXPECT_EQ(engine->loaded, engine->variant == small) << engine->variant.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Order, TranscriptionServiceStaleLoadTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "OldLoadResumesWhileTheNewOneRuns" : "OldLoadResumesAfterTheNewOne");
});

TEST_F(TranscriptionServiceTest, AFailedLoadReportsAndKeepsTheLastModel)
{
    auto service = makeService();
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    settle();
    LogCapture log;

    // Creation fails: the previous engine stays.
    m_factory->createErrors[base] =
        engineError("The server refused the download (HTTP 500).", "HTTP 500 for x");
    // engineError's first text becomes the failed status and its second the engineFailed log
    // entry, as the checks below show.
    const auto failure = QCoro::waitFor(service->loadModel(base));
    ASSERT_FALSE(failure);
    // A creation error is reported as ModelNotLoaded.
    EXPECT_EQ(failure.error().kind(), Error::Kind::ModelNotLoaded);
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::failed("The server refused the download (HTTP 500)."));
    EXPECT_TRUE(log.contains(LogLine::engineFailed + "HTTP 500 for x"));
    EXPECT_FALSE(service->isInitializing());
    // The stored last used model stays tiny while currentModelName moves to base: the name follows
    // the attempt, but the stored choice changes only on success.
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), tiny);
    EXPECT_FALSE(Settings().modelDownloadDate(base));
    EXPECT_TRUE(service->hasSpeechEngine());
    EXPECT_EQ(service->currentModelName(), base);

    // The model load fails: the new engine is kept, unloaded.
    m_factory->loadErrors[small] = engineError("The model file could not be loaded: bad magic", "bad magic");
    EXPECT_FALSE(QCoro::waitFor(service->loadModel(small)));
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::failed("The model file could not be loaded: bad magic"));
    // Two engines: tiny's and the new small one. Base's creation failed, so it added none.
    EXPECT_EQ(m_factory->engines.size(), 2);
    EXPECT_FALSE(m_factory->engines.last()->loaded);
    EXPECT_EQ(SettingsFile::standard().value(SettingsKeys::lastUsedModel.key()).toString(), tiny);

    // The next load starts from scratch.
    m_factory->loadErrors.clear();
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(small)));
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::ready());
}

TEST_F(TranscriptionServiceTest, SwitchModel)
{
    auto service = makeService();
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(tiny)));
    settle();

    // To the current model while ready: one line, nothing else.
    LogCapture log;
    QSignalSpy statusSpy(service.get(), &TranscriptionService::downloadStatusChanged);
    EXPECT_TRUE(QCoro::waitFor(service->switchModel(tiny)));
    settle();
    EXPECT_EQ(log.lines(), QStringList({LogLine::modelAlreadyLoaded(tiny)}));
    EXPECT_EQ(statusSpy.count(), 0);
    // Still only tiny's config, so no engine was created.
    EXPECT_EQ(m_factory->configs.size(), 1);

    // To another model: loading at once, no engine, then a full load.
    log.clear();
    m_factory->createGates[base] = std::make_shared<Gate>();
    // The status reads loading synchronously here, unlike loadModel, whose statuses only show
    // after settle.
    auto switched = service->switchModel(base);
    EXPECT_EQ(service->downloadStatus(), Status::loading());
    EXPECT_FALSE(service->hasSpeechEngine());
    EXPECT_EQ(service->currentModelName(), base);
    m_factory->createGates[base]->open();
    EXPECT_TRUE(QCoro::waitFor(switched));
    settle();
    // The switch logs its own entry before the load's entries.
    EXPECT_EQ(log.lines().value(0), LogLine::switchingModel + base);
    EXPECT_EQ(service->downloadStatus(), Status::ready());

    // To the current model while failed: a full load runs.
    m_factory->loadErrors[small] = engineError("broken", "broken");
    EXPECT_FALSE(QCoro::waitFor(service->switchModel(small)));
    settle();
    m_factory->loadErrors.clear();
    // The configs are counted now, so the retry below can be shown to create a new engine.
    const int created = m_factory->configs.size();
    EXPECT_TRUE(QCoro::waitFor(service->switchModel(small)));
    settle();
    // One more config: a current model whose load failed is loaded again from scratch, not treated
    // as already loaded.
    EXPECT_EQ(m_factory->configs.size(), created + 1);
    EXPECT_EQ(service->downloadStatus(), Status::ready());
}

TEST_F(TranscriptionServiceTest, UpdateFetchesAFreshCopyWhileTheOldEngineServes)
{
    auto service = makeService();
    EXPECT_TRUE(QCoro::waitFor(service->loadModel(base)));
    settle();
    // Kept to check that the update ends with a different engine.
    const auto oldEngine = m_factory->engines.last();
    LogCapture log;

    m_factory->createGates[base] = std::make_shared<Gate>();
    auto update = service->updateModel(base);
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::downloading(0.0));
    // The update creates its engine with refreshDownload set, so the files are fetched again even
    // though they are on disk.
    EXPECT_TRUE(m_factory->configs.last().refreshDownload);
    // The files are not deleted first, and the old engine serves until the new one exists.
    EXPECT_TRUE(ModelStore::isModelDownloaded(base));
    EXPECT_TRUE(service->hasSpeechEngine());

    m_factory->createGates[base]->open();
    EXPECT_TRUE(QCoro::waitFor(update));
    settle();
    // The downloaded-model cache fills asynchronously, so waitUntil polls for base instead of
    // reading it once.
    EXPECT_TRUE(waitUntil([&] { return service->cachedDownloadedModels().contains(base); }));
    // The update logs its own entry first, and the downloading entry at index 2 shows the download
    // ran although the files were present.
    EXPECT_EQ(log.lines().value(0), LogLine::updatingModel + base);
    EXPECT_EQ(log.lines().value(2), LogLine::modelDownloading);
    EXPECT_NE(m_factory->engines.last(), oldEngine);
    EXPECT_EQ(service->downloadStatus(), Status::ready());

    // A failed update leaves the files and the engine the user had.
    m_factory->createErrors[base] = engineError("The connection broke off during the download.", "dropped");
    const auto failure = QCoro::waitFor(service->updateModel(base));
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error().kind(), Error::Kind::ModelNotLoaded);
    settle();
    EXPECT_EQ(service->downloadStatus(), Status::failed("The connection broke off during the download."));
    // The files and the old engine both survive the failed update.
    EXPECT_TRUE(ModelStore::isModelDownloaded(base));
    EXPECT_TRUE(service->hasSpeechEngine());
}

TEST_F(TranscriptionServiceTest, RefreshCacheScansOffTheMainThreadAndPublishesOnIt)
{
    auto service = makeService();
    QDir().mkpath(ModelStore::variantDirectory(small));
    // A marker file in small's variant directory is what makes small count as downloaded.
    QFile marker(ModelStore::markerPath(small));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // 123 bytes, so the expected total size is exactly the marker's size.
    marker.write(QByteArray(123, 'm'));
    marker.close();

    QSignalSpy modelsSpy(service.get(), &TranscriptionService::cachedDownloadedModelsChanged);
    QSignalSpy sizeSpy(service.get(), &TranscriptionService::cachedTotalSizeChanged);
    QSignalSpy refreshed(service.get(), &TranscriptionService::cacheRefreshed);
    service->refreshCache();
    EXPECT_TRUE(service->cachedDownloadedModels().isEmpty()); // returns at once
    // Waits up to ten seconds for the scan's result to come back to the main thread.
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(service->cachedDownloadedModels(), QSet<QString>({small}));
    EXPECT_EQ(service->cachedTotalSize(), 123);
    EXPECT_EQ(modelsSpy.count(), 1);
    EXPECT_EQ(sizeSpy.count(), 1);

    // A second scan that finds the same set and size emits cacheRefreshed but neither change
    // signal.
    service->refreshCache();
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(modelsSpy.count(), 1); // same picture: no notification
    EXPECT_EQ(sizeSpy.count(), 1);

    // A refresh whose service is gone does nothing.
    service->refreshCache();
    service.reset();
    // settle gives the pending scan result its turn after the service is gone.
    settle();
}

// Makes the protected setDownloadStatus callable and inherits the constructors, so the test can
// post statuses directly from any thread.
class StatusPoster : public TranscriptionService
{
public:
    using TranscriptionService::setDownloadStatus;
    using TranscriptionService::TranscriptionService;
};

TEST_F(TranscriptionServiceTest, SetDownloadStatusPostsToTheMainThreadInOrder)
{
    // Built with the fixture's factory and settings; settle runs any startup events before the
    // trail attaches.
    StatusPoster service(m_factory, *m_settings);
    settle();
    StatusTrail trail(service);
    // Three statuses set from a worker thread must reach the main thread in the order they were
    // set.
    QThread* worker = QThread::create([&] {
        service.setDownloadStatus(Status::downloading(0.0));
        service.setDownloadStatus(Status::loading());
        service.setDownloadStatus(Status::failed("x"));
    });
    worker->start();
    // Joining the worker ensures all three posts are queued before the checks run.
    worker->wait();
    delete worker;
    // Nothing is applied yet: posting defers storing the value as well as the signal.
    EXPECT_EQ(service.downloadStatus(), Status::notStarted());
    settle();
    EXPECT_EQ(trail.statuses,
              QList<Status>({Status::downloading(0.0), Status::loading(), Status::failed("x")}));

    // On the main thread the status is still posted rather than applied at once.
    service.setDownloadStatus(Status::ready());
    EXPECT_EQ(service.downloadStatus(), Status::failed("x"));
    settle();
    EXPECT_EQ(service.downloadStatus(), Status::ready());
    service.setDownloadStatus(Status::ready());
    settle();
    EXPECT_EQ(trail.statuses.size(), 4); // the same value notifies nothing
}

} // namespace
