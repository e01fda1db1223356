// Opens the demo's window and runs its end test and pacing until Escape is held.
// Prints one line per event of interest on stdout, for window_test.cpp to read.
// With "measure N" it instead times N waits of the 50 Hz timer and prints the mean period; with
// "keys" it looks at the keys only when a SIGUSR1 asks, so that the test decides what happens
// between two looks, and answers each look with "held [KEYS]" ("a", "escape" or both, or none)
// until a SIGTERM ends it.
// With "frame PATH [gles2] [corner]" it draws one still frame through the stencil buffer with the
// OpenGL 1.x (or ES 2) driver, into a framebuffer object in fullscreen (or the corner of the
// window's buffer), and each time the window's buffer has a new size it writes the frame's
// read-back to PATH as a binary PPM and prints "drawable W x H".

#include "platform/system/app.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/graphics/opengl.h"
#include "platform/graphics/window.h"
#include "platform/system/input.h"
#include "platform/system/timer.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

enum class TEnd { None, Escape, CloseRequest };

// The end test, each end said on stdout as it comes.
TEnd EndTest()
{
    if (KeyDown(KEY_ESCAPE)) {
        std::printf("escape\n");
        return TEnd::Escape;
    }
    if (AppTerminate()) {
        std::printf("close request\n");
        std::fflush(stdout);
        return TEnd::CloseRequest;
    }
    return TEnd::None;
}

int Run(TTimer& timer)
{
    while (EndTest() != TEnd::Escape) {
        timer.Wait();
        GLDraw2DDriver().Clear();
        GLDraw2DDriver().Flip(0);
    }
    return 0;
}

// The signals of the keys mode, blocked in every thread (so before SDL starts any) and taken
// only by sigwait.
sigset_t KeySignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    return signals;
}

int WatchKeys(const sigset_t& signals)
{
    int signal = 0;
    while (sigwait(&signals, &signal) == 0 && signal == SIGUSR1) {
        // A first: once its press is seen, every event sent before it has been seen too.
        const bool a = KeyDown('a'), escape = KeyDown(KEY_ESCAPE);
        std::printf("held [%s]\n", a && escape ? "a escape" : a ? "a" : escape ? "escape" : "");
        std::fflush(stdout);
    }
    return 0;
}

// Every pixel its own colour, so that a pixel shown in the wrong place shows.
TImage Pattern(bool inverse)
{
    TImage image;
    image.width = 800;
    image.height = 600;
    image.flags = 0;
    image.pixels.resize(800 * 600 * 4);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * 800 + x) * 4];
            const std::uint8_t r = x & 255, g = y & 255,
                               b = ((x >> 8) * 85 + (y >> 8) * 40 + (x ^ y) * 3) & 255;
            p[0] = inverse ? 255 - r : r;
            p[1] = inverse ? 255 - g : g;
            p[2] = inverse ? 255 - b : b;
            p[3] = 255;
        }
    }
    return image;
}

// Text marks the stencil; one pattern shows inside its letters, the inverse outside.
void DrawStill(TDraw2DDriver& driver, TImage& outside, TImage& inside)
{
    driver.Clear();
    driver.Flush();
    GL().Clear(GL_STENCIL_BUFFER_BIT);
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GL().StencilFunc(GL_ALWAYS, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver.SetBlend(1);
    driver.SetScale(9.0f, 9.0f);
    driver.DrawString("VX#81", 40.0f, 150.0f);
    driver.SetScale(1.0f, 1.0f);
    driver.Flush();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL().StencilFunc(GL_EQUAL, 0, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    driver.TileImage(outside, 0, 0, 800, 600);
    driver.Flush();
    GL().StencilFunc(GL_EQUAL, 1, 0xFF);
    driver.TileImage(inside, 0, 0, 800, 600);
    driver.Flush();
}

void WritePpm(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height)
{
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    std::filesystem::rename(part, path);
}

// A buffer size is reported from the second frame drawn at it on, when the driver has chosen
// where to draw for it.
int DrawFrames(TTimer& timer, const std::string& path)
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    TImage outside = Pattern(false), inside = Pattern(true);
    GL().Enable(GL_STENCIL_TEST);
    int lastWidth = 0, lastHeight = 0, shownWidth = 0, shownHeight = 0;
    while (EndTest() == TEnd::None) {
        DrawStill(driver, outside, inside);
        int width = 0, height = 0;
        GraphicsDrawableSize(width, height);
        if (width == lastWidth && height == lastHeight && (width != shownWidth || height != shownHeight)) {
            std::vector<unsigned char> rgb;
            int frameWidth = 0, frameHeight = 0;
            ReadBackRGB(rgb, frameWidth, frameHeight);
            WritePpm(path, rgb, frameWidth, frameHeight);
            std::printf("drawable %d x %d\n", width, height);
            std::fflush(stdout);
            shownWidth = width;
            shownHeight = height;
        }
        lastWidth = width;
        lastHeight = height;
        timer.Wait();
        driver.Flip(0);
    }
    return 0;
}

bool Has(int argc, char** argv, const std::string& word)
{
    for (int i = 1; i < argc; ++i) {
        if (word == argv[i]) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    SetAppTitle("Vornitrax");
    const bool keys = argc == 2 && std::string(argv[1]) == "keys";
    const sigset_t keySignals = KeySignals();
    if (keys) {
        pthread_sigmask(SIG_BLOCK, &keySignals, nullptr);
    }
    const bool frames = argc >= 3 && std::string(argv[1]) == "frame";
    TGLBatchDriver& glDriver = frames && Has(argc, argv, "gles2")
                                   ? static_cast<TGLBatchDriver&>(GLES2Draw2DDriver())
                                   : GLDraw2DDriver();
    glDriver.SetFramebufferTarget(!(frames && Has(argc, argv, "corner")));
    SetGraphicsDriver(glDriver, GRAPHICS_DEFAULT_FLAGS);
    std::string reason;
    if (!OpenGraphics(800, 600, 0, 60, 0, &reason)) {
        ShowError(reason);
        return 1;
    }
    GLboolean doubleBuffered = GL_FALSE;
    GLint stencilBits = 0;
    GL().GetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    GL().GetIntegerv(GL_STENCIL_BITS, &stencilBits);
    std::printf("open doublebuffer %d stencil %d\n", doubleBuffered ? 1 : 0, stencilBits);
    std::fflush(stdout);

    const auto timer = TTimer::Create(50.0);
    if (!timer) {
        ShowError("the 50 Hz timer cannot start");
        return 1;
    }
    if (frames) {
        // Ends with the window open, after text was drawn, as a program may.
        return DrawFrames(*timer, argv[2]);
    }
    if (keys) {
        return WatchKeys(keySignals);
    }
    if (argc == 3 && std::string(argv[1]) == "measure") {
        return Measure(*timer, std::atoi(argv[2]));
    }
    return Run(*timer);
}
