#pragma once

#include <optional>
#include <string>
#include <vector>

struct TCaptureOptions {
    long long frames = 500;
    bool wholeLoop = false;  // --frames loop: from the start frame to the end of the music's loop
    std::string musicFile;   // empty: the demo's own music
    std::string credits;     // empty: the demo's own credits line (naming the track beside --music)
    long long startFrame = 0;
    std::string outDir;     // empty: no PNG frames; "capture" unless a video is made
    std::string videoFile;  // empty: no video
    int videoScale = 1;     // the video's nearest-neighbour enlargement, the frames stay as they are
    bool write = true;
    std::string renderer = "gl1";  // gl1: the OpenGL 1.x driver; gles2: the OpenGL ES 2 one
    bool printEncoding = false;  // --print-encoding: the video's ffmpeg options at that scale, nothing made
    bool help = false;
    bool version = false;
};

// Parses the command line (without the program name); nullopt with error set on bad input.
std::optional<TCaptureOptions> ParseCaptureOptions(const std::vector<std::string>& args, std::string& error);
extern const char* const CAPTURE_USAGE;
