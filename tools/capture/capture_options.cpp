#include "capture_options.h"

#include "music_video.h"

#include <charconv>

const char* const CAPTURE_USAGE =
    "usage: vornitrax-capture [options]\n"
    "Renders the demo frame by frame, in sync with its music, to PNG frames and a WAV file,\n"
    "or straight to an MP4 video.\n"
    "Media are read, as the demo reads them, from the first of ./media, media beside the program\n"
    "and ../share/vornitrax/media beside it that holds them all.\n"
    "\n"
    "  --music FILE      a music video: the scene reacts to this track (any that ffmpeg decodes)\n"
    "                    instead of the demo's music, and the credits name it from its tags\n"
    "  --credits TEXT    the credits scroller's line (letters, digits and ASCII signs)\n"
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
    "  --help            this text\n";

namespace {

bool ParseCount(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value <= 100'000'000;
}

}  // namespace

std::optional<TCaptureOptions> ParseCaptureOptions(const std::vector<std::string>& args, std::string& error)
{
    TCaptureOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--print-encoding") {
            options.printEncoding = true;
        } else if (arg == "--no-write") {
            options.write = false;
        } else if (arg == "--frames" && hasValue && args[i + 1] == "loop") {
            options.wholeLoop = true;
            ++i;
        } else if (arg == "--frames" || arg == "--start-frame") {
            long long& target = arg == "--frames" ? options.frames : options.startFrame;
            if (!hasValue || !ParseCount(args[++i], target)) {
                error = arg + (arg == "--frames" ? " needs \"loop\" or" : " needs") +
                        " a whole number from 0 to 100000000";
                return std::nullopt;
            }
            if (arg == "--frames") options.wholeLoop = false;
        } else if (arg == "--renderer") {
            if (!hasValue || (args[i + 1] != "gl1" && args[i + 1] != "gles2")) {
                error = "--renderer needs gl1 or gles2";
                return std::nullopt;
            }
            options.renderer = args[++i];
        } else if (arg == "--scale") {
            long long scale = 0;
            if (!hasValue || !ParseCount(args[++i], scale) || scale < 1 || scale > 4) {
                error = "--scale needs a whole number from 1 to 4";
                return std::nullopt;
            }
            options.videoScale = int(scale);
        } else if (arg == "--out" || arg == "--video" || arg == "--music") {
            if (!hasValue || args[i + 1].empty()) {
                error = arg + " needs a path";
                return std::nullopt;
            }
            (arg == "--out" ? options.outDir : arg == "--video" ? options.videoFile : options.musicFile) = args[++i];
        } else if (arg == "--credits") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--credits needs a text";
                return std::nullopt;
            }
            options.credits = args[++i];
            if (const std::string outside = CharactersOutsideFont(options.credits); !outside.empty()) {
                error = "--credits holds what the font cannot draw: " + outside;
                return std::nullopt;
            }
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    if (!options.write && !options.videoFile.empty()) {
        error = "--video needs the frames: it cannot be combined with --no-write";
        return std::nullopt;
    }
    if (!options.videoFile.empty() && !options.wholeLoop && options.frames == 0) {
        error = "--video needs at least one frame";
        return std::nullopt;
    }
    if (options.videoScale != 1 && options.videoFile.empty() && !options.printEncoding) {
        error = "--scale enlarges the video: it needs --video";
        return std::nullopt;
    }
    if (options.outDir.empty() && options.videoFile.empty()) options.outDir = "capture";
    return options;
}
