// Opens the demo's window and runs its end test and pacing until Escape is held.
// Prints one line per event of interest on stdout, for window_test.cpp to read.
// With "measure N" it instead times N waits of the 50 Hz timer and prints the mean period; with
// "keys" it looks at the keys only every 200 ms and reports each change of the held-down state of A.

#include "platform/system/app.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/system/input.h"
#include "platform/system/timer.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Measure(TTimer& timer, int waits)
{
    timer.Wait();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < waits; ++i) {
        timer.Wait();
        GLDraw2DDriver().Flip(0);
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("mean wait period %.3f ms over %d waits\n", elapsed.count() / waits, waits);
    return 0;
}

int Run(TTimer& timer)
{
    for (;;) {
        if (KeyDown(KEY_ESCAPE)) {
            std::printf("escape\n");
            return 0;
        }
        if (AppTerminate()) {
            std::printf("close request\n");
            std::fflush(stdout);
        }
        timer.Wait();
        GLDraw2DDriver().Clear();
        GLDraw2DDriver().Flip(0);
    }
}

int WatchKeys()
{
    int held = 0;
    while (!KeyDown(KEY_ESCAPE)) {
        if (KeyDown('a') != held) {
            held = !held;
            std::printf("a %s\n", held ? "down" : "up");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("escape\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SetAppTitle("Vornitrax");
    SetGraphicsDriver(GLDraw2DDriver(), GRAPHICS_DEFAULT_FLAGS);
    std::string reason;
    if (!OpenGraphics(800, 600, 0, 60, 0, &reason)) {
        ShowError(reason);
        return 1;
    }
    GLboolean doubleBuffered = GL_FALSE;
    GLint stencilBits = 0;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    std::printf("open doublebuffer %d stencil %d\n", doubleBuffered ? 1 : 0, stencilBits);
    std::fflush(stdout);

    const auto timer = TTimer::Create(50.0);
    if (!timer) {
        ShowError("the 50 Hz timer cannot start");
        return 1;
    }
    if (argc == 2 && std::string(argv[1]) == "keys") {
        return WatchKeys();
    }
    if (argc == 3 && std::string(argv[1]) == "measure") {
        return Measure(*timer, std::atoi(argv[2]));
    }
    return Run(*timer);
}
