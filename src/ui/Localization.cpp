/*
 * Manages up to five translators on the application. There are always English fallbacks for the
 * app and settings catalogues. For a non-English choice there are also locale catalogues for both
 * and Qt's own qtbase translations. install() rebuilds them all in order and picks the first of
 * the locale's UI languages that availableLanguages lists, defaulting to English.
 */
#include "ui/Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator>& fallbackTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator>& localeTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator> load(const QString& language,
                                  const QString& catalogue = QStringLiteral("quillo"))
{
    auto translator = std::make_unique<QTranslator>();
    // Catalogues come from resources such as :/i18n/quillo_de.qm. A missing one gives nullptr,
    // which replace() treats as nothing to install.
    if (!translator->load(QStringLiteral(":/i18n/%1_%2.qm").arg(catalogue, language)))
        return nullptr;
    return translator;
}

// The settings window's texts live in a catalogue of their own.
std::unique_ptr<QTranslator>& settingsFallbackTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator>& settingsLocaleTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Qt's own texts (the buttons of its file and message dialogs), from Qt's translations.
std::unique_ptr<QTranslator>& qtTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator> loadQt(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    // Looked up as qtbase_<language> in Qt's installed translations directory; QTranslator adds
    // the .qm suffix.
    if (!translator->load(QStringLiteral("qtbase_") + language,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

void replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next)
{
    // The old translator is removed from the application before the assignment below destroys it.
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot = std::move(next);
    if (slot)
        QCoreApplication::installTranslator(slot.get());
}

} // namespace

namespace Localization {

QStringList availableLanguages()
{
    return {QStringLiteral("de"), QStringLiteral("en")};
}

QString install(const QLocale& locale)
{
    // Translators installed later are asked first: English goes in first as the fallback.
    replace(localeTranslator(), nullptr);
    replace(settingsLocaleTranslator(), nullptr);
    replace(qtTranslator(), nullptr);
    // The locale slots were emptied first, so reinstalling the fallbacks here keeps English at the
    // bottom of the lookup order on every call.
    replace(fallbackTranslator(), load(QStringLiteral("en")));
    replace(settingsFallbackTranslator(), load(QStringLiteral("en"), QStringLiteral("quillo_settings")));

    QString chosen = QStringLiteral("en");
    for (const QString& name : locale.uiLanguages()) {
        // Only the language part counts: "de-AT" and "de_DE" both become "de". "pt-BR" is not
        // available, so the loop moves on to the next UI language.
        const QString language =
            name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (availableLanguages().contains(language)) {
            chosen = language;
            break;
        }
    }
    // English needs no further translators, because the fallbacks already cover it.
    if (chosen != QLatin1String("en")) {
        // Without Qt's translations installed its dialogs stay English; ours are translated still.
        replace(qtTranslator(), loadQt(chosen));
        replace(localeTranslator(), load(chosen));
        replace(settingsLocaleTranslator(), load(chosen, QStringLiteral("quillo_settings")));
    }
    return chosen;
}

} // namespace Localization
