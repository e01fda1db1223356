#include "platform/audio/capture_backend.h"

// PipeWire first, as for playback: where it runs, its own client reaches it with or without its
// PulseAudio server.
std::vector<std::unique_ptr<TCaptureBackend>> MakeCaptureBackends()
{
    std::vector<std::unique_ptr<TCaptureBackend>> backends;
    backends.push_back(MakePipeWireCapture());
    backends.push_back(MakePulseCapture());
    return backends;
}
