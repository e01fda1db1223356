#pragma once
// Real OpenGL without a display: SDL's offscreen driver, and what a frame left in the back buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxtest {

// The colour (RGBA) and stencil bytes of the back buffer, rows top first as the window shows them.
struct TFrameBytes {
    std::vector<unsigned char> rgba;
    std::vector<unsigned char> stencil;
};

// Draws what the current driver holds and reads the back buffer of a width x height window.
TFrameBytes ReadFrame(int width, int height);

// A suite sharing one W x H window of the OpenGL driver, opened on SDL's offscreen driver; each
// suite decides whether a window that did not open fails or skips its tests.
class TOffscreenGLTest : public ::testing::Test {
protected:
    static constexpr int W = 800;
    static constexpr int H = 600;

    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static inline bool opened = false;
    static inline std::string openReason;
};

}  // namespace vxtest
