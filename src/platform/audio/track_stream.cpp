/*
 * Plays a list of tracks round and round by decoding them into a ring ahead of the playing
 * position. Open fills the first part on the caller's thread, then Run goes on in a thread of its
 * own, which alone uses the decoder and the write position from then on. The caller reports
 * progress through Follow and asks for changes through Next and PlayNext, which leave a skip for
 * Run to take. The mutex guards the track list, the starts, the skip and the failure; decoding
 * runs without it, so callers do not wait for a file.
 */
#include "platform/audio/track_stream.h"

#include "platform/system/paths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// What Open decodes before it returns: the start the mixer plays while the thread catches up.
constexpr long long OPEN_FRAMES = TRACK_HERTZ / 2;
// Frames decoded between two looks at a skip or the end.
constexpr long long CHUNK_FRAMES = 4096;
// The decoder keeps this far short of a whole ring ahead of the followed frame.
constexpr long long RING_MARGIN = TRACK_HERTZ;

std::string HoldsNoSound(const std::filesystem::path& path)
{
    return "cannot play \"" + Utf8OfPath(path) + "\": it holds no sound";
}

}  // namespace

// The block holds CHUNK_FRAMES stereo frames, two values each, so no single read may ask for more.
TTrackStream::TTrackStream(std::vector<std::filesystem::path> list) : tracks(std::move(list)), block(2 * CHUNK_FRAMES) {}

std::unique_ptr<TTrackStream> TTrackStream::Open(std::vector<std::filesystem::path> tracks, std::string& error)
{
    if (tracks.empty()) return error = "no tracks to play", nullptr;
    const int count = static_cast<int>(tracks.size());
    std::unique_ptr<TTrackStream> stream(new TTrackStream(std::move(tracks)));
    // Until the thread starts, its state is this one's.
    TTrackStream& s = *stream;
    for (int i = 0; i < count; ++i) {
        std::string why;
        auto decoder = TTrackDecoder::Open(s.tracks[std::size_t(i)], why);
        long long got = 0;
        if (decoder) {
            // The block limits this first read to 4096 frames; the Fill after the loop brings the
            // rest of the 22050.
            got = decoder->Read(s.block.data(), std::min(OPEN_FRAMES, CHUNK_FRAMES));
            if (got < 0) why = decoder->Error();
            if (got == 0) why = HoldsNoSound(s.tracks[std::size_t(i)]);
        }
        if (got > 0) {
            s.ring.Write(0, std::span(s.block).first(std::size_t(2 * got)));
            s.written = s.writtenOfTrack = got;
            s.index = i;
            s.starts.push_back({i + 1, decoder->Name(), 0});
            s.decoder = std::move(decoder);
            break;
        }
        // With a single track its own reason is the error; in a longer list each reason is printed
        // and the next track is tried.
        if (count == 1) return error = why, nullptr;
        s.Say(why, "skipped");
    }
    if (!s.decoder) return error = "none of the " + std::to_string(count) + " tracks can be played", nullptr;
    // A track shorter than this is followed by the next one, or by itself when it is alone in the
    // list.
    if (!s.Fill(OPEN_FRAMES - s.written)) return error = "none of the " + std::to_string(count) + " tracks can be played", nullptr;
    // The thread keeps a plain reference, which stays good because the object does not move with
    // its unique_ptr and the destructor joins the thread.
    s.thread = std::thread([&s] { s.Run(); });
    return stream;
}

TTrackStream::~TTrackStream()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // There is no thread to join when Open gave up before starting it.
    if (thread.joinable()) thread.join();
}

void TTrackStream::Say(const std::string& cause, const char* then)
{
    // Kept even when the line was printed before, because Fail may need it. Printing each line
    // once matters as the list repeats, and a bad track would be reported on every round.
    lastCause = cause;
    const std::string line = cause + "; " + then;
    if (!said.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Gives a copy made under the lock, since PlayNext may move the list's elements while the thread
// opens a file.
std::filesystem::path TTrackStream::TrackAt(int at, int& count) const
{
    const std::lock_guard lock(mutex);
    count = static_cast<int>(tracks.size());
    return tracks[std::size_t(at % count)];
}

bool TTrackStream::OpenFrom(int first)
{
    int count = 0;
    TrackAt(0, count);
    // barren counts tracks in a row that gave no sound, and the search ends when it reaches the
    // list's length. Opening a track does not reset it, only decoded frames do, so a list of files
    // that open but are empty also comes to an end.
    for (int k = 0; barren < count; ++k) {
        const int at = (first + k) % count;
        std::string why;
        decoder = TTrackDecoder::Open(TrackAt(at, count), why);
        if (decoder) {
            index = at;
            writtenOfTrack = 0;
            const std::lock_guard lock(mutex);
            // Starts at or past this one were skipped or gave nothing.
            std::erase_if(starts, [&](const THeard& start) { return start.start >= written; });
            starts.push_back({at + 1, decoder->Name(), written});
            return true;
        }
        Say(why, "skipped");
        ++barren;
    }
    return false;
}

// Writes the given number of frames, crossing from track to track as needed. False means that a
// whole round of the list gave no sound.
bool TTrackStream::Fill(long long frames)
{
    int count = 0;
    while (frames > 0) {
        if (!decoder && !OpenFrom(index + 1)) return false;
        const long long got = decoder->Read(block.data(), std::min(frames, CHUNK_FRAMES));
        if (got > 0) {
            ring.Write(written, std::span(block).first(std::size_t(2 * got)));
            written += got;
            writtenOfTrack += got;
            frames -= got;
            barren = 0;
            continue;
        }
        if (got < 0) Say(decoder->Error(), "on to the next track");
        if (got == 0 && writtenOfTrack == 0) Say(HoldsNoSound(TrackAt(index, count)), "skipped");
        // A track that gave sound before it ended or broke does not count as barren.
        if (writtenOfTrack == 0) {
            TrackAt(0, count);
            if (++barren >= count) return false;
        }
        decoder.reset();
    }
    return true;
}

void TTrackStream::Run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (skip) {
            const TSkip to = *skip;
            skip.reset();
            // Moves the write position back so that the new track overwrites what was decoded
            // ahead. If less than that was written, the track joins on there and leaves no gap.
            written = std::min(written, to.from);
            lock.unlock();
            decoder.reset();
            barren = 0;
            const bool opened = OpenFrom(to.index);
            lock.lock();
            if (!opened) Fail();
            continue;
        }
        // Stopping short of a full lap keeps the writer from overwriting frames that are about to
        // be played.
        const long long limit = followedFrame.load(std::memory_order_acquire) + RING_FRAMES - RING_MARGIN;
        if (failure || written >= limit) {
            // Follow does not wake the thread, so the timeout is what lets it notice that the
            // playing position has moved.
            wake.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        lock.unlock();
        const bool playing = Fill(std::min(limit - written, CHUNK_FRAMES));
        // Covers what the ring held there before, so that old sound is not heard after the
        // failure.
        if (!playing) ring.Silence(written, limit - written);
        lock.lock();
        if (!playing) Fail();
    }
}

// Called with the mutex held.
void TTrackStream::Fail()
{
    failure = tracks.size() == 1 ? lastCause : "none of the " + std::to_string(tracks.size()) + " tracks can be played";
}

long long TTrackStream::Follow(int playPosition)
{
    const int slot = ring.Slot(playPosition);
    // Adds the distance moved round the ring: with 1000 slots, going from 990 to 10 adds 20. Whole
    // laps cannot be seen, so Follow has to be called at least once a lap.
    followed += (slot - lastSlot + RING_FRAMES) % RING_FRAMES;
    lastSlot = slot;
    // Changed outside the mutex, so Heard, Next and PlayNext belong on the thread that calls
    // Follow.
    followedFrame.store(followed, std::memory_order_release);
    const std::lock_guard lock(mutex);
    // The tracks before the heard one are gone for good.
    const auto heard = std::find_if(starts.rbegin(), starts.rend(), [&](const THeard& s) { return s.start <= followed; });
    // The starts are in rising order, and the base of a reverse iterator is one past its element,
    // hence the prev. With starts 0, 5000 and 9000 and frame 6000 followed, 0 goes and 5000 is
    // returned.
    if (heard != starts.rend()) starts.erase(starts.begin(), std::prev(heard.base()));
    return starts.empty() ? 0 : starts.front().start;
}

TTrackStream::THeard TTrackStream::Heard() const
{
    const std::lock_guard lock(mutex);
    return HeardLocked();
}

TTrackStream::THeard TTrackStream::HeardLocked() const
{
    const auto heard = std::find_if(starts.rbegin(), starts.rend(), [&](const THeard& s) { return s.start <= followed; });
    if (heard != starts.rend()) return *heard;
    return starts.empty() ? THeard{} : starts.front();
}

void TTrackStream::Next()
{
    {
        const std::lock_guard lock(mutex);
        const int count = static_cast<int>(tracks.size());
        // Counted from the track being heard, as the thread may already be decoding a later one.
        // Numbers start at 1 and indexes at 0: after number 4 of 4 comes index 0.
        const int heard = HeardLocked().number - 1;
        skip = TSkip{followed + SKIP_AHEAD_FRAMES, (heard + 1) % count};
    }
    wake.notify_all();
}

void TTrackStream::PlayNext(std::vector<std::filesystem::path> next)
{
    if (next.empty()) return;
    {
        const std::lock_guard lock(mutex);
        const int heard = HeardLocked().number - 1;
        // Inserted under the same lock as the skip: with B heard in A B C, adding X and Y gives A
        // B X Y C and a skip to index 2. The heard track keeps its number.
        tracks.insert(tracks.begin() + heard + 1, next.begin(), next.end());
        skip = TSkip{followed + SKIP_AHEAD_FRAMES, heard + 1};
    }
    wake.notify_all();
}

std::optional<std::string> TTrackStream::Failure() const
{
    const std::lock_guard lock(mutex);
    return failure;
}
