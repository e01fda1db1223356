#pragma once
// Media paths and opening them.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The media paths use backslashes; here every "\" becomes "/" and nothing else is interpreted.
std::string NativePath(std::string_view path);

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// The folder of the running program with its closing separator (SDL's base path), empty when the
// system does not tell.
std::string ProgramFolder();

// Where a path is read from, backslashes as separators: a relative one in the working folder when
// its first part (the media folder) is there, otherwise beside the program, so that a launcher or
// a shell elsewhere still finds the media unpacked with it. An absolute path is kept.
std::string LocateForReading(std::string_view path);

// Opens a regular file for raw reading where LocateForReading finds it. Anything else (a
// directory, a named pipe, a device, a socket) is refused before opening, so nothing blocks. On
// failure says why in reason; a file in neither place has both named.
TFileHandle OpenForReading(std::string_view path, std::string* reason = nullptr);
