// The real window under Xvfb: caption, size, fixed size hints, Escape, the close request and the
// timer's pace, observed from outside with xdotool, xprop, xwininfo and Xlib.

#include "support/xvfb_session.h"

#include <iostream>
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

    // Pressed and released between two looks: nothing is held.
    X("xdotool key Escape");
    EXPECT_FALSE(probe->WaitFor("escape", 600ms)) << probe->output;

    X("xdotool keydown a");
    EXPECT_TRUE(probe->WaitFor("a down")) << probe->output;
    // Another window takes the focus while A is still held.
    const Window other = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(connection, other);
    XSync(connection, False);
    X("xdotool windowfocus --sync " + std::to_string(other));
    EXPECT_TRUE(probe->WaitFor("a up")) << probe->output;
    X("xdotool keyup a");

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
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
