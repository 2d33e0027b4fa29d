#pragma once

#include <QSettings>

// The application's persistent key/value store: QSettings with organisation and application
// "Quillo" in the native format (~/.config/Quillo/Quillo.conf). Main thread only.
namespace UserDefaults {

QSettings& standard();

// Drops the cached QSettings object after syncing it, so the next standard() reads the file anew
// (as a restarted process would). For tests.
void reloadForTests();

} // namespace UserDefaults
