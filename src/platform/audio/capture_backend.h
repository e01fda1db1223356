#pragma once
// What every sound server's capture provides to the listening thread: its sources, and a stream
// of float frames from one of them at the source's own rate and channel count.

#include "platform/audio/sound_source.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The longest a Read waits, and the block size asked of the server.
inline constexpr int CAPTURE_BLOCK_MS = 10;

struct TCaptureFormat {
    int hertz = 0;
    int channels = 0;
};

// Used by one thread at a time: the one that lists, or the listening thread.
class TCaptureBackend {
public:
    virtual ~TCaptureBackend() = default;
    // As SDL_AUDIODRIVER names the same server: "pulseaudio", "pipewire", "wasapi".
    virtual std::string_view Name() const = 0;
    // False when no server answers.
    virtual bool Connect() = 0;
    // Closes the stream too. Idempotent.
    virtual void Disconnect() = 0;
    // What the connected server offers, the default output's monitor marked; empty once it is gone.
    virtual std::vector<TSoundSource> Sources() = 0;
    // Starts capturing from the named source; false when it cannot.
    virtual bool Open(const std::string& name, TCaptureFormat& format) = 0;
    // Waits at most CAPTURE_BLOCK_MS for sound and appends what has come, interleaved; false once
    // the stream has ended: the server is gone or the source removed.
    virtual bool Read(std::vector<float>& frames) = 0;
    virtual void Close() = 0;
};

// The platform's backends, in the order they are asked.
std::vector<std::unique_ptr<TCaptureBackend>> MakeCaptureBackends();
// A desktop's, each not yet connected.
std::unique_ptr<TCaptureBackend> MakePipeWireCapture();
std::unique_ptr<TCaptureBackend> MakePulseCapture();
