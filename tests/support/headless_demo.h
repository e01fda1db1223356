#pragma once
// A test fixture whose suite shares one demo, started on SDL's offscreen OpenGL with neither
// sound nor pacing, from the real media; its tests skip where no such context can be had. The demo
// draws with the OpenGL 1.x driver unless the suite starts it on another.
#include "demo/demo.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vxtest {

class THeadlessDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartOn(GLDraw2DDriver()); }
    static void TearDownTestSuite()
    {
        demo.reset();
        CloseGraphics();
        startedOn = nullptr;
    }
    // Starts the demo drawing with driver, unless it runs on it already.
    static void StartOn(TGLBatchDriver& driver)
    {
        if (demo && startedOn == &driver) return;
        demo.reset();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        demo = std::make_unique<TDemo>();
        started = demo->Startup(TDemoOptions::Headless(&driver), error);
        startedOn = &driver;
    }
    void SetUp() override
    {
        if (!started) GTEST_SKIP() << "the demo did not start: " << error;
    }

    static inline std::unique_ptr<TDemo> demo;
    static inline bool started = false;
    static inline std::string error;
    static inline TGLBatchDriver* startedOn = nullptr;
};

}  // namespace vxtest
