/*
 * Turns the live demo's arguments into its settings, and the paths a user gives into one flat list
 * of tracks. Parsing splits the arguments by a table of rules, offers each option to the shared
 * handler first, and checks options against each other at the end. Tracks are worked out in a
 * separate call, which reads folders through a local helper. A failure comes back as an empty or
 * false result with the reason in error.
 */
#include "demo/command_line.h"

#include "demo/track_credits.h"
#include "platform/audio/track_decoder.h"
#include "platform/system/paths.h"

#include <algorithm>

namespace fs = std::filesystem;

// The audio formats are plain text here and in FolderTracks' message, while IsTrackFileName
// decides what counts, so the three must change together.
std::string DemoUsage()
{
    return "usage: vornitrax [OPTION]...\n"
           "The demo in a window, reacting to its own music or to yours.\n"
           "\n"
           "  --music PATH...   play these tracks in turn, then again; a PATH is an audio file (WAV, FLAC, OGG,\n"
           "                    Opus, MP3) or a folder of them (name order, one level deep)\n"
           "  --credits TEXT    the credits scroller's line, in place of the demo's own\n"
           "  --listen [NAME]   react to what the computer plays (the default output's monitor), or to the\n"
           "                    named source; plays nothing itself\n"
           "  --list-sources    print the sources to listen to, the default marked, and exit\n"
           "  --help            print this help and exit\n"
           "  --version         print \"" + VersionLine("vornitrax") + "\" and exit\n"
           "\n"
           "Keys: Escape (held) ends; F11, Alt+Enter, double click toggle fullscreen; N or Right: next track.\n"
           "Exit codes: 0 ended normally or --help/--version; 1 an error (message on stderr and in a box);\n"
           "2 bad command line (usage on stderr).\n";
}

namespace {

// The demo's own options beside the shared ones.
std::vector<TOptionRule> DemoOptionRules()
{
    std::vector<TOptionRule> rules = SharedOptionRules(TOperands::Many);
    rules.push_back({"--listen", TOperands::Optional, "a source's name"});
    rules.push_back({"--list-sources", TOperands::None, ""});
    return rules;
}

// A folder's audio files in name order; hidden ones (".name", such as the "._name" that macOS
// leaves beside each file on a foreign disk) are not tracks.
bool FolderTracks(const fs::path& folder, std::vector<fs::path>& tracks, std::string& error)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // Kept apart from ec, so that an entry whose type cannot be read is skipped instead of
        // ending the walk.
        std::error_code fileEc;
        const bool hidden = Utf8OfPath(path.filename()).starts_with(".");
        if (!hidden && it->is_regular_file(fileEc) && IsTrackFileName(path)) found.push_back(path);
    }
    // Checked before the empty list, or an unreadable folder would be reported as one without
    // audio.
    if (ec) return error = "cannot read the folder \"" + Utf8OfPath(folder) + "\": " + ec.message(), false;
    if (found.empty()) {
        error = "the folder \"" + Utf8OfPath(folder) + "\" holds no audio files (WAV, FLAC, OGG, Opus, MP3)";
        return false;
    }
    // Directory iteration has no set order. Names compare character by character, so "10.ogg"
    // comes before "2.ogg".
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    tracks.insert(tracks.end(), found.begin(), found.end());
    return true;
}

}  // namespace

std::optional<TDemoCommandLine> ParseDemoCommandLine(std::span<const std::string> args, std::string& error)
{
    const std::vector<TOptionRule> rules = DemoOptionRules();
    const auto options = SplitOptions(args, rules, error);
    if (!options) return std::nullopt;
    TDemoCommandLine line;
    for (const TOption& option : *options) {
        if (TakeSharedOption(option, line.shared)) continue;
        if (option.name == "--listen") line.listen = option.operands.empty() ? "" : option.operands[0];
        if (option.name == "--list-sources") line.listSources = true;
    }
    // Checked after the loop, so the order in which the two options were given does not matter.
    if (line.listen && !line.shared.music.empty()) {
        error = "--listen and --music exclude each other: the demo hears one or plays the other";
        return std::nullopt;
    }
    // Text that GivenCredits filters down to nothing is refused, while an empty text passes as if
    // none were given.
    if (!line.shared.credits.empty() && GivenCredits(line.shared.credits).empty()) {
        error = "--credits holds nothing that the font can draw";
        return std::nullopt;
    }
    return line;
}

bool ExpandTrackPaths(std::span<const std::string> paths, std::vector<fs::path>& tracks, std::string& error)
{
    for (const std::string& given : paths) {
        const fs::path path = PathOfUtf8(given);
        std::error_code ec;
        // The error code is not read: a path that is missing or cannot be examined counts as a
        // file and goes into the list.
        if (fs::is_directory(path, ec)) {
            if (!FolderTracks(path, tracks, error)) return false;
        } else {
            tracks.push_back(path);
        }
    }
    return true;
}
