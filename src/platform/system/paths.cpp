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

// A file's path in a place, in the system's own separators, as a message names it.
std::string Shown(const TMediaPlace& place, const std::string& native)
{
    return (place.folder / native).make_preferred().string();
}

bool Holds(const TMediaPlace& place, const std::string& native)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(place.folder / native, error));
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

std::vector<TMediaPlace> MediaPlaces(const std::filesystem::path& workingFolder,
                                     const std::string& programFolder)
{
    std::vector<TMediaPlace> places{{workingFolder, "in the working folder", true}};
    if (!programFolder.empty()) {
        const std::filesystem::path program = std::filesystem::path(programFolder).lexically_normal();
        places.push_back({program, "beside the program"});
        places.push_back({(program / ".." / "share" / "vornitrax").lexically_normal(), ""});
    }
    std::vector<TMediaPlace> distinct;
    for (TMediaPlace& place : places) {
        const auto same = [&](const TMediaPlace& earlier) {
            std::error_code error;
            return earlier.folder / "" == place.folder / "" ||
                   std::filesystem::equivalent(earlier.folder, place.folder, error);
        };
        if (std::none_of(distinct.begin(), distinct.end(), same)) distinct.push_back(std::move(place));
    }
    return distinct;
}

std::vector<TMediaPlace> MediaPlaces()
{
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return MediaPlaces(error ? std::filesystem::path(".") : cwd, ProgramFolder());
}

TMediaFolder::TMediaFolder(std::span<const TMediaPlace> places, std::span<const char* const> files)
{
    std::vector<std::string> natives;
    for (const char* file : files) natives.push_back(NativePath(file));
    for (const TMediaPlace& candidate : places) {
        if (std::all_of(natives.begin(), natives.end(),
                        [&](const std::string& f) { return Holds(candidate, f); })) {
            place = candidate;
            found = true;
            return;
        }
    }
    if (places.empty() || natives.empty()) return;
    // A file that appears meanwhile leaves the first one named.
    const auto lacked = [&](const TMediaPlace& where) {
        const auto file = std::find_if(natives.begin(), natives.end(),
                                       [&](const std::string& f) { return !Holds(where, f); });
        return file == natives.end() ? natives.front() : *file;
    };
    const std::string first = lacked(places.front());
    missingFile = files[std::find(natives.begin(), natives.end(), first) - natives.begin()];
    // Each place with the path it lacks: the same file's, unless that one is there and another not.
    missing = "not found ";
    for (std::size_t i = 0; i < places.size(); ++i) {
        const TMediaPlace& where = places[i];
        const std::string path = Shown(where, Holds(where, first) ? lacked(where) : first);
        if (i > 0) missing += i + 1 == places.size() ? " nor " : ", ";
        missing += where.where.empty() ? "in " + path : where.where + " (" + path + ")";
    }
}

std::string TMediaFolder::Locate(std::string_view file) const
{
    if (!found || place.asGiven) return std::string(file);
    return Shown(place, NativePath(file));
}

std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string Utf8OfPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathOfUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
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
