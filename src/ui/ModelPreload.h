#pragma once

#include <QCoro/QCoroTask>

class Settings;
class TranscriptionService;

// Loads the last used model (Settings::lastUsedModel, else the tiny model) when onboarding is
// complete and no model is ready; the tray panel runs it each time it is shown. A failed load is
// dropped here: the service reports it itself, and the next opening of the panel tries again. Main
// thread.
namespace ModelPreload {

QCoro::Task<> run(TranscriptionService& service, const Settings& settings);

} // namespace ModelPreload
