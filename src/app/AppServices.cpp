#include "app/AppServices.h"

#include "app/GlobalHotkey.h"
#include "dictation/AudioRecorder.h"
#include "dictation/ClipboardService.h"
#include "dictation/RecordingService.h"
#include "platform/PlatformServices.h"
#include "platform/linux/LinuxPlatform.h"
#include "settings/AdvancedSettings.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WorkerThreads.h"

#include <QThreadPool>

void AppServices::installPlatform()
{
    PlatformServices::install(createPlatform());
}

void AppServices::installRecordingServiceFactory()
{
    RecordingService::setSharedFactory([] {
        // The transcription service is itself a process-wide instance that is never destroyed.
        const std::shared_ptr<TranscriptionRequester> transcription(&TranscriptionService::shared(),
                                                                    [](TranscriptionRequester*) {});
        return std::make_unique<RecordingService>(RecordingService::Collaborators{
            .audioRecorder = std::make_shared<AudioRecorder>(),
            .transcriptionService = transcription,
            .clipboardService = std::make_shared<ClipboardService>(),
            .microphoneAccess = PlatformServices::current().microphoneAccess(),
        });
    });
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
    WorkerThreads::engine()->waitForDone();
    WorkerThreads::background()->waitForDone();
}
