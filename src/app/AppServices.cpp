#include "app/AppServices.h"

#include "app/GlobalHotkey.h"
#include "app/NoticingPasteKeystroke.h"
#include "core/Log.h"
#include "core/LogCategories.h"
#include "dictation/AudioRecorder.h"
#include "dictation/ClipboardService.h"
#include "dictation/DictationCommands.h"
#include "dictation/RecordingFolder.h"
#include "platform/linux/LinuxPlatform.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperSpeechEngine.h"
#include "transcription/WorkerThreads.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

namespace {

// The longest the end waits for a cancelled recording to hand back its file.
constexpr int recordingStopLimitMs = 5000;

} // namespace

AppServices::Backends AppServices::desktop(Settings& settings)
{
    Backends backends;
    PlatformOptions options;
    options.readInputDevices = settings.inputDeviceHotkey.value();
    options.loadRestoreToken = [&settings] { return settings.remoteDesktopRestoreToken.value(); };
    options.storeRestoreToken = [&settings](const QString& token) {
        settings.remoteDesktopRestoreToken.set(token);
    };
    backends.platform = createPlatform(options);
    return backends;
}

AppServices::AppServices(Backends backends) : AppServices(std::make_unique<Settings>(), std::move(backends))
{
}

AppServices::AppServices(std::unique_ptr<Settings> settings, Backends backends)
    : m_settings(std::move(settings)),
      m_platform(backends.platform ? std::move(backends.platform)
                                   : std::make_unique<PlatformServices>(PlatformServices::Parts{})),
      m_history(std::make_unique<TranscriptionHistory>(m_settings.get()))
{
    m_transcription = std::make_shared<TranscriptionService>(
        backends.engineFactory ? std::move(backends.engineFactory) : std::make_shared<WhisperEngineFactory>(),
        *m_settings);
    m_pasteKeystroke = std::make_shared<NoticingPasteKeystroke>(m_platform->pasteKeystroke());

    RecordingService::Collaborators recording = std::move(backends.recording);
    if (!recording.audioRecorder)
        recording.audioRecorder =
            std::make_shared<AudioRecorder>(m_platform->audioInput(), RecordingFolder::forEnvironment());
    if (!recording.transcriptionService)
        recording.transcriptionService = m_transcription;
    if (!recording.clipboardService) {
        auto clipboard = std::make_shared<ClipboardService>(
            m_pasteKeystroke, m_platform->clipboardWriter(), m_platform->notifications(),
            ClipboardService::optionsOf(*m_settings, m_hotkeyStatus));
        m_clipboard = clipboard.get();
        recording.clipboardService = std::move(clipboard);
    }
    if (!recording.microphoneAccess)
        recording.microphoneAccess = m_platform->microphoneAccess();
    recording.history = m_history.get();
    m_recording = std::make_unique<RecordingService>(std::move(recording));

    // The task of each action keeps running after its handle is dropped.
    RecordingService* service = m_recording.get();
    m_hotkey = std::make_unique<GlobalHotkey>(m_platform->keyboardHook(), *m_settings, m_hotkeyStatus,
                                              m_hotkeyRecording,
                                              GlobalHotkey::Actions{
                                                  .start = [service] { service->startRecording(); },
                                                  .stop = [service] { service->stopRecording(); },
                                                  .cancel = [service] { service->cancel(); },
                                              },
                                              m_platform->notifications());
    // Escape cancels while a recording starts or runs.
    QObject::connect(service, &RecordingService::recordingActiveChanged, m_hotkey.get(),
                     &GlobalHotkey::setCancelKeyActive);
    // A recording that ended by itself leaves the hotkey let go of, so the next press or toggle
    // starts a new dictation instead of stopping the one that is over.
    QObject::connect(service, &RecordingService::recordingEndedEarly, m_hotkey.get(), &GlobalHotkey::letGo);
    m_commands = std::make_unique<DictationCommands>(*m_recording, m_hotkey.get());
}

AppServices::~AppServices()
{
    finishWork();
}

void AppServices::clearLeftoverRecordings()
{
    const RecordingFolder folder = RecordingFolder::forEnvironment();
    if (const Result<> prepared = folder.prepare(); !prepared) {
        Log::warning(LogCategory::app(), QStringLiteral("⚠️ ") + prepared.error().detail());
        return;
    }
    if (const int removed = folder.removeLeftovers(); removed > 0)
        Log::info(LogCategory::app(),
                  QStringLiteral("🗑️ Aufnahmen eines früheren Laufs gelöscht: %1").arg(removed));
}

void AppServices::finishWork()
{
    // A recording stops and its audio goes; the recorder hands the file back on the event loop,
    // which no longer runs, so a short one of our own waits for it.
    if (m_recording->isBusy()) {
        QEventLoop loop;
        bool done = false;
        m_recording->cancel().then([&] {
            done = true;
            loop.quit();
        });
        if (!done) {
            QTimer::singleShot(recordingStopLimitMs, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (m_transcription->isInitializing())
        m_transcription->cancelLoading();
    m_transcription->cancelTranscriptions();
    WorkerThreads::engine()->waitForDone();
    WorkerThreads::background()->waitForDone();
    // What the worker threads handed back resumes the tasks that wait for it while everything
    // they return to still exists; cancelled, they end without pasting or storing anything.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}
