// The real demo against the servers of a desktop, each one the test's own: its X server killed
// under it, no display at all, no OpenGL, the signals that end it, a signal while its error box is
// up, and fullscreen under a window manager.
// This build's demo runs from the source tree; the release archive's, when VX_RELEASE_DIR names
// the folder it was unpacked into (scripts/check-dist does), from that folder.
#include "platform/graphics/image.h"
#include "platform/graphics/window_icon.h"
#include "support/folders.h"
#include "support/xvfb_session.h"

#include <X11/Xutil.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

namespace {

using namespace vxtest;
namespace fs = std::filesystem;

struct TDemoBuild {
    std::string program;
    std::string capture;
    std::string folder;
};

const std::vector<std::string> BUILDS = {"ThisBuild", "Release"};

// None for the release when no folder is named.
std::optional<TDemoBuild> FindBuild(const std::string& name)
{
    if (name == "ThisBuild") return TDemoBuild{DemoProgram(), CaptureProgram(), SourceDir().string()};
    const char* release = std::getenv("VX_RELEASE_DIR");
    if (!release || !*release) return std::nullopt;
    return TDemoBuild{(fs::path(release) / "vornitrax").string(), (fs::path(release) / "vornitrax-capture").string(),
                      release};
}

struct TLossCase {
    std::string build;
    int run;
};

struct TSignalCase {
    std::string build;
    const char* name;
    int signal;
};

void PrintTo(const TLossCase& c, std::ostream* os)
{
    *os << c.build << " run " << c.run;
}

void PrintTo(const TSignalCase& c, std::ostream* os)
{
    *os << c.build << " " << c.name;
}

const std::string& BuildOf(const std::string& build)
{
    return build;
}

template <class TCase>
const std::string& BuildOf(const TCase& c)
{
    return c.build;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A case of one build under a server of its own, skipped before the server starts when the
// build is not there.
template <class TCase>
class DesktopTest : public XvfbTest, public ::testing::WithParamInterface<TCase> {
protected:
    void SetUp() override
    {
        build = FindBuild(BuildOf(this->GetParam()));
        if (!build) GTEST_SKIP() << "VX_RELEASE_DIR names no unpacked release archive";
        XvfbTest::SetUp();
        // A window that goes while it is looked at is no reason to end the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    // The demo on this server once it draws: its window is no longer black. It starts in its own
    // folder unless another is named.
    std::unique_ptr<TChild> StartDrawingDemo(const std::string& workingDir = {})
    {
        auto demo = Start({build->program}, {}, workingDir.empty() ? build->folder : workingDir);
        const std::string window = FindWindow();
        EXPECT_FALSE(window.empty()) << demo->output;
        const auto until = TClock::now() + 60s;
        while (!window.empty() && !Drawn(std::stoul(window)) && TClock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(!window.empty() && Drawn(std::stoul(window))) << "the demo does not draw:\n"
                                                                  << demo->output;
        return demo;
    }

    bool Drawn(Window window)
    {
        XImage* image = XGetImage(connection, window, 0, 0, 800, 600, AllPlanes, ZPixmap);
        if (!image) return false;
        bool drawn = false;
        for (int y = 0; y < image->height && !drawn; y += 4) {
            for (int x = 0; x < image->width && !drawn; x += 4) drawn = XGetPixel(image, x, y) != 0;
        }
        XDestroyImage(image);
        return drawn;
    }

    std::optional<TDemoBuild> build;
};

using DisplayLossTest = DesktopTest<TLossCase>;

// Every run kills a fresh server, in turn as a crash (SIGKILL) and as the end of a session
// (SIGTERM) does: either used to leave the demo hanging now and then, its music playing on.
TEST_P(DisplayLossTest, EndsTheDemoWithinTwoSecondsWithOneLineAndExitCodeOne)
{
    auto demo = StartDrawingDemo();
    if (HasFailure()) return;

    EndServer(GetParam().run % 2 ? SIGTERM : SIGKILL);
    const auto gone = TClock::now();
    const std::optional<int> code = demo->ExitOrKill(2s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - gone).count();
    ASSERT_TRUE(code.has_value()) << "still running 2 s after the X server went away:\n" << demo->output;
    std::cout << "exit after " << ms << " ms\n";
    RecordProperty("exit_ms", std::to_string(ms));
    EXPECT_EQ(*code, 1) << demo->output;

    // Of what the demo says, one line names the cause, and Xlib's own report is not there.
    int said = 0;
    for (const std::string& line : Lines(demo->errors)) said += line.starts_with("Vornitrax: ");
    EXPECT_EQ(said, 1) << demo->errors;
    EXPECT_NE(
        demo->errors.find("Vornitrax: lost the connection to the X server of display " + display + "\n"),
        std::string::npos)
        << demo->errors;
    EXPECT_EQ(demo->errors.find("XIO:"), std::string::npos) << demo->errors;
}

std::vector<TLossCase> LossCases()
{
    std::vector<TLossCase> cases;
    for (const std::string& build : BUILDS) {
        for (int run = 0; run < 20; ++run) cases.push_back({build, run});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TwentyRuns, DisplayLossTest, ::testing::ValuesIn(LossCases()), [](const auto& info) {
    return info.param.build + "_" + std::to_string(info.param.run);
});

using StopSignalTest = DesktopTest<TSignalCase>;

// SIGHUP comes from a closed terminal, SIGTERM from the end of a session, SIGINT from Ctrl-C.
TEST_P(StopSignalTest, EndsTheDemoAsEscapeDoes)
{
    struct sigaction inherited {};
    sigaction(GetParam().signal, nullptr, &inherited);
    // A program started with a signal ignored keeps it ignored, as a job in the background does.
    if (inherited.sa_handler == SIG_IGN) GTEST_SKIP() << GetParam().name << " is ignored by the test itself";
    auto demo = StartDrawingDemo();
    if (HasFailure()) return;

    ASSERT_TRUE(demo->Signal(GetParam().signal));
    EXPECT_EQ(demo->ExitOrKill(10s), 0) << demo->output;
}

std::vector<TSignalCase> SignalCases()
{
    std::vector<TSignalCase> cases;
    for (const std::string& build : BUILDS) {
        cases.push_back({build, "SIGHUP", SIGHUP});
        cases.push_back({build, "SIGTERM", SIGTERM});
        cases.push_back({build, "SIGINT", SIGINT});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::ValuesIn(SignalCases()),
                         [](const auto& info) { return info.param.build + "_" + info.param.name; });

std::string BuildName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

using ErrorBoxTest = DesktopTest<std::string>;

// The box waits for a click in a loop of its own; with media in none of the places it comes
// before any window, and names them.
TEST_P(ErrorBoxTest, ASignalEndsTheProgramWithExitCodeOne)
{
    const std::string alone = ScratchDir("program-alone");
    const auto demo = StartOnDesktop({CopyProgramWithoutMedia(build->program, alone)}, ScratchDir("no-media"));
    ASSERT_TRUE(WaitForListedWindow("Vornitrax")) << X("xwininfo -root -tree") << demo->output;

    ASSERT_TRUE(demo->Signal(SIGTERM));
    EXPECT_EQ(demo->ExitOrKill(10s), 1) << demo->output;
    EXPECT_NE(demo->errors.find("\"media/tile.png\": not found in the working folder ("), std::string::npos)
        << demo->errors;
    EXPECT_NE(demo->errors.find("beside the program (" + (fs::canonical(alone) / "media/tile.png").string() + ")"),
              std::string::npos)
        << demo->errors;
}

INSTANTIATE_TEST_SUITE_P(Builds, ErrorBoxTest, ::testing::ValuesIn(BUILDS), BuildName);

using LaunchTest = DesktopTest<std::string>;

// The window's icon as X11 holds it: width, height, then one ARGB value a pixel.
std::vector<unsigned long> IconProperty(const std::string& xprop)
{
    std::vector<unsigned long> values;
    const std::size_t equals = xprop.find('=');
    if (equals == std::string::npos) return values;
    std::istringstream in(xprop.substr(equals + 1));
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
    return values;
}

// As a launcher or a shell in another folder starts it: the media come from beside the program,
// and its window shows the program's own icon.
TEST_P(LaunchTest, FromAnotherFolderFindsItsMediaAndShowsItsIcon)
{
    auto demo = StartDrawingDemo(ScratchDir("launched-elsewhere"));
    if (HasFailure()) return;

    const auto png = WindowIconPng();
    const auto icon = LoadImageFromMemory(png.data(), png.size(), 0);
    ASSERT_TRUE(icon);
    const std::vector<unsigned long> shown = IconProperty(X("xprop -id " + FindWindow() + " -notype 32c _NET_WM_ICON"));
    std::vector<unsigned long> expected{unsigned(icon->width), unsigned(icon->height)};
    for (std::size_t i = 0; i < icon->pixels.size(); i += 4) {
        const std::uint8_t* p = &icon->pixels[i];
        expected.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    EXPECT_TRUE(shown == expected) << "_NET_WM_ICON holds " << shown.size() << " values, the icon "
                                   << expected.size();

    ASSERT_TRUE(demo->Signal(SIGTERM));
    EXPECT_EQ(demo->ExitOrKill(10s), 0) << demo->output;
}

INSTANTIATE_TEST_SUITE_P(Builds, LaunchTest, ::testing::ValuesIn(BUILDS), BuildName);

class FullscreenTest : public DesktopTest<std::string> {
protected:
    void SetUp() override
    {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed: fullscreen is asked of a window manager";
        screen = "1920x1080x24";
        DesktopTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) StartWindowManager();
    }

    // The screen's left and right bars black, and the frame between them drawn. The first scaled
    // frame follows the resize by a frame or more (more in a sanitizer build), so the screen is
    // looked at again until it shows one or 5 s have passed.
    void ExpectTheFrameBetweenBars()
    {
        int lit = -1, drawn = 0;
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             (lit != 0 || drawn <= 1440 * 1080 / 9 / 4) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            const std::vector<unsigned char> rgb = ScreenRGB(1920, 1080);
            ASSERT_FALSE(rgb.empty());
            lit = 0;
            drawn = 0;
            for (int y = 0; y < 1080; y += 3) {
                for (int x = 0; x < 1920; x += 3) {
                    const unsigned char* p = &rgb[(std::size_t(y) * 1920 + x) * 3];
                    const bool dark = (p[0] | p[1] | p[2]) == 0;
                    if (x < 240 || x >= 1680) lit += !dark;
                    else drawn += !dark;
                }
            }
        }
        EXPECT_EQ(lit, 0) << "the bars are not black";
        EXPECT_GT(drawn, 1440 * 1080 / 9 / 4) << "the frame is not shown";
    }
};

// Each gesture toggles fullscreen and back, to the window where it was; Escape held in
// fullscreen ends the demo as in the window.
TEST_P(FullscreenTest, F11AltEnterAndADoubleClickToggleItAndEscapeEndsIt)
{
    auto demo = StartDrawingDemo();
    if (HasFailure()) return;
    const std::string window = FindWindow();
    const TGeometry placed = GeometryOf(window);
    X("xdotool mousemove --window " + window + " 400 300");
    X("xdotool windowfocus --sync " + window);
    for (const char* gesture : {"key F11", "key alt+Return", "click --repeat 2 --delay 80 1"}) {
        SCOPED_TRACE(gesture);
        X(std::string("xdotool ") + gesture);
        EXPECT_EQ(WaitForGeometry(window, {0, 0, 1920, 1080}), (TGeometry{0, 0, 1920, 1080}));
        ExpectTheFrameBetweenBars();
        // Past the double-click time, so that a second double click is not counted as clicks 3 and 4.
        std::this_thread::sleep_for(600ms);
        X(std::string("xdotool ") + gesture);
        EXPECT_EQ(WaitForGeometry(window, placed), placed);
        X("xdotool mousemove --window " + window + " 400 300");
    }
    X("xdotool key F11");
    EXPECT_EQ(WaitForGeometry(window, {0, 0, 1920, 1080}), (TGeometry{0, 0, 1920, 1080}));
    HoldEscape(window);
    EXPECT_EQ(demo->ExitOrKill(10s), 0) << demo->output;
}

INSTANTIATE_TEST_SUITE_P(Builds, FullscreenTest, ::testing::ValuesIn(BUILDS), BuildName);

using NoOpenGLTest = DesktopTest<std::string>;

// As on a system without OpenGL: the library that SDL opens for an X11 window is not there.
// (scripts/check-fresh-root runs the release archive on a Debian root without any.)
TEST_P(NoOpenGLTest, BothProgramsSaySoWithExitCodeOne)
{
    const std::string nowhere = ScratchDir("no-opengl") + "/libGL.so.1";
    for (const std::string& program : {build->program, build->capture}) {
        const auto run = Start({program}, {"SDL_OPENGL_LIBRARY=" + nowhere, "SDL_AUDIODRIVER=dummy"},
                               ScratchDir("no-opengl-run"));
        const std::optional<int> code = run->ExitOrKill(30s);
        ASSERT_TRUE(code.has_value()) << program << " still runs:\n" << run->output;
        EXPECT_EQ(*code, 1) << program << ":\n" << run->output;
        EXPECT_NE(run->errors.find("no OpenGL library can be loaded (Failed loading " + nowhere), std::string::npos)
            << program << ":\n" << run->errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, NoOpenGLTest, ::testing::ValuesIn(BUILDS), BuildName);

class LinkedLibrariesTest : public ::testing::TestWithParam<std::string> {};

// SDL opens OpenGL at run time; a program linked to any of its libraries would not even start
// where that one is missing (a loader error, exit code 127).
TEST_P(LinkedLibrariesTest, NeitherProgramNeedsAnOpenGLLibrary)
{
    const auto build = FindBuild(GetParam());
    if (!build) GTEST_SKIP() << "VX_RELEASE_DIR names no unpacked release archive";
    if (!OnPath("readelf")) GTEST_SKIP() << "readelf is not installed";
    const std::regex opengl(R"(\(NEEDED\).*\[lib(GL|OpenGL|GLX|GLdispatch|EGL|GLESv2)\.so)");
    for (const std::string& program : {build->program, build->capture}) {
        const std::string dynamic = RunCommand("readelf -d '" + program + "'");
        ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << program << ":\n" << dynamic;
        EXPECT_FALSE(std::regex_search(dynamic, opengl)) << program << ":\n" << dynamic;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, LinkedLibrariesTest, ::testing::ValuesIn(BUILDS), BuildName);

class NoDisplayTest : public ::testing::TestWithParam<std::string> {};

// As on a text console or over ssh: nothing to start, and nothing to show the error on.
TEST_P(NoDisplayTest, EndsWithExitCodeOneAndSaysThatThereIsNoDisplay)
{
    const auto build = FindBuild(GetParam());
    if (!build) GTEST_SKIP() << "VX_RELEASE_DIR names no unpacked release archive";
    TChild demo({build->program}, Environment({}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}),
                build->folder);
    ASSERT_TRUE(demo.Started());
    const std::optional<int> code = demo.ExitOrKill(10s);
    ASSERT_TRUE(code.has_value()) << "still running, unseen:\n" << demo.output;
    EXPECT_EQ(*code, 1) << demo.output;
    EXPECT_NE(demo.errors.find("no display (DISPLAY and WAYLAND_DISPLAY are unset)"), std::string::npos)
        << demo.errors;
}

INSTANTIATE_TEST_SUITE_P(Builds, NoDisplayTest, ::testing::ValuesIn(BUILDS), BuildName);

}  // namespace
