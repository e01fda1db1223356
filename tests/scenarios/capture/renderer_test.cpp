// vornitrax-capture with each renderer: the OpenGL ES 2 driver writes the OpenGL 1.x driver's
// frames byte for byte across the music's loop, and without an ES 2 context the tool says so.
#include "platform/graphics/image.h"
#include "support/capture_run.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vxtest;

// Runs of frames across the loop: its first frames, and single ones from quiet to loud places.
struct TFrames {
    long long start, count;
};
constexpr TFrames FRAMES[] = {{0, 6}, {400, 1}, {1600, 1}, {2450, 1}, {3200, 1}, {5200, 1}};

std::string FrameFile(const std::string& dir, long long index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", index);
    return dir + name;
}

// For a failure's message: how many pixels of two frames differ, and by how much at most.
std::string PixelDifference(const std::string& a, const std::string& b)
{
    std::string reason;
    const auto first = LoadImageFile(a, 0, &reason), second = LoadImageFile(b, 0, &reason);
    if (!first || !second) return "a frame does not load: " + reason;
    if (first->pixels.size() != second->pixels.size()) return "the frames differ in size";
    int pixels = 0, largest = 0;
    for (std::size_t i = 0; i < first->pixels.size(); i += 4) {
        int most = 0;
        for (std::size_t c = i; c < i + 3; ++c)
            most = std::max(most, std::abs(first->pixels[c] - second->pixels[c]));
        pixels += most > 0;
        largest = std::max(largest, most);
    }
    return std::to_string(pixels) + " pixels differ, by up to " + std::to_string(largest);
}

TEST(Renderers, WriteTheSameFramesAcrossTheLoop)
{
    const std::string dir = ScratchDir("renderers");
    for (const TFrames& frames : FRAMES) {
        const std::string start = std::to_string(frames.start);
        const std::string gl1 = dir + "/gl1-" + start, gles2 = dir + "/gles2-" + start;
        const std::vector<std::string> args = {"--start-frame", start, "--frames",
                                               std::to_string(frames.count)};
        std::vector<std::string> gl1Args = args, gles2Args = args;
        gl1Args.insert(gl1Args.end(), {"--renderer", "gl1", "--out", gl1});
        gles2Args.insert(gles2Args.end(), {"--renderer", "gles2", "--out", gles2});
        const auto first = RunCaptureTool(gl1Args, SourceDir().string());
        // Mesa then makes the context of OpenGL ES 2.0 itself, which has nothing of the later versions.
        const auto second =
            RunCaptureTool(gles2Args, SourceDir().string(), {"MESA_GLES_VERSION_OVERRIDE=2.0"});
        ASSERT_EQ(first.exit, 0) << first.output;
        ASSERT_EQ(second.exit, 0) << second.output;
        for (long long i = 0; i < frames.count; ++i) {
            const std::string a = FrameFile(gl1, frames.start + i), b = FrameFile(gles2, frames.start + i);
            const std::vector<std::uint8_t> bytes = ReadBytes(a);
            ASSERT_FALSE(bytes.empty()) << a;
            EXPECT_TRUE(bytes == ReadBytes(b))
                << "frame " << frames.start + i << ": " << PixelDifference(a, b);
        }
    }
}

TEST(Renderers, WithoutAnOpenGLES2ContextTheToolSaysSoAndFails)
{
    // Mesa offers no ES 2 context once told that ES ends at 1.1; an OpenGL that ignores the
    // variable leaves nothing to see here.
    const auto run = RunCaptureTool({"--renderer", "gles2", "--frames", "1", "--no-write"},
                                    SourceDir().string(), {"MESA_GLES_VERSION_OVERRIDE=1.1"});
    ASSERT_TRUE(run.started);
    if (run.exit == 0) GTEST_SKIP() << "this OpenGL makes an ES 2 context regardless";
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.errors.find("OpenGL ES 2 context"), std::string::npos) << run.errors;
}

TEST(Renderers, AreGl1OrGles2)
{
    const auto help = RunCaptureTool({"--help"}, SourceDir().string());
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.output.find("--renderer R"), std::string::npos) << help.output;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--renderer", "vulkan"}, {"--renderer"}}) {
        const auto run = RunCaptureTool(args, SourceDir().string());
        EXPECT_EQ(run.exit, 2) << run.output;
        EXPECT_NE(run.errors.find("--renderer needs gl1 or gles2"), std::string::npos) << run.errors;
    }
}

}  // namespace
