#include "platform/system/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

TFileHandle OpenForReading(std::string_view path, std::string* reason)
{
    const std::string native = NativePath(path);
    struct stat info {};
    if (::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (reason) *reason = std::strerror(EISDIR);
        return nullptr;
    }
    TFileHandle file(std::fopen(native.c_str(), "rb"));
    if (!file && reason) *reason = std::strerror(errno);
    return file;
}
