#pragma once

#include <QLocale>
#include <QString>

// The application's texts: ID-based translations (qtTrId) compiled into the binary, German and
// English. The system locale chooses; English answers every key the chosen language lacks, so
// no key ever shows as its bare id. Main thread.
namespace Localization {

// Installs the translations for `locale` (the system locale unless given), replacing earlier
// ones. Returns the language code in use ("de" or "en").
QString install(const QLocale& locale = QLocale::system());

// The language codes that ship with the application.
QStringList availableLanguages();

} // namespace Localization
