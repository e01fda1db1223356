#include "platform/system/paths.h"

#include "platform/system/fail.h"

#include <SDL.h>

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

// Both places that a relative path was looked for in, as the message for a file in neither.
std::string InNeitherPlace(const std::string& native, const std::string& besideProgram)
{
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    const std::string inCwd = error ? native : (cwd / native).make_preferred().string();
    return "not found in the working folder (" + inCwd + ") nor beside the program (" + besideProgram + ")";
}

}  // namespace

std::string ProgramFolder()
{
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::string folder(base);
    SDL_free(base);
    return folder;
}

std::string LocateForReading(std::string_view path)
{
    std::string native = NativePath(path);
    const std::filesystem::path asGiven(native);
    if (native.empty() || asGiven.is_absolute() || asGiven.has_root_name()) return native;
    std::error_code error;
    const std::string first = native.substr(0, native.find('/'));
    if (std::filesystem::exists(std::filesystem::symlink_status(first, error))) return native;
    const std::string folder = ProgramFolder();
    if (folder.empty()) return native;
    const std::filesystem::path cwd = std::filesystem::current_path(error) / "";
    if (std::filesystem::path(folder) == cwd || std::filesystem::equivalent(folder, ".", error)) return native;
    std::string beside = folder + native;
    // One kind of separator in the message, the system's own.
    std::replace(beside.begin(), beside.end(), '/', char(std::filesystem::path::preferred_separator));
    return beside;
}

std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

TFileHandle OpenForReading(std::string_view path, std::string* reason)
{
    const std::string native = LocateForReading(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(native, error);
    // A path that cannot be looked at is left to the open below, which says why.
    if (!error && std::filesystem::exists(status)) {
        std::string why = NotAFile(status.type());
        if (!why.empty()) return Fail(reason, why);
    }
    TFileHandle file(std::fopen(native.c_str(), "rb"));
    if (!file) {
        const int why = errno;
        const std::string inCwd = NativePath(path);
        if (why == ENOENT && native != inCwd) return Fail(reason, InNeitherPlace(inCwd, native));
        return Fail(reason, std::strerror(why));
    }
    return file;
}
