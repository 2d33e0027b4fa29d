#include "app/AppServices.h"

#include "app/GlobalHotkey.h"
#include "app/NoticingPasteKeystroke.h"
#include "dictation/AudioRecorder.h"
#include "dictation/ClipboardService.h"
#include "dictation/RecordingFolder.h"
#include "dictation/RecordingService.h"
#include "platform/Log.h"
#include "platform/LogCategories.h"
#include "platform/PlatformServices.h"
#include "platform/linux/LinuxPlatform.h"
#include "settings/AdvancedSettings.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WorkerThreads.h"

#include <QThreadPool>

namespace {

std::weak_ptr<NoticingPasteKeystroke>& sharedPasteKeystroke()
{
    static std::weak_ptr<NoticingPasteKeystroke> keystroke;
    return keystroke;
}

} // namespace

void AppServices::installPlatform()
{
    PlatformServices::install(createPlatform());
}

void AppServices::clearLeftoverRecordings()
{
    const RecordingFolder folder = RecordingFolder::forEnvironment();
    if (const QString problem = folder.prepare(); !problem.isEmpty()) {
        Log::warning(LogCategory::app(), QStringLiteral("⚠️ ") + problem);
        return;
    }
    if (const int removed = folder.removeLeftovers(); removed > 0)
        Log::info(LogCategory::app(),
                  QStringLiteral("🗑️ Aufnahmen eines früheren Laufs gelöscht: %1").arg(removed));
}

void AppServices::installRecordingServiceFactory()
{
    RecordingService::setSharedFactory([] {
        // The transcription service is itself a process-wide instance that is never destroyed.
        const std::shared_ptr<TranscriptionRequester> transcription(&TranscriptionService::shared(),
                                                                    [](TranscriptionRequester*) {});
        const auto keystroke =
            std::make_shared<NoticingPasteKeystroke>(PlatformServices::current().pasteKeystroke());
        sharedPasteKeystroke() = keystroke;
        return std::make_unique<RecordingService>(RecordingService::Collaborators{
            .audioRecorder = std::make_shared<AudioRecorder>(),
            .transcriptionService = transcription,
            .clipboardService = std::make_shared<ClipboardService>(keystroke, nullptr, nullptr,
                                                                   ClipboardService::applicationOptions),
            .microphoneAccess = PlatformServices::current().microphoneAccess(),
        });
    });
}

std::shared_ptr<NoticingPasteKeystroke> AppServices::pasteKeystroke()
{
    return sharedPasteKeystroke().lock();
}

std::unique_ptr<HotkeyTap> AppServices::makeHotkeyTap()
{
    return std::make_unique<GlobalHotkey>(PlatformServices::current().keyboardHook(),
                                          AdvancedSettings::shared());
}

void AppServices::finishWork()
{
    TranscriptionService& transcription = TranscriptionService::shared();
    if (transcription.isInitializing())
        transcription.cancelLoading();
    transcription.cancelTranscriptions();
    WorkerThreads::engine()->waitForDone();
    WorkerThreads::background()->waitForDone();
}
