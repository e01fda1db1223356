/*
 * Turns the command line into a TCaptureOptions in two stages. A single pass over the split
 * options checks each operand by itself and stores it; after the loop come the rules that join
 * several options, such as --scale with --video, so the order of options on the command line does
 * not matter to them. The first failure ends the parse with nullopt and a message in error, which
 * main prints above the usage text. The default output folder is filled in last, since it depends
 * on whether a video was asked for.
 */
#include "capture_options.h"

#include "demo/track_credits.h"
#include "platform/system/options.h"

#include <algorithm>

#include <charconv>

// Printed for --help and after each usage error. The defaults quoted here are set elsewhere, in
// TCaptureOptions and at the end of the parser, so a change there has to be repeated in this text.
const char* const CAPTURE_USAGE =
    "usage: vornitrax-capture [options]\n"
    "Renders the demo frame by frame, in sync with its music, to PNG frames and a WAV file,\n"
    "or straight to an MP4 video.\n"
    "Media are read from ./media, or from media beside the program when there is none, as the\n"
    "demo reads them.\n"
    "\n"
    "  --music FILE      a music video: the scene reacts to this track (any that ffmpeg decodes)\n"
    "                    instead of the demo's music, and the credits name it from its tags\n"
    "  --credits TEXT    the credits scroller's line (letters that the font lacks spelt in ASCII)\n"
    "  --frames N        frames to write (default 500 = 10 s); a shorter music loops\n"
    "  --frames loop     frames to write: from the start frame to the music's end, once\n"
    "  --start-frame S   frames to skip, without drawing, before the first written one (default 0)\n"
    "  --out DIR         folder for the PNG frames and audio.wav (default capture; none with --video)\n"
    "  --video FILE      an MP4 for upload (H.264, 50 fps, AAC), the frames piped straight to ffmpeg\n"
    "  --scale N         enlarges the video N times (1 to 4, default 1), each pixel a sharp block\n"
    "  --no-write        render and read back only, for timing\n"
    "  --renderer R      draw with OpenGL 1.x (gl1, the default) or OpenGL ES 2 (gles2)\n"
    "  --print-encoding  print the options with which ffmpeg encodes the video (at --scale),\n"
    "                    one a line, between its inputs (frames, sound) and the MP4, and end\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n";

namespace {

// Takes the whole text or nothing: "12x" stops before the end, "" and "+5" hold no number for
// from_chars, and a number too big for long long comes back as an error. "-3" does parse, hence
// the check for negatives. The limit itself is allowed. As "12x" still leaves 12 in value, only
// the result tells whether value counts.
bool ParseCount(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value <= 100'000'000;
}

}  // namespace

std::optional<TCaptureOptions> ParseCaptureOptions(const std::vector<std::string>& args, std::string& error)
{
    std::vector<TOptionRule> rules = SharedOptionRules(TOperands::One);
    // The third field completes the message "NAME needs ..." in the loop's last branch, so it must
    // describe exactly what the branches accept.
    rules.insert(rules.end(), {
                                  {"-h", TOperands::None, ""},
                                  {"--print-encoding", TOperands::None, ""},
                                  {"--no-write", TOperands::None, ""},
                                  {"--frames", TOperands::One, "\"loop\" or a whole number from 0 to 100000000"},
                                  {"--start-frame", TOperands::One, "a whole number from 0 to 100000000"},
                                  {"--renderer", TOperands::One, "gl1 or gles2"},
                                  {"--scale", TOperands::One, "a whole number from 1 to 4"},
                                  {"--out", TOperands::One, "a path"},
                                  {"--video", TOperands::One, "a path"},
                              });
    const auto given = SplitOptions(args, rules, error);
    if (!given) return std::nullopt;
    TCaptureOptions options;
    TSharedOptions shared;
    for (const TOption& option : *given) {
        if (TakeSharedOption(option, shared)) continue;
        const std::string& name = option.name;
        const std::string operand = option.operands.empty() ? std::string() : option.operands.front();
        long long count = 0;
        // Tried on every operand, whatever the option; for "loop", a path or no operand at all it
        // is just false, and the branches that want a number test it.
        const bool isCount = ParseCount(operand, count);
        if (name == "-h") {
            shared.help = true;
        } else if (name == "--print-encoding") {
            options.printEncoding = true;
        } else if (name == "--no-write") {
            options.write = false;
        } else if (name == "--frames" && operand == "loop") {
            options.wholeLoop = true;
        } else if ((name == "--frames" || name == "--start-frame") && isCount) {
            (name == "--frames" ? options.frames : options.startFrame) = count;
            // The last --frames wins: "--frames loop --frames 200" renders 200 frames, and the
            // other way round the whole loop is rendered and the 200 is not used.
            if (name == "--frames") options.wholeLoop = false;
        } else if (name == "--renderer" && (operand == "gl1" || operand == "gles2")) {
            options.renderer = operand;
        } else if (name == "--scale" && isCount && count >= 1 && count <= 4) {
            options.videoScale = int(count);
        } else if (name == "--out" || name == "--video") {
            (name == "--out" ? options.outDir : options.videoFile) = operand;
        } else {
            // Reached when an operand was refused above: "--scale 5" is a count but out of range,
            // so it matches no branch and the message is "--scale needs a whole number from 1 to
            // 4".
            const auto rule = std::find_if(rules.begin(), rules.end(), [&](const TOptionRule& r) { return r.name == name; });
            error = name + " needs " + std::string(rule->needs);
            return std::nullopt;
        }
    }
    options.help = shared.help;
    options.version = shared.version;
    if (!shared.music.empty()) options.musicFile = shared.music.back();
    options.credits = shared.credits;
    // Checked on what GivenCredits makes of the text, so a line that comes out empty is refused
    // here, before any rendering starts.
    if (!options.credits.empty() && GivenCredits(options.credits).empty()) {
        error = "--credits holds nothing that the font can draw";
        return std::nullopt;
    }
    if (!options.write && !options.videoFile.empty()) {
        error = "--video needs the frames: it cannot be combined with --no-write";
        return std::nullopt;
    }
    // With --frames loop the number in frames plays no part: Capture works out the count from the
    // music's length, and refuses a start frame that would leave nothing.
    if (!options.videoFile.empty() && !options.wholeLoop && options.frames == 0) {
        error = "--video needs at least one frame";
        return std::nullopt;
    }
    // --print-encoding is let through because its output depends on the scale too.
    if (options.videoScale != 1 && options.videoFile.empty() && !options.printEncoding) {
        error = "--scale enlarges the video: it needs --video";
        return std::nullopt;
    }
    // Must come after the loop: an empty folder beside --video means no PNG frames, while without
    // a video it means the default.
    if (options.outDir.empty() && options.videoFile.empty()) options.outDir = "capture";
    return options;
}
