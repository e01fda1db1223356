#pragma once
// A music video of another track than the demo's own: the track read a piece at a time at
// 44100 Hz stereo, and its name for the credits. The track decoder reads the formats it knows
// inside the process; ffmpeg, when it is on PATH, reads the rest (AAC/M4A …) through a pipe.

#include <cstdint>
#include <memory>
#include <string>

class TTrackReader {
public:
    virtual ~TTrackReader() = default;
    // Up to frames 44100 Hz stereo frames (left, right, ...) into stereo: the frames read, fewer
    // only at the end; 0 at the end; -1 when the track breaks, with Error() naming the file.
    virtual long long Read(std::int16_t* stereo, long long frames) = 0;
    // Back to the track's first frame; false with Error() set when it cannot go there.
    virtual bool Rewind() = 0;
    // The track's length in 44100 Hz frames as its file states it; -1 when it does not say.
    virtual long long Length() const = 0;
    virtual std::string Error() const = 0;
};

struct TTrack {
    std::unique_ptr<TTrackReader> reader;
    std::string name;  // "ARTIST - TITLE" from its tags, as much as they hold, or its file's name; UTF-8
};

// Opens file, through the track decoder when it reads it, else through ffmpeg. False with error
// naming the file when it is missing, unreadable, empty, not sound or without an audio stream.
bool OpenTrack(const std::string& file, TTrack& track, std::string& error);
