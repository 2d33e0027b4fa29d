#include "ui/Localization.h"

#include <QCoreApplication>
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

std::unique_ptr<QTranslator> load(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/quillo_%1.qm").arg(language)))
        return nullptr;
    return translator;
}

void replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next)
{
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
    replace(fallbackTranslator(), load(QStringLiteral("en")));

    QString chosen = QStringLiteral("en");
    for (const QString& name : locale.uiLanguages()) {
        const QString language = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (availableLanguages().contains(language)) {
            chosen = language;
            break;
        }
    }
    if (chosen != QLatin1String("en"))
        replace(localeTranslator(), load(chosen));
    return chosen;
}

} // namespace Localization
