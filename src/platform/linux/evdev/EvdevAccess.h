#pragma once

#include "platform/InputDeviceAccess.h"

#include <QStringList>

#include <sys/types.h>
#include <vector>

// Which event devices under a directory (/dev/input) this account may open for reading, judged
// from their owner, group and mode the way the kernel does (root may open all). Any thread.
namespace EvdevAccess {

struct Account
{
    uid_t uid = 0;
    std::vector<gid_t> groups; // the primary group and the supplementary ones

    static Account current();
};

// The event* device files the account may read, sorted.
QStringList readableDevices(const QString& directory, const Account& account);

InputDeviceAccess check(const QString& directory, const Account& account);
// /dev/input for this process.
InputDeviceAccess check();

} // namespace EvdevAccess
