// Shared main() of the Qt-based test executables: every process gets its own configuration, data
// and runtime directories, so tests never read or write the user's real settings or models.
#include "support/PrivateHome.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-test-XXXXXX"));
    if (!usePrivateHome(home))
        return 2;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
