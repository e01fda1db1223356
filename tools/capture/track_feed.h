#pragma once
// An own track as the demo's music in a capture: a ring of the stream's frames, filled from the
// track as the frames advance, so that memory and start-up time do not grow with the track's
// length. The stream is the track again and again: at its end the track starts over from its
// first frame, as the demo's own music loops. Main thread only.

#include "music_video.h"

#include "platform/audio/ring_sample.h"

#include <memory>
#include <string>
#include <vector>

class TTrackFeed {
public:
    // From the frame being drawn on, the ring holds its analysis window and, for a video, a
    // second of sound ahead of it: two seconds hold both.
    static constexpr int RING_FRAMES = 2 * TRingSample::HERTZ;

    TTrackFeed(std::unique_ptr<TTrackReader> reader, std::string file, int minFrames);

    // The ring, which the analysers read as the music: stream frame f at f mod its length.
    std::shared_ptr<TAudioSample> Sample() const { return ring.Sample(); }
    // The stream frames before end decoded into the ring (end no more than RING_FRAMES past the
    // oldest frame still read). False with error naming the file when the track breaks, ends
    // before the length it states, or is shorter than minFrames.
    bool FillTo(long long end, std::string& error);
    // Before the first FillTo: the track's length in 44100 Hz frames, as its file states it, or
    // else read through once and rewound. -1 with error set when that fails.
    long long Length(std::string& error);

private:
    // The track's end reached after frames of it: moves on to its start, or fails.
    bool EndOfTrack(long long frames, std::string& error);

    TRingSample ring{RING_FRAMES};
    std::unique_ptr<TTrackReader> reader;
    std::string file;
    int minFrames;
    long long written = 0;     // stream frames in the ring so far
    long long trackStart = 0;  // the stream frame at which the track last started
    std::vector<std::int16_t> block;
};
