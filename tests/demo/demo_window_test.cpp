// The real demo binary under Xvfb with its media, observed from outside.
#include "support/folders.h"
#include "support/xvfb_session.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

class DemoWindowTest : public XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        swapLog = ScratchDir("swaps") + "/swaps.log";
    }

    // The demo from the repository root, without sound, with every buffer swap logged.
    std::unique_ptr<TChild> StartDemo(const std::string& workingDir = SourceDir(),
                                      const std::string& program = DemoProgram())
    {
        // A sanitizer build wants its runtime first among the loaded libraries; the preloaded
        // swap logger comes before it, which is harmless here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                        "verify_asan_link_order=0";
        // LD_PRELOAD splits at spaces, so the logger is named alone and found on the library path.
        const fs::path logger = SwapLogLibrary();
        const char* inherited = std::getenv("LD_LIBRARY_PATH");
        std::string libraryPath = logger.parent_path().string();
        if (inherited && *inherited) libraryPath.append(":").append(inherited);
        return Start({program},
                     {"SDL_AUDIODRIVER=dummy", "VX_SWAP_LOG=" + swapLog, "LD_PRELOAD=" + logger.filename().string(),
                      "LD_LIBRARY_PATH=" + libraryPath, "ASAN_OPTIONS=" + asanOptions},
                     workingDir);
    }

    int Swaps() const
    {
        std::ifstream in(swapLog);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }

    std::string swapLog;
};

TEST_F(DemoWindowTest, OpensItsFixedCaptionedWindowAndEndsWhileEscapeIsHeld)
{
    auto demo = StartDemo();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << demo->output;
    ExpectTheDemoWindow(window);

    const auto until = TClock::now() + 10s;
    while (Swaps() < 5 && TClock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_GE(Swaps(), 5) << "the demo should be drawing frames";

    HoldEscape(window);
    EXPECT_EQ(demo->Exit(), 0) << demo->output;
}

TEST_F(DemoWindowTest, ACloseRequestEndsItWithTheWindowOpenUntilThen)
{
    auto demo = StartDemo();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << demo->output;
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(X("xwininfo -id " + window).find("IsViewable"), std::string::npos);
    ASSERT_FALSE(demo->Exit(200ms).has_value()) << "ended on its own:\n" << demo->output;

    SendDeleteWindow(window);
    EXPECT_EQ(demo->Exit(), 0) << demo->output;
}

TEST_F(DemoWindowTest, EscapeAlreadyHeldEndsItBeforeAnyFrame)
{
    // The press reaches the window while start-up is still decoding the music.
    auto demo = StartDemo();
    std::string window;
    const auto until = TClock::now() + 10s;
    while (window.empty() && TClock::now() < until) {
        window = WindowIdIn(X("xdotool search --name '^Vornitrax$'"));
        if (window.empty()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(window.empty()) << demo->output;
    X("xdotool keydown --window " + window + " Escape");
    EXPECT_EQ(demo->Exit(), 0) << demo->output;
    X("xdotool keyup Escape");
    EXPECT_EQ(Swaps(), 0) << "frames were drawn";
}

TEST_F(DemoWindowTest, WithoutMediaItSaysWhichFileAndExitsWithOne)
{
    // A copy of the program, as the build's own finds the media linked beside it.
    auto demo = StartDemo(ScratchDir("no-media"), CopyProgramWithoutMedia(DemoProgram(), ScratchDir("alone")));
    ASSERT_TRUE(demo->Started());
    EXPECT_EQ(demo->Exit(), 1) << demo->output;
    EXPECT_NE(demo->output.find("media/tile.png"), std::string::npos) << demo->output;
}

TEST_F(DemoWindowTest, WithoutMediaOnADesktopABoxWaitsToBeDismissed)
{
    // Decided by the video driver that SDL finds (x11 on this server), not by a forced one.
    const auto demo = StartOnDesktop({CopyProgramWithoutMedia(DemoProgram(), ScratchDir("alone"))},
                                     ScratchDir("no-media-box"));
    ASSERT_TRUE(demo->Started());
    const auto box = WaitForListedWindow("Vornitrax");
    ASSERT_TRUE(box) << X("xwininfo -root -tree") << demo->output;
    EXPECT_FALSE(box->width == 800 && box->height == 600) << "a box, not the demo window";
    EXPECT_FALSE(demo->Exit(300ms).has_value()) << "ended before the box was dismissed:\n" << demo->output;

    SendDeleteWindow(box->id);
    EXPECT_EQ(demo->Exit(), 1) << demo->output;
    EXPECT_NE(demo->output.find("media/tile.png"), std::string::npos) << demo->output;
}

}  // namespace
