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
    {InputLanguage::automatic, "auto"},
    {InputLanguage::german, "de"},
    {InputLanguage::english, "en"},
    {InputLanguage::french, "fr"},
    {InputLanguage::spanish, "es"},
    {InputLanguage::italian, "it"},
    {InputLanguage::portuguese, "pt"},
    {InputLanguage::dutch, "nl"},
    {InputLanguage::polish, "pl"},
    {InputLanguage::russian, "ru"},
    {InputLanguage::japanese, "ja"},
    {InputLanguage::chinese, "zh"},
}};
static_assert(RawValueTable::hasDistinctRows(kLanguages));

} // namespace

const QList<InputLanguage>& InputLanguages::allCases()
{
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
    case InputLanguage::automatic:
        //% "Automatic"
        return qtTrId("language.auto");
    case InputLanguage::german:
        //% "German"
        return qtTrId("language.german");
    case InputLanguage::english:
        //% "English"
        return qtTrId("language.english");
    case InputLanguage::french:
        //% "French"
        return qtTrId("language.french");
    case InputLanguage::spanish:
        //% "Spanish"
        return qtTrId("language.spanish");
    case InputLanguage::italian:
        //% "Italian"
        return qtTrId("language.italian");
    case InputLanguage::portuguese:
        //% "Portuguese"
        return qtTrId("language.portuguese");
    case InputLanguage::dutch:
        //% "Dutch"
        return qtTrId("language.dutch");
    case InputLanguage::polish:
        //% "Polish"
        return qtTrId("language.polish");
    case InputLanguage::russian:
        //% "Russian"
        return qtTrId("language.russian");
    case InputLanguage::japanese:
        //% "Japanese"
        return qtTrId("language.japanese");
    case InputLanguage::chinese:
        //% "Chinese"
        return qtTrId("language.chinese");
    }
    return QString();
}

InputLanguage InputLanguages::localeDefault(const QString& languageCode)
{
    if (languageCode.isEmpty())
        return InputLanguage::german;
    if (const auto exact = fromRawValue(languageCode))
        return *exact;
    return languageCode.startsWith(QLatin1String("de")) ? InputLanguage::german : InputLanguage::english;
}

InputLanguage InputLanguages::localeDefault()
{
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return localeDefault(QString());
    return localeDefault(QLocale::languageToCode(locale.language()));
}
