/*
 * One constant table pairs each InputLanguage with its language code. The case list and the
 * conversions to and from raw values hand that table to RawValueTable helpers. displayName maps
 * each case to a qtTrId id, and localeDefault turns a locale's language code into the initial
 * case.
 */
#include "transcription/InputLanguage.h"

#include "settings/RawValueTable.h"

#include <QLocale>

#include <array>

namespace {

struct LanguageRow
{
    InputLanguage value;
    const char* raw;
};

constexpr std::array<LanguageRow, 12> kLanguages{{
    {InputLanguage::Automatic, "auto"},
    {InputLanguage::German, "de"},
    {InputLanguage::English, "en"},
    {InputLanguage::French, "fr"},
    {InputLanguage::Spanish, "es"},
    {InputLanguage::Italian, "it"},
    {InputLanguage::Portuguese, "pt"},
    {InputLanguage::Dutch, "nl"},
    {InputLanguage::Polish, "pl"},
    {InputLanguage::Russian, "ru"},
    {InputLanguage::Japanese, "ja"},
    {InputLanguage::Chinese, "zh"},
}};
static_assert(RawValueTable::hasDistinctRows(kLanguages));

} // namespace

const QList<InputLanguage>& InputLanguages::allCases()
{
    // Built once on the first call as a function-local static; the same list is returned by
    // reference afterwards.
    static const QList<InputLanguage> cases = RawValueTable::allCases(kLanguages);
    return cases;
}

QString InputLanguages::rawValue(InputLanguage language)
{
    return RawValueTable::rawValue(kLanguages, language);
}

std::optional<InputLanguage> InputLanguages::fromRawValue(const QString& raw)
{
    return RawValueTable::fromRawValue(kLanguages, raw);
}

QString InputLanguages::displayName(InputLanguage language)
{
    switch (language) {
    case InputLanguage::Automatic:
        //% "Automatic"
        return qtTrId("language.auto");
    case InputLanguage::German:
        //% "German"
        return qtTrId("language.german");
    case InputLanguage::English:
        //% "English"
        return qtTrId("language.english");
    case InputLanguage::French:
        //% "French"
        return qtTrId("language.french");
    case InputLanguage::Spanish:
        //% "Spanish"
        return qtTrId("language.spanish");
    case InputLanguage::Italian:
        //% "Italian"
        return qtTrId("language.italian");
    case InputLanguage::Portuguese:
        //% "Portuguese"
        return qtTrId("language.portuguese");
    case InputLanguage::Dutch:
        //% "Dutch"
        return qtTrId("language.dutch");
    case InputLanguage::Polish:
        //% "Polish"
        return qtTrId("language.polish");
    case InputLanguage::Russian:
        //% "Russian"
        return qtTrId("language.russian");
    case InputLanguage::Japanese:
        //% "Japanese"
        return qtTrId("language.japanese");
    case InputLanguage::Chinese:
        //% "Chinese"
        return qtTrId("language.chinese");
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return QString();
}

InputLanguage InputLanguages::localeDefault(const QString& languageCode)
{
    if (languageCode.isEmpty())
        return InputLanguage::German;
    // Example: "fr" gives French. "de-AT" has no exact match but starts with "de", so it gives
    // German. "sv" gives English. The code "auto" matches Automatic exactly.
    if (const auto exact = fromRawValue(languageCode))
        return *exact;
    return languageCode.startsWith(QLatin1String("de")) ? InputLanguage::German : InputLanguage::English;
}

InputLanguage InputLanguages::localeDefault()
{
    const QLocale locale;
    // The C locale and AnyLanguage name no language, so they take the empty-code branch and give
    // German.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return localeDefault(QString());
    return localeDefault(QLocale::languageToCode(locale.language()));
}
