#include "app/SingleInstance.h"

#include "app/AppIdentity.h"
#include "core/Log.h"
#include "core/LogCategories.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QStandardPaths>

SingleInstance::Claim SingleInstance::claim(QDBusConnection bus)
{
    if (bus.isConnected()) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(AppIdentity::id, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return Claim::First;
        if (reply.isValid())
            return Claim::AlreadyRunning;
        // A bus that answers nothing sensible: the lock file still keeps copies apart.
        Log::warning(LogCategory::app(),
                     QStringLiteral("⚠️ D-Bus-Name nicht belegt: ") + reply.error().message());
    }
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (m_lock->tryLock(0))
        return Claim::First;
    if (m_lock->error() == QLockFile::LockFailedError)
        return Claim::AlreadyRunning;
    // A runtime folder that cannot hold the lock must not keep Quillo from starting.
    Log::warning(LogCategory::app(), QStringLiteral("⚠️ Sperrdatei nicht anlegbar: ") + lockFilePath());
    return Claim::First;
}

QString SingleInstance::lockFilePath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QLatin1Char('/') + AppIdentity::id + QStringLiteral(".lock");
}
