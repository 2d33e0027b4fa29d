/*
 * Decides which event device nodes an account may read by applying the Unix permission rules to
 * each node's owner, group and mode. check turns the result into an access state and, when no node
 * is readable, names the group of the first node.
 */
#include "platform/linux/evdev/EvdevAccess.h"

#include <QDir>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool mayRead(const struct stat& info, const EvdevAccess::Account& account)
{
    // Exactly one class applies: root reads regardless of mode, the owner gets only the user bits,
    // a group member only the group bits, and anyone else the other bits. Example: mode 0640 with
    // the account only in the file's group is readable; mode 0060 is not readable for its owner.
    if (account.uid == 0)
        return true;
    if (info.st_uid == account.uid)
        return info.st_mode & S_IRUSR;
    if (std::find(account.groups.begin(), account.groups.end(), info.st_gid) != account.groups.end())
        return info.st_mode & S_IRGRP;
    return info.st_mode & S_IROTH;
}

QStringList eventDevices(const QString& directory)
{
    QStringList paths;
    const QDir dir(directory);
    for (const QString& name :
         dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace

EvdevAccess::Account EvdevAccess::Account::current()
{
    Account account;
    account.uid = ::getuid();
    // If the group count changes between the two getgroups calls, only the primary group is kept.
    account.groups.push_back(::getgid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgroups(count, groups.data()) == count)
            account.groups.insert(account.groups.end(), groups.begin(), groups.end());
    }
    return account;
}

QStringList EvdevAccess::readableDevices(const QString& directory, const Account& account)
{
    QStringList readable;
    for (const QString& path : eventDevices(directory)) {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && mayRead(info, account))
            readable << path;
    }
    return readable;
}

InputDeviceAccess EvdevAccess::check(const QString& directory, const Account& account)
{
    InputDeviceAccess access;
    const QStringList devices = eventDevices(directory);
    if (devices.isEmpty()) {
        access.state = InputDeviceAccess::State::NoDevices;
        return access;
    }
    if (!readableDevices(directory, account).isEmpty()) {
        access.state = InputDeviceAccess::State::Allowed;
        return access;
    }
    access.state = InputDeviceAccess::State::NotPermitted;
    struct stat info = {};
    // If stat fails here, the group stays unset.
    if (::stat(QFile::encodeName(devices.first()).constData(), &info) == 0) {
        if (const struct group* owner = ::getgrgid(info.st_gid))
            access.group = QString::fromLocal8Bit(owner->gr_name);
        else
            access.group = QString::number(info.st_gid);
    }
    return access;
}

InputDeviceAccess EvdevAccess::check()
{
    return check(QStringLiteral("/dev/input"), Account::current());
}
