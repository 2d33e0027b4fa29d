#pragma once

#include <QList>
#include <QString>

#include <optional>

// The spoken language of a dictation, or automatic detection. The raw value is the language code
// handed to the speech engine, stored under SettingsKeys::inputLanguage and recorded with each history entry.
enum class InputLanguage
{
    Automatic,
    German,
    English,
    French,
    Spanish,
    Italian,
    Portuguese,
    Dutch,
    Polish,
    Russian,
    Japanese,
    Chinese,
};

namespace InputLanguages {

// Every case, in the order the language picker lists them.
const QList<InputLanguage>& allCases();

QString rawValue(InputLanguage language);

// The case whose raw value is exactly `raw`; nothing for any other string.
std::optional<InputLanguage> fromRawValue(const QString& raw);

// The localized name ("language.german", ...).
QString displayName(InputLanguage language);

// The initial choice for a locale: the case of the locale's language code, else German for codes
// beginning with "de" and English for every other code; German when the locale names no language.
InputLanguage localeDefault(const QString& languageCode);
InputLanguage localeDefault();

} // namespace InputLanguages
