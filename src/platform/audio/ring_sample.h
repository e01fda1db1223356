#pragma once
// An endless stream in a looping sample of fixed length: stream frame f lives at f mod length.
// The mixer plays the sample as a looping sound and the analysers read it at the play position as
// they read any sample; a writer fills frames ahead of the reader (playback) or behind it
// (listening).
//
// Unlike every other TAudioSample, this one's bytes change while it plays. Its writer and its
// readers never touch the same frames at once: the writer keeps to frames that the readers are
// not near (a margin of at least a mixing block and an analysis window, which the writer's owner
// keeps), so each frame is either being written or being read.

#include "platform/audio/audio_sample.h"

#include <cstdint>
#include <memory>
#include <span>

class TRingSample {
public:
    static constexpr int HERTZ = 44100;

    // A ring of length frames (>= 1) of silence. Throws std::invalid_argument for length < 1.
    explicit TRingSample(int length);

    // The looping sample itself: 44100 Hz, stereo 16-bit LE (format 5). Only the ring writes it.
    std::shared_ptr<TAudioSample> Sample() const { return sample; }
    int Length() const { return length; }

    // Writes stereo frames (left, right, ...) as stream frames from frame on (frame >= 0).
    void Write(long long frame, std::span<const std::int16_t> stereo);
    // Writes frames of silence from stream frame on.
    void Silence(long long frame, long long frames);
    // Reads stereo frames of the stream from frame on into stereo: what is there now, whatever
    // stream frame last wrote it.
    void Read(long long frame, std::span<std::int16_t> stereo) const;
    // The slot of a stream frame.
    int Slot(long long frame) const { return static_cast<int>(((frame % length) + length) % length); }

private:
    std::shared_ptr<TAudioSample> sample;
    int length;
};
