#pragma once

// Makes the settings window's own icons and logo (settings.qrc) available; safe to call often.
void initSettingsResources();
