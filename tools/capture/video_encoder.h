#pragma once
// The video export: one ffmpeg process that takes the frames as raw RGB through a pipe, and their
// sound as a WAV through another, both as they are made. It writes the MP4 under a partial name,
// which becomes the real one only once ffmpeg has finished it.

#include "process.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct TVideoSettings {
    std::string file;  // the MP4 to make
    int width = 0;     // of each frame handed over
    int height = 0;
    int frameRate = 0;  // frames a second
    int scale = 1;      // the video's nearest-neighbour enlargement
    // The sound, 16-bit: as long as the frames.
    int soundChannels = 2;
    int soundHertz = 44100;
    long long soundFrames = 0;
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

    // Hands one frame of RGB rows to ffmpeg, and of the sound what it takes meanwhile; once ffmpeg
    // has stopped, false with error saying why, and with error empty when a stop signal came.
    bool Write(std::span<const unsigned char> rgb, std::string& error);
    // Queues interleaved sound samples for ffmpeg, which takes them beside the frames. ffmpeg
    // may want some ahead of the frames (a second is plenty) before it takes the first.
    void WriteSound(std::span<const std::int16_t> samples);
    // Says that all the sound is queued: its pipe closes once ffmpeg has taken it, so that a
    // sound shorter than what ffmpeg reads before the first frame does not keep it waiting.
    void EndSound() { soundEnded = true; }
    // Ends the frames, waits for ffmpeg and gives the video its name; false with error saying why.
    bool Finish(std::string& error);

private:
    TVideoEncoder() = default;
    // Waits for ffmpeg to end and returns its wait status.
    int Wait();
    // Why ffmpeg ended as it did (given its wait status): its last error line when it left one.
    std::string Reason(int status) const;
    // Writes all of rgb into the frames' pipe, and all the queued sound too when allSound; as Write.
    bool Pump(std::span<const unsigned char> rgb, bool allSound, std::string& error);

    std::string file;
    std::string partial;
    pid_t pid = -1;
    TDescriptor frames;  // the pipe's end that ffmpeg reads as its standard input
    TDescriptor sound;   // the pipe's end that ffmpeg reads as its descriptor 3
    std::vector<std::uint8_t> soundBytes;  // queued for it, from soundAt on
    std::size_t soundAt = 0;
    bool soundEnded = false;
    TFileHandle log;     // ffmpeg's error output
    bool named = false;
};
