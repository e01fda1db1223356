#pragma once
// The software mixer behind "Mixer Device": a fixed set of voice slots that the main thread starts
// and stops and the audio thread mixes, sharing nothing but atomics.
//
// Thread ownership:
// - main thread: Open, Close, Start, Stop, StopAll, Position, PositionBehind, Active, BlocksMixed; the slots'
//   owners (keepAlive) and handles;
// - audio thread: Render and every cursor, the block buffer and the accumulator. It is whichever
//   thread renders at the time: the device's while one plays, a TMixerClock's while none does;
//   one hands over to the other only through starting or joining a thread;
// - shared: each slot's state and position (atomics) and the voice description, which the main
//   thread writes only while the slot is free and publishes by its release store of PENDING.
// Open and Close run while no audio thread calls Render.

#include "platform/audio/audio_sample.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class TMixer {
public:
    // Frames mixed at a time; the position advances by one block's worth of sample frames.
    static constexpr int BLOCK_FRAMES = 512;
    static constexpr int MAX_VOICES = 64;

    TMixer() = default;
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    void Open(int deviceHertz, int deviceChannels);
    // Frees every voice at once; the audio thread must have stopped.
    void Close();
    bool IsOpen() const { return deviceChannels > 0; }
    int Hertz() const { return deviceHertz; }
    int Channels() const { return deviceChannels; }

    // A unique handle (> 0) of a new voice, or 0 when no slot is free or the mixer is closed.
    // The sample must be valid for its format (see PlayableSample).
    int Start(std::shared_ptr<const TAudioSample> sample, bool loop);
    // Fades the voice out over the next block and frees it; unknown or ended handles are ignored.
    void Stop(int handle);
    void StopAll();
    // Frames of the sample consumed since the voice started. It never leaves the int range: a
    // looping voice's count is brought back by whole sample lengths before it would, so it stays
    // congruent with the true count modulo the length however long the voice plays.
    int Position(int handle) const;
    // The position that the voice had framesBack device frames ago (at its rate, counted back
    // from the last block mixed), and 0 when it had not yet been taken in then: what is heard
    // where an output holds that many frames between the mixer and the ear.
    int PositionBehind(int handle, std::int64_t framesBack) const;
    // True while any voice is pending, playing or fading out.
    bool Active() const;
    std::uint32_t BlocksMixed() const { return blocksMixed.load(std::memory_order_acquire); }

    // Audio thread: fills frames × device channels interleaved S16 values.
    void Render(std::int16_t* out, int frames);

private:
    enum : int { FREE, PENDING, PLAYING, STOPPING };

    static_assert(std::atomic<std::int32_t>::is_always_lock_free, "positions are read without a lock");

    struct TVoice {
        std::atomic<int> state{FREE};
        std::atomic<std::int32_t> position{0};
        // Written by the main thread while FREE, read by the audio thread after it saw PENDING.
        const TAudioSample* sample = nullptr;
        bool loop = false;
        std::uint64_t step = 0;  // sample frames per device frame, 32.32 fixed point
        // Audio thread only.
        int frame = 0;
        std::uint32_t fraction = 0;
        std::uint32_t consumed = 0;  // at most INT32_MAX (see Count)
    };

    struct TOwner {  // main thread only
        std::shared_ptr<const TAudioSample> keepAlive;
        int handle = 0;
    };

    static constexpr std::uint64_t SAME_RATE_STEP = std::uint64_t{1} << 32;

    static void RequestStop(TVoice& voice);
    void MixBlock();
    // Mixes one block of the voice into the accumulator; false once a non-looping voice ended.
    bool MixVoice(TVoice& voice, bool fadeOut);
    // The same for a voice at the device's rate, in runs of consecutive frames.
    bool MixSameRate(TVoice& voice);
    void ReadFrame(const TVoice& voice, int frame, int& left, int& right) const;
    static void Count(TVoice& voice, std::uint64_t frames);
    void Advance(TVoice& voice);
    int FindVoice(int handle) const;
    void ReleaseFreeOwners();

    std::array<TVoice, MAX_VOICES> voices{};
    std::array<TOwner, MAX_VOICES> owners{};
    int nextHandle = 1;
    int deviceHertz = 0;
    int deviceChannels = 0;
    std::vector<std::int32_t> accumulator;
    std::vector<std::int16_t> block;
    int blockRead = BLOCK_FRAMES;
    std::atomic<std::uint32_t> blocksMixed{0};
};

// Consumes an open mixer in real time while no device does, so that its positions keep growing
// as if the music played on. Owned by the thread that renders the mixer meanwhile.
class TMixerClock {
public:
    using TClock = std::chrono::steady_clock;

    // Counts from since, the moment the device last consumed the mixer.
    TMixerClock(TMixer& mixer, TClock::time_point since);
    // Renders, into a block of its own, the frames a device would have consumed by now.
    void Advance(TClock::time_point now);

private:
    TMixer& mixer;
    TClock::time_point since;
    std::int64_t framesRendered = 0;
    std::vector<std::int16_t> scratch;
};

// True when the mixer can play the sample: a known format, length > 0, rate > 0 and at least
// length × bytes-per-frame bytes of PCM.
bool PlayableSample(const TAudioSample* sample);
