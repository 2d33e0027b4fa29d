// Shared main() of the Qt-based test executables: every process gets its own configuration, data
// and runtime directories, so tests never read or write the user's real settings or models, and a
// text whose placeholders do not match its arguments fails the test that built it.
#include "support/PrivateHome.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_nextHandler = nullptr;
bool g_checkArguments = false;

// Executables that carry the translations see the English texts, as a user would; without them
// qtTrId() answers the bare id, which has no placeholders, so there is nothing to check.
void installEnglishTexts()
{
    for (const QString& catalogue : {QStringLiteral("quillo"), QStringLiteral("quillo_settings")}) {
        auto* translator = new QTranslator(qApp);
        if (translator->load(QStringLiteral(":/i18n/%1_en.qm").arg(catalogue))) {
            QCoreApplication::installTranslator(translator);
            g_checkArguments = true;
        } else {
            delete translator;
        }
    }
}

// QString::arg() warns when a text has fewer placeholders than arguments (or the reverse); the
// user would read a sentence with a missing or a stray part, so such a warning is a failure.
void failOnMismatchedArguments(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_checkArguments && message.startsWith(QLatin1String("QString::arg:")))
        ADD_FAILURE() << message.toStdString();
    if (g_nextHandler) {
        g_nextHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    g_nextHandler = qInstallMessageHandler(failOnMismatchedArguments);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-test-XXXXXX"));
    if (!usePrivateHome(home))
        return 2;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installEnglishTexts();
    return RUN_ALL_TESTS();
}
