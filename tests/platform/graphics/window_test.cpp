// The real window under Xvfb (and under weston, a Wayland compositor shown in it): caption, size,
// fixed size hints, Escape, the close request, fullscreen and the timer's pace, observed from
// outside with xdotool, xprop, xwininfo and Xlib.

#include "support/folders.h"
#include "support/xvfb_session.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>

namespace {

using namespace vxtest;

// The probe program of this suite on the test's server.
class ProbeTest : public XvfbTest {
protected:
    std::unique_ptr<TChild> StartProbe(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv{VX_WINDOW_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return Start(argv);
    }

    // One look of the probe's keys mode: the keys it sees held, "a" before "escape".
    static std::string Look(TChild& probe)
    {
        if (!probe.Signal(SIGUSR1) || !probe.WaitFor("held [")) return "(no answer)";
        const std::size_t start = probe.output.rfind("held [") + 6;
        if (!probe.WaitFor("]")) return "(no answer)";
        return probe.output.substr(start, probe.output.find(']', start) - start);
    }

    // The first look whose answer is as wanted, or the last one after 10 s.
    template <class TWanted>
    static std::string LookUntil(TChild& probe, TWanted wanted)
    {
        const auto until = TClock::now() + 10s;
        std::string held = Look(probe);
        while (!wanted(held) && held != "(no answer)" && TClock::now() < until) {
            std::this_thread::sleep_for(20ms);
            held = Look(probe);
        }
        return held;
    }
};

TEST_F(ProbeTest, WindowHasItsCaptionSizeAndFixedSizeAndEndsOnEscape)
{
    auto probe = StartProbe();
    ASSERT_TRUE(probe->WaitFor("open doublebuffer ")) << probe->output;
    EXPECT_NE(probe->output.find("open doublebuffer 1 stencil 8"), std::string::npos) << probe->output;
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());

    ExpectTheDemoWindow(window);

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(ProbeTest, CloseRequestIsReportedOnceAndTheWindowStaysOpen)
{
    auto probe = StartProbe();
    ASSERT_TRUE(probe->WaitFor("open doublebuffer ")) << probe->output;
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());

    SendDeleteWindow(window);
    ASSERT_TRUE(probe->WaitFor("close request", 5s)) << probe->output;
    EXPECT_FALSE(probe->WaitFor("close request", 500ms)) << "reported twice:\n" << probe->output;
    EXPECT_NE(X("xwininfo -id " + window).find("IsViewable"), std::string::npos) << "the window must stay open";

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(ProbeTest, KeysAreHeldDownStatesClearedByAFocusChange)
{
    auto probe = StartProbe({"keys"});
    ASSERT_TRUE(probe->WaitFor("open doublebuffer ")) << probe->output;
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());
    X("xdotool mousemove --window " + window + " 20 20");
    X("xdotool windowfocus --sync " + window);
    EXPECT_EQ(Look(*probe), "");

    // Escape pressed and released between two looks is not held; A, pressed after it, tells when
    // the look has seen both.
    X("xdotool key Escape keydown a");
    EXPECT_EQ(LookUntil(*probe, [](const std::string& held) { return held.starts_with("a"); }), "a")
        << probe->output;

    // Another window takes the focus while A is still held.
    const Window other = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(connection, other);
    XSync(connection, False);
    X("xdotool windowfocus --sync " + std::to_string(other));
    EXPECT_EQ(LookUntil(*probe, [](const std::string& held) { return !held.starts_with("a"); }), "")
        << probe->output;
    X("xdotool keyup a");

    probe->Signal(SIGTERM);
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(ProbeTest, TimerPeriodIsMeasured)
{
    // A measurement to report, not a timing assertion.
    auto probe = StartProbe({"measure", "150"});
    ASSERT_TRUE(probe->WaitFor(" waits", 20s)) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(probe->output, match, std::regex("mean wait period ([0-9.]+) ms")))
        << probe->output;
    std::cout << "timer: " << match[0] << "\n";
    RecordProperty("mean_wait_period_ms", match[1].str());
}

// The screen of a monitor of 1920 x 1080, a window manager that SDL asks for fullscreen, and the
// probe drawing a still frame through the stencil buffer.
struct TFullscreenCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const TFullscreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// The screen of 1920 x 1080 and the frame as it must be shown there in fullscreen.
class ScaledFrameTest : public ProbeTest {
protected:
    static constexpr int SCREEN_W = 1920, SCREEN_H = 1080;

    void SetUp() override
    {
        screen = "1920x1080x24";
        ProbeTest::SetUp();
    }

    // The RGB bytes of a binary PPM that the probe wrote.
    static std::vector<unsigned char> ReadFrame(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, max = 0;
        in >> magic >> width >> height >> max;
        in.get();
        std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(magic, "P6");
        EXPECT_EQ(rgb.size(), std::size_t(width) * height * 3) << width << " x " << height;
        return rgb;
    }

    // What differs on the screen from the frame shown scaled by 1.8 to 1440 x 1080 between black
    // bars 240 pixels wide: frame pixels sampled back at their centres, and bar pixels not black.
    struct TShown {
        int wrongPixels = 0, litBarPixels = 0;
    };
    TShown Compare(const std::vector<unsigned char>& screenRgb, const std::vector<unsigned char>& frame)
    {
        TShown shown;
        if (screenRgb.empty()) return {1, 0};
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                const int sx = static_cast<int>(240 + 1.8 * (x + 0.5)), sy = static_cast<int>(1.8 * (y + 0.5));
                const unsigned char* s = &screenRgb[(std::size_t(sy) * SCREEN_W + sx) * 3];
                const unsigned char* f = &frame[(std::size_t(y) * 800 + x) * 3];
                shown.wrongPixels += !std::equal(f, f + 3, s);
            }
        }
        for (int y = 0; y < SCREEN_H; ++y) {
            for (int x : {0, 100, 239, 1680, 1800, 1919}) {
                const unsigned char* s = &screenRgb[(std::size_t(y) * SCREEN_W + x) * 3];
                shown.litBarPixels += (s[0] | s[1] | s[2]) != 0;
            }
        }
        return shown;
    }

    // The screen once it shows the frame, or as it is after 10 s.
    TShown WaitUntilShown(const std::vector<unsigned char>& frame)
    {
        const auto until = TClock::now() + 10s;
        TShown shown = Compare(ScreenRGB(SCREEN_W, SCREEN_H), frame);
        while ((shown.wrongPixels || shown.litBarPixels) && TClock::now() < until) {
            std::this_thread::sleep_for(100ms);
            shown = Compare(ScreenRGB(SCREEN_W, SCREEN_H), frame);
        }
        return shown;
    }

    // The frame read back in fullscreen is the window's, and the screen shows it scaled.
    void ExpectTheFrameShownScaled(const std::string& path, const std::vector<unsigned char>& windowed)
    {
        EXPECT_TRUE(ReadFrame(path) == windowed) << "the frame read back in fullscreen differs from the window's";
        const TShown shown = WaitUntilShown(windowed);
        EXPECT_EQ(shown.wrongPixels, 0);
        EXPECT_EQ(shown.litBarPixels, 0);
    }
};

class FullscreenTest : public ScaledFrameTest, public ::testing::WithParamInterface<TFullscreenCase> {
protected:
    void SetUp() override
    {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed: fullscreen is asked of a window manager";
        ScaledFrameTest::SetUp();
        if (!HasFatalFailure()) StartWindowManager();
    }
};

// F11 covers the screen with the frame, unchanged, in sharp pixels; F11 again gives the window
// back where it was; a close request in fullscreen ends the program as in the window.
TEST_P(FullscreenTest, ShowsTheSameFrameScaledSharpBetweenBlackBarsAndTogglesBack)
{
    const std::string path = ScratchDir("fullscreen") + "/" + GetParam().name + ".ppm";
    std::vector<std::string> args{"frame", path};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    auto probe = StartProbe(args);
    ASSERT_TRUE(probe->WaitFor("drawable 800 x 600")) << probe->output;
    const std::vector<unsigned char> windowed = ReadFrame(path);
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());
    const TGeometry placed = GeometryOf(window);
    X("xdotool mousemove --window " + window + " 20 20");
    X("xdotool windowfocus --sync " + window);

    X("xdotool key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 1920 x 1080")) << probe->output;
    EXPECT_EQ(WaitForGeometry(window, {0, 0, SCREEN_W, SCREEN_H}), (TGeometry{0, 0, SCREEN_W, SCREEN_H}));
    ExpectTheFrameShownScaled(path, windowed);

    X("xdotool key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 800 x 600")) << probe->output;
    EXPECT_EQ(WaitForGeometry(window, placed), placed);
    EXPECT_TRUE(ReadFrame(path) == windowed);

    X("xdotool key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 1920 x 1080")) << probe->output;
    SendDeleteWindow(window);
    EXPECT_TRUE(probe->WaitFor("close request")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

// Both drivers, each into a framebuffer object and, as where there is none, into the corner of
// the window's buffer.
INSTANTIATE_TEST_SUITE_P(Targets, FullscreenTest,
                         ::testing::Values(TFullscreenCase{"GL1", {}}, TFullscreenCase{"GL1Corner", {"corner"}},
                                           TFullscreenCase{"GLES2", {"gles2"}},
                                           TFullscreenCase{"GLES2Corner", {"gles2", "corner"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A private Wayland compositor, weston, shown as one window covering the Xvfb screen: its seat
// takes the keys sent to that window, and the screen shows what it composes. (Its headless
// backend has no seat, and SDL's Wayland driver does not start without one.)
class WaylandFullscreenTest : public ScaledFrameTest {
protected:
    void SetUp() override
    {
        if (!OnPath("weston")) GTEST_SKIP() << "weston is not installed: no Wayland compositor to run under";
        ScaledFrameTest::SetUp();
        if (HasFatalFailure()) return;
        runtimeDir = ScratchDir("wayland");
        std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
        compositor = Start({"weston", "--backend=x11-backend.so", "--width=1920", "--height=1080",
                            "--socket=" + SOCKET, "--no-config", "--idle-time=0"},
                           {"XDG_RUNTIME_DIR=" + runtimeDir});
        ASSERT_TRUE(compositor->Started());
        const auto until = TClock::now() + 10s;
        while (!std::filesystem::exists(runtimeDir + "/" + SOCKET) && TClock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        if (!std::filesystem::exists(runtimeDir + "/" + SOCKET)) {
            GTEST_SKIP() << "weston does not start here:\n" << compositor->output;
        }
        compositorWindow = WindowIdIn(X("xdotool search --sync --class '^Weston Compositor$'"));
        ASSERT_FALSE(compositorWindow.empty());
    }

    void TearDown() override
    {
        if (compositor) {
            compositor->Signal(SIGTERM);
            compositor->ExitOrKill(5s);
        }
        ScaledFrameTest::TearDown();
    }

    // On Wayland only: no X display to fall back on.
    std::unique_ptr<TChild> StartOnWayland(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{VX_WINDOW_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TChild>(argv, Environment({"XDG_RUNTIME_DIR=" + runtimeDir, "WAYLAND_DISPLAY=" + SOCKET,
                                                           "SDL_VIDEODRIVER=wayland", "VX_NO_MESSAGE_BOX=1"},
                                                          {"DISPLAY"}));
    }

    // Keys go to the compositor's window, and from its seat to the surface it has focused.
    void Key(const std::string& action)
    {
        X("xdotool mousemove --window " + compositorWindow + " 960 540");
        X("xdotool windowfocus --sync " + compositorWindow);
        X("xdotool " + action);
    }

    const std::string SOCKET = "wayland-vx";
    std::string runtimeDir, compositorWindow;
    std::unique_ptr<TChild> compositor;
};

// F11 gives the frame the whole output, scaled sharp and unchanged, and gives the window back;
// Escape held in fullscreen ends the program.
TEST_F(WaylandFullscreenTest, F11TogglesTheFrameScaledSharpBetweenBlackBars)
{
    const std::string path = ScratchDir("wayland-frame") + "/frame.ppm";
    auto probe = StartOnWayland({"frame", path});
    if (!probe->WaitFor("open doublebuffer ") && probe->output.find("(no OpenGL?)") != std::string::npos) {
        GTEST_SKIP() << "no OpenGL on Wayland here (Mesa's Wayland EGL):\n" << probe->output;
    }
    ASSERT_NE(probe->output.find("open doublebuffer "), std::string::npos) << probe->output << compositor->output;
    ASSERT_TRUE(probe->WaitFor("drawable 800 x 600")) << probe->output;
    const std::vector<unsigned char> windowed = ReadFrame(path);

    Key("key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 1920 x 1080")) << probe->output;
    ExpectTheFrameShownScaled(path, windowed);

    Key("key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 800 x 600")) << probe->output;
    EXPECT_TRUE(ReadFrame(path) == windowed);

    Key("key F11");
    ASSERT_TRUE(probe->WaitFor("drawable 1920 x 1080")) << probe->output;
    Key("keydown Escape");
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

struct TFailureCase {
    const char* name;
    std::vector<std::string> env;
    const char* message;
};

void PrintTo(const TFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowFailureTest : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(WindowFailureTest, IsReportedWithItsCauseAndExitsCleanly)
{
    const TFailureCase& c = GetParam();
    TChild probe({VX_WINDOW_PROBE}, Environment(c.env, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                                                        "VX_NO_MESSAGE_BOX"}));
    ASSERT_TRUE(probe.Started());
    EXPECT_EQ(probe.Exit(), 1) << probe.output;
    EXPECT_NE(probe.output.find(c.message), std::string::npos) << probe.output;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WindowFailureTest,
    ::testing::Values(TFailureCase{"NoOpenGL", {"SDL_VIDEODRIVER=dummy"}, "no OpenGL"},
                      // A display that nobody serves: the message box is tried and must not hang.
                      TFailureCase{"NoDisplay", {"SDL_VIDEODRIVER=x11", "DISPLAY=:199"}, "no display"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
