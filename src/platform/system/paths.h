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

// Opens a regular file for raw reading, backslashes as separators. Anything else (a directory, a
// named pipe, a device, a socket) is refused before opening, so nothing blocks. On failure says
// why in reason.
TFileHandle OpenForReading(std::string_view path, std::string* reason = nullptr);
