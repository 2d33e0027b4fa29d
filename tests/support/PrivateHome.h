#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the XDG config, data and cache folders into `home` (settings, models and caches of this
// run only) and picks the offscreen platform unless another one is asked for. Call it before the
// QApplication exists. False when `home` could not be created.
inline bool usePrivateHome(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        qputenv(var, dir.toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}
