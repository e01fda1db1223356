#pragma once
// The live demo's command line, on the options parser that it shares with the capture tool, and
// the tracks that --music and a dropped path stand for.

#include "platform/system/options.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TDemoCommandLine {
    TSharedOptions shared;
};

// The options of args (without the program's name); nullopt with error saying what is wrong.
std::optional<TDemoCommandLine> ParseDemoCommandLine(std::span<const std::string> args, std::string& error);
// The text of --help, which a bad command line prints on stderr.
std::string DemoUsage();

// The tracks that paths stand for, in their order: a file as it is (whatever it holds: the player
// names what it cannot play), a folder its audio files in name order, one level deep. False with
// error naming a folder that holds no audio or cannot be read.
bool ExpandTrackPaths(std::span<const std::string> paths, std::vector<std::filesystem::path>& tracks,
                      std::string& error);
