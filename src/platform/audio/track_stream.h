#pragma once
// The streamed playlist: tracks played in turn, each once, then the list again, decoded by a
// thread of the stream's own into a TRingSample ahead of the play position. The mixer plays the
// ring as a looping sound and the analysers read it at the position, so memory and start-up time
// do not grow with a track's length.
//
// Stream frame f lives at f mod the ring's length. The main thread follows the play position
// that the mixer keeps (congruent with the frames played modulo the length) into a stream
// frame, and says so each frame through Follow; the decoder writes up to a ring's length ahead
// of it, less a margin, so that a main thread held up for several seconds still finds the
// music playing on.
//
// Thread ownership:
// - main thread: Open, Follow, Heard, Next, PlayNext, Failure, the destructor; the stream frame
//   followed (lastSlot, followed);
// - decoder thread: the track being decoded and its decoder, the frame written next, the ring's
//   bytes from the followed frame on, and its messages on stderr;
// - shared between those two: the list, the track starts, the pending skip and the failure,
//   under a mutex taken briefly; the followed frame as an atomic;
// - the mixer's thread reads the ring's bytes it plays and shares nothing else with the stream.

#include "platform/audio/ring_sample.h"
#include "platform/audio/track_decoder.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TTrackStream {
public:
    // The ring: a few seconds' hold-up of the main thread pass unheard.
    static constexpr int RING_FRAMES = 16 * TRACK_HERTZ;
    // How far ahead of the followed frame a skip starts: past what the mixer may have mixed and
    // the analysers read before the main thread hears of it.
    static constexpr int SKIP_AHEAD_FRAMES = TRACK_HERTZ / 4;

    // The first track of the list that opens and decodes, its start already in the ring, and the
    // decoder thread started. Tracks before it are named on stderr and skipped. nullptr when none
    // plays: error is the one track's message for a list of one, else names the cause.
    static std::unique_ptr<TTrackStream> Open(std::vector<std::filesystem::path> tracks, std::string& error);
    ~TTrackStream();
    TTrackStream(const TTrackStream&) = delete;
    TTrackStream& operator=(const TTrackStream&) = delete;

    // The looping sample to play and analyse, from its frame 0 at the stream's start.
    std::shared_ptr<TAudioSample> Sample() const { return ring.Sample(); }
    int Length() const { return ring.Length(); }

    // Main thread, once a frame: the mixer's play position of the ring (frames played, brought
    // back by whole lengths as it likes). Returns the stream frame heard there.
    long long Follow(int playPosition);

    struct THeard {
        int number = 0;    // 1 ... the list's length, the track's place in the list when it started
        std::string name;  // TTrackDecoder::Name
        long long start = 0;  // its first stream frame
    };
    // The track heard at the frame last followed.
    THeard Heard() const;

    // Skips to the track after the one heard, from just ahead of the followed frame.
    void Next();
    // Plays these tracks next, straight away, then the list goes on after the heard track.
    void PlayNext(std::vector<std::filesystem::path> tracks);

    // Set once no track of the list has played for a whole turn of it: what the demo ends with.
    std::optional<std::string> Failure() const;

private:
    struct TSkip {
        long long from = 0;  // the stream frame the next track starts at
        int index = 0;       // the list's track to start with
    };

    explicit TTrackStream(std::vector<std::filesystem::path> tracks);
    void Run();
    // Decoder thread: opens the list's track at first, or the ones after it, until one opens;
    // false once a whole turn of the list has given nothing.
    bool OpenFrom(int first);
    // Decoder thread: writes up to frames of the list at the frame written next, moving on to the
    // next track at the end of one or when it breaks. False once nothing of the list plays.
    bool Fill(long long frames);
    // The heard track, the mutex held.
    THeard HeardLocked() const;
    // The list's track at index, read under the mutex.
    std::filesystem::path TrackAt(int index, int& count) const;

    TRingSample ring{RING_FRAMES};

    // Shared, under mutex.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::filesystem::path> tracks;
    std::vector<THeard> starts;  // in stream order; the first is at or before the followed frame
    std::optional<TSkip> skip;
    std::optional<std::string> failure;
    bool stopping = false;
    std::atomic<long long> followedFrame{0};
    static_assert(std::atomic<long long>::is_always_lock_free);

    // Main thread.
    int lastSlot = 0;
    long long followed = 0;

    // Decoder thread.
    std::unique_ptr<TTrackDecoder> decoder;
    int index = 0;
    long long written = 0;
    long long writtenOfTrack = 0;   // frames the current track gave
    int barren = 0;                 // tracks in a row that gave nothing
    std::vector<std::int16_t> block;

    std::thread thread;  // last: started once everything above is in place
};
