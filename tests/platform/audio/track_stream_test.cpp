#include "platform/audio/track_stream.h"
#include "support/folders.h"
#include "support/track_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using namespace vxtest;
using namespace std::chrono_literals;

// Each track holds one level throughout, so that a frame of the ring tells which track it is of.
std::string LevelTrack(const std::string& dir, const std::string& name, double level, double seconds,
                       TTrackFormat format = TTrackFormat::WAV)
{
    const std::string path = dir + "/" + name;
    EXPECT_EQ(WriteTrack(path, {.format = format, .hertz = 44100, .channels = 1, .seconds = seconds},
                         [level](int, double) { return level; }),
              "");
    return path;
}

std::int16_t LevelOf(double level)
{
    return static_cast<std::int16_t>(std::lrint(level * 32768));
}

// Plays the stream as the mixer and the main thread would, without a device: the position moves
// on by frames at a time, faster than real time but never past what the decoder has written.
class TPlayer {
public:
    explicit TPlayer(TTrackStream& s) : stream(s) {}

    // The left value at the stream frame, once the decoder has written it (0 before: silence).
    std::int16_t At(long long frame) const
    {
        const TAudioSample& sample = *stream.Sample();
        return Pcm16LE(&sample.samples[std::size_t(frame % sample.length) * 4]);
    }

    // Moves the position to the frame, waiting for the decoder to have written a second past it.
    void PlayTo(long long frame)
    {
        while (position < frame) {
            position = std::min(frame, position + 4410);
            stream.Follow(static_cast<int>(position % (16LL * stream.Length())));
            // The decoder stays well ahead; a moment lets it.
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(50ms);
    }

    // The levels heard from the position on, frame by frame, as runs: (level, frames).
    std::vector<std::pair<std::int16_t, long long>> Runs(long long frames)
    {
        std::vector<std::pair<std::int16_t, long long>> runs;
        const long long from = position;
        for (long long f = from; f < from + frames; ++f) {
            if (f % 8820 == 0) PlayTo(f);
            const std::int16_t v = At(f);
            if (runs.empty() || runs.back().first != v) runs.push_back({v, 0});
            ++runs.back().second;
        }
        return runs;
    }

    TTrackStream& stream;
    long long position = 0;
};

TEST(TrackStream, PlaysTheListInTurnThenAgainSkippingBadFiles)
{
    const std::string dir = ScratchDir("stream_list");
    const std::string a = LevelTrack(dir, "a.wav", 0.25, 2.0);
    std::ofstream(dir + "/bad.mp3") << "no sound in here";
    const std::vector<std::uint8_t> flac = ReadBytes(LevelTrack(dir, "whole.flac", -0.5, 3.0, TTrackFormat::FLAC));
    // Cut short: it plays as far as it goes, then the list moves on.
    ASSERT_TRUE(WriteBytes(dir + "/cut.flac", std::span(flac).first(flac.size() / 2)));
    std::string error;
    auto stream = TTrackStream::Open({a, dir + "/bad.mp3", dir + "/cut.flac"}, error);
    ASSERT_TRUE(stream) << error;
    TPlayer player(*stream);
    EXPECT_EQ(stream->Heard().number, 1);
    EXPECT_EQ(stream->Heard().name, "a");

    const auto runs = player.Runs(3 * 88200 + 44100);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0], std::make_pair(LevelOf(0.25), 88200LL));
    EXPECT_EQ(runs[1].first, LevelOf(-0.5));
    EXPECT_GT(runs[1].second, 44100) << "the cut file plays as far as it holds";
    EXPECT_LT(runs[1].second, 3 * 44100);
    EXPECT_EQ(runs[2].first, LevelOf(0.25)) << "then the list starts again";
    EXPECT_EQ(runs[2].second, 88200LL);

    // Heard follows the track boundaries.
    player.PlayTo(4 * 88200);
    const TTrackStream::THeard heard = stream->Heard();
    EXPECT_TRUE(heard.number == 3 || heard.number == 1) << heard.number;
    EXPECT_FALSE(stream->Failure());
}

TEST(TrackStream, NextAndPlayNextStartFromJustAheadOfThePosition)
{
    const std::string dir = ScratchDir("stream_skip");
    const std::string a = LevelTrack(dir, "a.wav", 0.25, 20.0);
    const std::string b = LevelTrack(dir, "b.wav", -0.25, 20.0);
    const std::string dropped = LevelTrack(dir, "dropped.wav", 0.5, 20.0);
    std::string error;
    auto stream = TTrackStream::Open({a, b}, error);
    ASSERT_TRUE(stream) << error;
    TPlayer player(*stream);
    player.PlayTo(44100);
    stream->Next();
    player.PlayTo(44100 + TTrackStream::SKIP_AHEAD_FRAMES);
    EXPECT_EQ(player.At(44100), LevelOf(0.25)) << "what was played stays";
    EXPECT_EQ(player.At(44100 + TTrackStream::SKIP_AHEAD_FRAMES), LevelOf(-0.25));
    player.PlayTo(88200);
    EXPECT_EQ(stream->Heard().number, 2);
    EXPECT_EQ(stream->Heard().name, "b");

    stream->PlayNext({dropped});
    player.PlayTo(88200 + TTrackStream::SKIP_AHEAD_FRAMES);
    EXPECT_EQ(player.At(88200 + TTrackStream::SKIP_AHEAD_FRAMES), LevelOf(0.5));
    player.PlayTo(3 * 44100);
    EXPECT_EQ(stream->Heard().name, "dropped");
    // After the dropped track the list goes on after the one that was heard: a.
    stream->Next();
    player.PlayTo(4 * 44100);
    EXPECT_EQ(stream->Heard().name, "a");
    EXPECT_EQ(stream->Heard().number, 1);
}

TEST(TrackStream, ListsThatNothingPlaysOfAreRefused)
{
    const std::string dir = ScratchDir("stream_refused");
    std::ofstream(dir + "/words.wav") << "no sound in here";
    std::string error;
    EXPECT_FALSE(TTrackStream::Open({dir + "/words.wav"}, error));
    EXPECT_NE(error.find(dir + "/words.wav"), std::string::npos) << error;
    EXPECT_FALSE(TTrackStream::Open({dir + "/words.wav", dir + "/missing.flac"}, error));
    EXPECT_EQ(error, "none of the 2 tracks can be played");
    EXPECT_FALSE(TTrackStream::Open({}, error));
}

// A track that breaks at once later on, when it is all there is: the stream says so, and what
// it plays ahead is silence, not the last seconds again.
TEST(TrackStream, FailsWhenTheListStopsPlaying)
{
    const std::string dir = ScratchDir("stream_gone");
    const std::string a = LevelTrack(dir, "a.wav", 0.25, 1.0);
    std::string error;
    auto stream = TTrackStream::Open({a}, error);
    ASSERT_TRUE(stream) << error;
    std::ofstream(a, std::ios::trunc) << "replaced by words";
    TPlayer player(*stream);
    player.PlayTo(3 * 44100);
    ASSERT_TRUE(stream->Failure());
    EXPECT_NE(stream->Failure()->find(a), std::string::npos) << *stream->Failure();
    EXPECT_EQ(player.At(3 * 44100), 0);
}

}  // namespace
