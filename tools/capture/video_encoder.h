#pragma once
// The video export: one ffmpeg process that takes the frames as raw RGB through a pipe. It writes
// the MP4 under a partial name, which becomes the real one only once ffmpeg has finished it.

#include "process.h"

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

struct TVideoSettings {
    std::string file;   // the MP4 to make
    std::string sound;  // a WAV file as long as the frames
    int width = 0;      // of each frame handed over
    int height = 0;
    int frameRate = 0;  // frames a second
    int scale = 1;      // the video's nearest-neighbour enlargement
};

// The options with which ffmpeg encodes the video, between its two inputs (the frames, then the
// sound) and the file it makes.
std::vector<std::string> VideoEncodingArguments(int scale);

class TVideoEncoder {
public:
    // Starts ffmpeg; nullptr with error set when the video's folder takes no file or ffmpeg
    // cannot be run.
    static std::unique_ptr<TVideoEncoder> Start(const std::string& ffmpeg, const TVideoSettings& settings,
                                                std::string& error);
    // Unless finished: ends ffmpeg and removes the partial file.
    ~TVideoEncoder();
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    // Hands one frame of RGB rows to ffmpeg; once ffmpeg has stopped, false with error saying why.
    bool Write(std::span<const unsigned char> rgb, std::string& error);
    // Ends the frames, waits for ffmpeg and gives the video its name; false with error saying why.
    bool Finish(std::string& error);

private:
    TVideoEncoder() = default;
    // Waits for ffmpeg to end and returns its wait status.
    int Wait();
    // Why ffmpeg ended as it did (given its wait status): its last error line when it left one.
    std::string Reason(int status) const;

    std::string file;
    std::string partial;
    pid_t pid = -1;
    TDescriptor frames;  // the pipe's end that ffmpeg reads as its standard input
    TFileHandle log;     // ffmpeg's error output
    bool named = false;
};
