#include "ui/SettingsResources.h"

#include <QtGlobal>

static void initSettingsQrc()
{
    // The resources of a static library are only linked in when something refers to them.
    Q_INIT_RESOURCE(settings);
}

void initSettingsResources()
{
    static const bool done = [] {
        initSettingsQrc();
        return true;
    }();
    Q_UNUSED(done);
}
