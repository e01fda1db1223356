#pragma once
// Media paths and opening them.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The media paths use backslashes; here every "\" becomes "/" and nothing else is interpreted.
std::string NativePath(std::string_view path);

// A path's text in UTF-8, and the path of a UTF-8 text, on every system (a plain string is in
// Windows' code page there, which cannot hold every name).
std::string Utf8OfPath(const std::filesystem::path& path);
std::filesystem::path PathOfUtf8(std::string_view utf8);

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// The folder of the running program with its closing separator (SDL's base path), empty when the
// system does not tell.
std::string ProgramFolder();

// A folder that a program's own files may lie in, under their relative paths (media/...), and
// the words that name it in a message: "in the working folder", "beside the program", or none
// when the path itself says enough.
struct TMediaPlace {
    std::filesystem::path folder;
    std::string where;
    // The working folder's paths are opened as given, so that messages name them as the program
    // asked for them.
    bool asGiven = false;
};

// The places looked in, in order: the working folder; the program's folder, where an unpacked
// archive keeps media/; and ../share/vornitrax beside it, where an installed one's are
// (/usr/bin/vornitrax, /usr/share/vornitrax/media). A place that is an earlier one is left out,
// and so is the program's when its folder is unknown (empty).
std::vector<TMediaPlace> MediaPlaces(const std::filesystem::path& workingFolder,
                                     const std::string& programFolder);
// The same for the running program.
std::vector<TMediaPlace> MediaPlaces();

// Where a program's own files are read from: the first place that holds every one of them, so
// that the files of two places are never mixed, and a folder that merely has the same name (the
// system's /media, for a program started from /) is passed over. A file counts as held when
// anything by its name is there: what is wrong with it, the loader says.
class TMediaFolder {
public:
    // files are relative paths, with either separator.
    TMediaFolder(std::span<const TMediaPlace> places, std::span<const char* const> files);

    bool Found() const { return found; }
    // The path to open one of the files at: as given in the working folder, else in the place found.
    std::string Locate(std::string_view file) const;
    // When no place holds them all: the first of the files that the first place lacks, and the
    // message for it, which names every place looked in with the path missing there.
    const std::string& MissingFile() const { return missingFile; }
    const std::string& Missing() const { return missing; }

private:
    TMediaPlace place;
    bool found = false;
    std::string missingFile;
    std::string missing;
};

// Opens a regular file for raw reading, a relative path in the working folder. Anything else (a
// directory, a named pipe, a device, a socket) is refused before opening, so nothing blocks. On
// failure says why in reason.
TFileHandle OpenForReading(std::string_view path, std::string* reason = nullptr);
