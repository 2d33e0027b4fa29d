#include "ui/ModelPreload.h"

#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "transcription/TranscriptionService.h"

namespace ModelPreload {

QCoro::Task<> run(TranscriptionService& service)
{
    if (!SettingsStore::value(SettingsKeys::onboardingCompleted))
        co_return;
    if (service.downloadStatus().isReady())
        co_return;
    QString name = SettingsStore::value(SettingsKeys::lastUsedModel);
    if (name.isEmpty())
        name = TranscriptionService::defaultModelName;
    co_await service.loadModel(name);
}

} // namespace ModelPreload
