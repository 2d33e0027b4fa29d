#pragma once

#include <QDBusConnection>

#include <QLockFile>
#include <memory>

// One Quillo per user session. The first copy owns the application id on the session bus; without
// a session bus it holds a lock file in the user's runtime folder instead. Claiming is atomic, so
// of two copies started at the same moment exactly one wins. Main thread.
class SingleInstance
{
public:
    enum class Claim
    {
        First,          // this process is Quillo now
        AlreadyRunning, // another copy is; this one should hand over and leave
    };

    // Claims the name on `bus`, or, when `bus` is not connected, the lock file.
    Claim claim(QDBusConnection bus);

    // Where the lock file lives when there is no bus.
    static QString lockFilePath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
