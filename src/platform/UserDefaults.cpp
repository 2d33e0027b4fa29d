/*
 * Creates one QSettings for the process on first use; reloadForTests syncs and destroys it, so
 * references returned earlier by standard() dangle afterwards.
 */
#include "platform/UserDefaults.h"

#include <memory>

namespace {
std::unique_ptr<QSettings>& instance()
{
    static std::unique_ptr<QSettings> settings;
    return settings;
}
} // namespace

QSettings& UserDefaults::standard()
{
    auto& settings = instance();
    if (!settings)
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QStringLiteral("Quillo"), QStringLiteral("Quillo"));
    return *settings;
}

void UserDefaults::reloadForTests()
{
    auto& settings = instance();
    if (settings)
        settings->sync();
    settings.reset();
}
