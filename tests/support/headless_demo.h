#pragma once
// A test fixture whose suite shares one demo, started on SDL's offscreen OpenGL with neither
// sound nor pacing, from the real media; its tests skip where no such context can be had.
#include "demo/demo.h"
#include "platform/graphics/gl_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vxtest {

class THeadlessDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        demo = std::make_unique<TDemo>();
        TDemoOptions options;
        options.playMusic = false;
        options.paceWithTimer = false;
        started = demo->Startup(options, error);
    }
    static void TearDownTestSuite()
    {
        demo.reset();
        CloseGraphics();
    }
    void SetUp() override
    {
        if (!started) GTEST_SKIP() << "the demo did not start: " << error;
    }

    static inline std::unique_ptr<TDemo> demo;
    static inline bool started = false;
    static inline std::string error;
};

}  // namespace vxtest
