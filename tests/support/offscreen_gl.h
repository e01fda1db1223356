#pragma once
// Real OpenGL without a display: SDL's offscreen driver, and what a frame left in the back buffer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

class TGLBatchDriver;

namespace vxtest {

// An OpenGL driver for suites that run on each of them, named in the suites' names.
struct TGLDriverParam {
    const char* name;
    TGLBatchDriver& (*driver)();
};
void PrintTo(const TGLDriverParam& param, std::ostream* os);

TGLBatchDriver& GL1Driver();
TGLBatchDriver& GLES2Driver();
inline constexpr TGLDriverParam GL1_DRIVER{"GL1", GL1Driver};
inline constexpr TGLDriverParam GLES2_DRIVER{"GLES2", GLES2Driver};

// Runs the tests of a suite whose parameter is a TGLDriverParam on each driver, as a suite of its
// own for each (GL1/suite, GLES2/suite), so that one window serves all the tests of a driver.
#define VX_INSTANTIATE_ON_EACH_GL_DRIVER(suite)                                          \
    INSTANTIATE_TEST_SUITE_P(GL1, suite, ::testing::Values(::vxtest::GL1_DRIVER));     \
    INSTANTIATE_TEST_SUITE_P(GLES2, suite, ::testing::Values(::vxtest::GLES2_DRIVER))

// The colour (RGBA) and stencil bytes of the back buffer, rows top first as the window shows them.
struct TFrameBytes {
    std::vector<unsigned char> rgba;
    std::vector<unsigned char> stencil;
};

// Draws what the current driver holds and reads the back buffer of a width x height window.
TFrameBytes ReadFrame(int width, int height);

// A suite sharing one W x H window of an OpenGL driver, opened on SDL's offscreen driver; each
// suite decides whether a window that did not open fails or skips its tests.
class TOffscreenGLTest : public ::testing::Test {
protected:
    static constexpr int W = 800;
    static constexpr int H = 600;

    // The OpenGL 1.x driver's window.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Makes driver current and opens its window, unless that is open already.
    static void OpenWindowOf(TGLBatchDriver& driver);

    static inline bool opened = false;
    static inline std::string openReason;
};

}  // namespace vxtest
