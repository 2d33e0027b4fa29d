#pragma once

#include <sys/stat.h>

namespace whisper {

// What a file that is not a regular one is, for an error message: "a folder", "a named pipe",
// "a device", "a socket".
inline const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

} // namespace whisper
