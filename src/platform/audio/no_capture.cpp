#include "platform/audio/capture_backend.h"

// A browser's page captures through its own microphone path, not through the platform.
std::vector<std::unique_ptr<TCaptureBackend>> MakeCaptureBackends()
{
    return {};
}
