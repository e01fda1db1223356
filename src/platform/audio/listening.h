#pragma once
// Listening: what a sound source captures, the default output's monitor unless one is named,
// kept in a ring sample at 44100 Hz stereo that the analysers read like the music. It plays
// nothing. On a desktop through PipeWire or PulseAudio (SDL_AUDIODRIVER may name one), on
// Windows through the default output's loopback.
//
// Thread ownership: the listening thread owns the server connection and writes the ring's frames
// ahead of the newest it has published; the main thread reads behind it through Newest(); the
// count of frames written and the stop request are atomics.

#include "platform/audio/audio_sample.h"
#include "platform/audio/sound_source.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The sources of the first server that answers; error says why there are none.
std::vector<TSoundSource> ListSoundSources(std::string& error);

class TRingSample;
class TCaptureBackend;
class TListenWriter;

class TListening {
public:
    // Frames the ring holds: far more than a window and a late frame's blocks.
    static constexpr int RING_FRAMES = 1 << 16;

    // Listens to the named source, or with an empty name to the default output's monitor; nullptr
    // and error naming the source and those there are when it cannot, or naming the cause when
    // no server answers.
    static std::unique_ptr<TListening> Start(const std::string& name, std::string& error);
    ~TListening();
    TListening(const TListening&) = delete;
    TListening& operator=(const TListening&) = delete;

    // The ring the analysers read, 44100 Hz stereo 16-bit.
    std::shared_ptr<const TAudioSample> Sample() const;
    // Stream frames written so far: the newest frame that has arrived is Newest() - 1.
    long long Newest() const { return written.load(std::memory_order_acquire); }
    // The play position at which a window of that many frames ends with the newest frame.
    int WindowStart(int frames) const;
    // What it listens to, for the credits.
    const std::string& Description() const { return description; }

private:
    TListening() = default;
    void Run();

    std::unique_ptr<TCaptureBackend> backend;
    std::unique_ptr<TListenWriter> writer;
    std::string wanted;  // the source named, empty for the default monitor
    std::string source;  // the one listened to now
    std::string description;
    std::atomic<long long> written{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};
