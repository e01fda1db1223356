#pragma once
// A music video of another track than the demo's own: the track decoded and brought to 44100 Hz
// stereo, and its name for the credits.

#include "platform/audio/audio_sample.h"

#include <memory>
#include <string>

inline constexpr int TRACK_HERTZ = 44100;

struct TTrack {
    std::shared_ptr<TAudioSample> sample;  // 16-bit little-endian stereo at TRACK_HERTZ
    std::string name;                      // from its tags, or its file's name; UTF-8
};

// Decodes file: an OGG Vorbis file at 44100 Hz stereo through the demo's own loader, anything
// else through ffmpeg, which resamples it. The name is "ARTIST - TITLE" as ffprobe reads the tags,
// as much of that as they hold, or the file's name without its extension. False with error naming
// the file when it is missing, unreadable, not sound, without an audio stream or shorter than
// minFrames.
bool LoadTrack(const std::string& file, int minFrames, TTrack& track, std::string& error);
