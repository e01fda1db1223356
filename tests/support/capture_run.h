#pragma once
// Running vornitrax-capture headless from a test, in a working folder of the test's own.

#include "platform/audio/audio_sample.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxtest {

struct TCaptureRun {
    bool started = false;
    // nullopt when it was still running at the timeout, and was killed.
    std::optional<int> exit;
    // Both streams, and stderr alone.
    std::string output;
    std::string errors;
};

// The capture tool (this build's unless another copy is named) on SDL's offscreen driver with no
// message box, with env added.
TCaptureRun RunCaptureTool(const std::vector<std::string>& args, const std::string& workingDir,
                           const std::vector<std::string>& env = {},
                           std::chrono::milliseconds timeout = std::chrono::minutes(2),
                           const std::string& program = CaptureProgram());

// The rate of the tones that stand in for the music, and the play position at which the capture
// draws a frame: 50 frames a second.
inline constexpr int RATE = 44100;
inline long long Position(long long frame)
{
    return frame * RATE / 50;
}

// A working folder per test with a copy of the demo's media.
class TMediaCopyTest : public ::testing::Test {
protected:
    // The copy, named after the test, with the music replaced by frames of tones, one frequency
    // a channel; music is what the demo's loader makes of it.
    void CopyMediaWithTones(int frames, const std::vector<double>& frequencies, double amplitude);

    std::string dir;
    std::shared_ptr<TAudioSample> music;
};

}  // namespace vxtest
