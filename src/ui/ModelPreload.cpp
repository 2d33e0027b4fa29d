/*
 * Starts a load only once onboarding is complete and no model is ready. The last used model comes
 * first; an empty setting falls back to the service's default name.
 */
#include "ui/ModelPreload.h"

#include "settings/Settings.h"
#include "transcription/TranscriptionService.h"

namespace ModelPreload {

QCoro::Task<> run(TranscriptionService& service, const Settings& settings)
{
    if (!settings.onboardingCompleted.value())
        co_return;
    if (service.downloadStatus().isReady())
        co_return;
    QString name = settings.lastUsedModel.value();
    if (name.isEmpty())
        name = TranscriptionService::defaultModelName;
    co_await service.loadModel(name);
}

} // namespace ModelPreload
