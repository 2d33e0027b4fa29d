// Translations and icons: every text id the views use exists in German and English, the locale
// chooses, and every symbol of the icon table draws.
#include "UiTestSupport.h"

#include "ui/Icons.h"
#include "ui/Localization.h"

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTranslator>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every literal id passed to qtTrId in the sources of the given folders.
QSet<QString> idsUsedIn(const QStringList& folders)
{
    QSet<QString> ids;
    const QString root = qEnvironmentVariable("QUILLO_SOURCE_DIR");
    // qtTrId("id") and the helpers that look an id up with an English fallback.
    static const QRegularExpression call(
        QStringLiteral(R"((?:qtTrId|\btext|engineText)\(\s*"([A-Za-z]+(?:\.[A-Za-z0-9]+)*)\")"));
    static const QRegularExpression table(QStringLiteral(R"(\{?\s*"((?:settings|menu|history|onboarding)\.[A-Za-z.]+)\")"));
    for (const QString& folder : folders) {
        QDirIterator it(root + QStringLiteral("/src/") + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            for (const auto& re : {call, table}) {
                auto matches = re.globalMatch(source);
                while (matches.hasNext())
                    ids.insert(matches.next().captured(1));
            }
        }
    }
    return ids;
}

TEST(Localization, EveryIdUsedHasAGermanAndAnEnglishText)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QUILLO_SOURCE_DIR"));
    const QSet<QString> ids = idsUsedIn({QStringLiteral("ui"), QStringLiteral("transcription"), QStringLiteral("dictation"),
                                         QStringLiteral("history"), QStringLiteral("settings"), QStringLiteral("app")});
    ASSERT_GT(ids.size(), 40);
    for (const QString& language : Localization::availableLanguages()) {
        // Every catalogue compiled in for the language (the settings window has one of its own).
        std::vector<std::unique_ptr<QTranslator>> catalogues;
        const QStringList files = QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("*_%1.qm").arg(language)});
        ASSERT_FALSE(files.isEmpty()) << language.toStdString();
        for (const QString& file : files) {
            catalogues.push_back(std::make_unique<QTranslator>());
            ASSERT_TRUE(catalogues.back()->load(QStringLiteral(":/i18n/") + file));
        }
        for (const QString& id : ids) {
            QString text;
            for (const auto& catalogue : catalogues) {
                const QByteArray key = id.toUtf8();
                text = catalogue->translate(nullptr, key.constData());
                if (text.isEmpty())  // plural texts answer only with a count
                    text = catalogue->translate(nullptr, key.constData(), nullptr, 2);
                if (!text.isEmpty())
                    break;
            }
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << ": " << id.toStdString();
        }
    }
}

TEST(Localization, TheLocaleChoosesGermanOrEnglish)
{
    EXPECT_EQ(Localization::install(QLocale(QLocale::German, QLocale::Austria)), QStringLiteral("de"));
    EXPECT_EQ(qtTrId("menu.ready"), QStringLiteral("Bereit"));
    EXPECT_EQ(qtTrId("Willkommen"), QStringLiteral("Willkommen"));
    EXPECT_EQ(qtTrId("history.ageMinutes", 1), QStringLiteral("vor 1 Minute"));

    EXPECT_EQ(Localization::install(QLocale(QLocale::French, QLocale::France)), QStringLiteral("en"));
    EXPECT_EQ(qtTrId("menu.ready"), QStringLiteral("Ready"));
    EXPECT_EQ(qtTrId("Willkommen"), QStringLiteral("Willkommen"));
    EXPECT_EQ(qtTrId("history.ageMinutes", 3), QStringLiteral("3 minutes ago"));

    EXPECT_EQ(Localization::install(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("en"));
}

TEST(Icons, EverySymbolDrawsInTheColourAskedFor)
{
    for (const QString& symbol : Icons::symbols()) {
        ASSERT_TRUE(Icons::hasFallback(symbol)) << symbol.toStdString();
        const QIcon icon = Icons::icon(symbol, QColor(255, 0, 0));
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            icon.paint(&p, image.rect());
        }
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++red;
            }
        }
        EXPECT_GT(red, 20) << symbol.toStdString();
        EXPECT_FALSE(Icons::icon(symbol).isNull()) << symbol.toStdString();
    }
}

} // namespace
