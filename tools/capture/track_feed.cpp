/*
 * A looping track is decoded block by block into a ring addressed by stream frame. FillTo reads up
 * to the frame asked for and, when the track runs out, has EndOfTrack check the length played and
 * rewind the reader. written keeps counting across loops while trackStart marks the current pass,
 * so their difference is the position in the track.
 */
#include "track_feed.h"

#include "platform/audio/track_decoder.h"

#include <algorithm>
#include <span>

namespace {

// Frames read from the track at a time.
constexpr long long BLOCK_FRAMES = 4096;
// How far a track may end short of the length that its file states before it counts as cut
// short: an MP3's stated length can count its encoder's padding, some 30 ms.
constexpr long long SHORTFALL_FRAMES = TRACK_HERTZ / 10;

std::string Seconds(long long frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(frames) / TRACK_HERTZ);
    return text;
}

}  // namespace

TTrackFeed::TTrackFeed(std::unique_ptr<TTrackReader> reader, std::string file, int minFrames)
    : reader(std::move(reader)), file(std::move(file)), minFrames(minFrames), block(std::size_t(BLOCK_FRAMES) * 2)
{
}

bool TTrackFeed::FillTo(long long end, std::string& error)
{
    while (written < end) {
        // Capped at end, since frames beyond it could overwrite ring frames still being read.
        const long long got = reader->Read(block.data(), std::min(BLOCK_FRAMES, end - written));
        if (got < 0) return error = reader->Error(), false;
        if (got == 0) {
            if (!EndOfTrack(written - trackStart, error)) return false;
            continue;
        }
        ring.Write(written, std::span<const std::int16_t>(block.data(), std::size_t(got) * 2));
        written += got;
    }
    return true;
}

bool TTrackFeed::EndOfTrack(long long frames, std::string& error)
{
    // A minFrames of at least 1 also stops an empty track from being rewound forever by FillTo.
    if (frames < minFrames) {
        error = "the music \"" + file + "\" is too short: " + std::to_string(frames) +
                " frames at 44100 Hz, and the analysis needs " + std::to_string(minFrames);
        return false;
    }
    // A negative length means none is stated. With 441000 frames stated, 436590 still pass and
    // 436589 fail.
    if (const long long stated = reader->Length(); stated >= 0 && frames < stated - SHORTFALL_FRAMES) {
        error = "the music \"" + file + "\" ends after " + Seconds(frames) + ", though it says it lasts " +
                Seconds(stated) + ": the file is cut short";
        return false;
    }
    if (!reader->Rewind()) return error = reader->Error(), false;
    trackStart = written;
    return true;
}

long long TTrackFeed::Length(std::string& error)
{
    if (const long long stated = reader->Length(); stated >= 0) return stated;
    long long frames = 0;
    // Decodes only to count: the ring and written stay untouched, and the rewind lets FillTo begin
    // at the first frame.
    for (long long got; (got = reader->Read(block.data(), BLOCK_FRAMES)) != 0; frames += got) {
        if (got < 0) return error = reader->Error(), -1;
    }
    if (!reader->Rewind()) return error = reader->Error(), -1;
    return frames;
}
