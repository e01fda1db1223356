#include "platform/system/paths.h"

#include "platform/system/fail.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Why a path that exists cannot be read as a media file, or empty when it can. A pipe or a device
// would block at open or never end, and a directory would open and fail only at the first read.
std::string NotAFile(std::filesystem::file_type type)
{
    using std::filesystem::file_type;
    switch (type) {
    case file_type::regular: return {};
    case file_type::directory: return "a directory, not a file";
    case file_type::fifo: return "a named pipe, not a file";
    case file_type::socket: return "a socket, not a file";
    case file_type::character:
    case file_type::block: return "a device, not a file";
    default: return "not a regular file";
    }
}

}  // namespace

std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

TFileHandle OpenForReading(std::string_view path, std::string* reason)
{
    const std::string native = NativePath(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(native, error);
    // A path that cannot be looked at is left to the open below, which says why.
    if (!error && std::filesystem::exists(status)) {
        std::string why = NotAFile(status.type());
        if (!why.empty()) return Fail(reason, why);
    }
    TFileHandle file(std::fopen(native.c_str(), "rb"));
    if (!file) return Fail(reason, std::strerror(errno));
    return file;
}
