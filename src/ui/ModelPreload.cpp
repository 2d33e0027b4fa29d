#include "ui/ModelPreload.h"

#include "platform/UserDefaults.h"
#include "transcription/TranscriptionService.h"

namespace ModelPreload {

QCoro::Task<> run(TranscriptionService& service)
{
    QSettings& defaults = UserDefaults::standard();
    if (!defaults.value(QStringLiteral("onboardingCompleted"), false).toBool())
        co_return;
    if (service.downloadStatus().isReady())
        co_return;
    QString name = defaults.value(TranscriptionService::lastUsedModelKey).toString();
    if (name.isEmpty())
        name = TranscriptionService::defaultModelName;
    co_await service.loadModel(name);
}

} // namespace ModelPreload
