// The real window under Xvfb: caption, size, fixed size hints, Escape, the close request and the
// timer's pace, observed from outside with xdotool, xprop, xwininfo and Xlib.

#include <gtest/gtest.h>
// After gtest: Xlib defines macros such as None.
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Starts an Xvfb server for each window test, runs the probe program on it as a child process, and
// compares what the probe prints and what the X tools report with the expected behaviour. Input
// goes in through xdotool and raw X messages; results come back over the child's output pipe,
// where WaitFor moves a mark forward so that a piece of output serves one wait. Tests that need
// the window wait for the "open" line before they search for it. The failure tests start no server
// and give the probe an environment in which its window cannot open.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A child process with its stdout and stderr in one pipe.
class TChild {
public:
    // Looks up args[0] on PATH and starts it with exactly the given environment. When the pipe or
    // the spawn fails, pid is -1, so the caller has to ask Started().
    TChild(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        // A null pointer marks the end of both lists. The other pointers look into args and env,
        // which live through the spawn call.
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end: while it held one, read would not report the
        // end of output after the child's exit.
        close(fds[1]);
        out = fds[0];
    }
    // Kills and reaps a child that Exit has not collected, so that a failed assertion leaves no
    // process behind. Once exitCode is set the pid is free for reuse and must not be signalled.
    ~TChild()
    {
        if (pid > 0 && !exitCode) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            close(out);
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    bool Started() const { return pid > 0; }

    // Reads output until a line contains text; false after the timeout or at end of output.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s)
    {
        const auto end = TClock::now() + timeout;
        // The search starts at the mark, so a text already found must be printed again to be found
        // again. On failure the mark stays, and what was read meanwhile can still meet a later
        // wait.
        while (output.find(text, scanned) == std::string::npos) {
            if (!ReadSome(end)) {
                return false;
            }
        }
        scanned = output.find(text, scanned) + text.size();
        return true;
    }

    // Waits for the exit and returns its code, or nullopt when it has not ended in time.
    std::optional<int> Exit(std::chrono::milliseconds timeout = 10s)
    {
        const auto end = TClock::now() + timeout;
        while (!exitCode && TClock::now() < end) {
            // Reading while waiting keeps the pipe from filling up, which would block the child in
            // a write and keep it from ever exiting.
            ReadSome(TClock::now() + 50ms);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Death by a signal is given as 128 plus its number, as shells do: SIGKILL, 9,
                // gives 137.
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        // The child's last words may still be in the pipe after its exit; they are read until the
        // output ends or stays quiet for 100 ms.
        while (exitCode && ReadSome(TClock::now() + 100ms)) {
        }
        return exitCode;
    }

    std::string output;

private:
    // Does one poll and one read of at most 512 bytes. False stands for a timeout, an error and
    // the end of output alike.
    bool ReadSome(TClock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
        // A negative timeout would make poll wait without limit. The cast cuts fractions off, so
        // less than 1 ms left counts as none.
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[512];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid = -1;
    int out = -1;
    // The index in output just past the last text that WaitFor found.
    std::size_t scanned = 0;
    std::optional<int> exitCode;
};

// The name goes into the shell's command line unquoted, so it must be a plain program name.
bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Error output is folded into the result, so that a tool's complaint shows up in a failed test's
// message. The exit status is dropped, and a failed popen gives an empty string.
std::string RunCommand(const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            result += buffer;
        }
        pclose(pipe);
    }
    return result;
}

// Appends extra without looking for names already there, so a variable to be replaced must be in
// drop as well, or the child gets two entries for it.
std::vector<std::string> Environment(const std::vector<std::string>& extra, const std::vector<std::string>& drop)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool dropped = false;
        for (const std::string& name : drop) {
            // The "=" makes the whole name match: DISPLAY drops "DISPLAY=:0" but would keep
            // "DISPLAY_NAME=x".
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        }
        if (!dropped) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// An Xvfb server of our own on a free display number.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        // Without Xvfb the tests are skipped, but once it is there a missing tool is a failure.
        ASSERT_TRUE(OnPath("xdotool") && OnPath("xprop") && OnPath("xwininfo"));
        // The process id spreads the first number tried over 70 to 89, so that test processes
        // running side by side seldom begin at the same display. Process 12345 begins at 75.
        for (int n = 70 + static_cast<int>(getpid() % 20); n < 200 && !server; ++n) {
            struct stat st;
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            // A running X server has a lock file and a socket named after its display number;
            // either one means that the number is taken.
            if (stat(lock.c_str(), &st) == 0 || stat(socket.c_str(), &st) == 0) {
                continue;
            }
            display = ":";
            display += std::to_string(n);
            server = std::make_unique<TChild>(
                std::vector<std::string>{"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                Environment({}, {}));
        }
        ASSERT_TRUE(server && server->Started());
        const auto end = TClock::now() + 10s;
        // The server needs a while after its start before it takes connections, so the first one
        // that opens also tells that it is ready.
        while (!connection && TClock::now() < end) {
            connection = XOpenDisplay(display.c_str());
            if (!connection) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ASSERT_NE(connection, nullptr) << "Xvfb did not start on " << display;
    }

    // Runs after a skipped or failed SetUp too, when there may be no connection. The server is
    // still up here; it is killed later, when the fixture's members are destroyed.
    void TearDown() override
    {
        if (connection) {
            XCloseDisplay(connection);
        }
    }

    // The inherited display variables are dropped so that the probe cannot end up on the desktop
    // of whoever runs the tests. The tests hold the result in a local variable, so the probe is
    // gone before TearDown closes the connection.
    std::unique_ptr<TChild> StartProbe(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv{VX_WINDOW_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TChild>(
            argv, Environment({"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "VX_NO_MESSAGE_BOX=1"},
                              {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}));
    }

    // The time limit ends a tool that would wait forever, such as a search with --sync for a
    // window that never comes.
    std::string X(const std::string& command) { return RunCommand("DISPLAY=" + display + " timeout 10 " + command); }

    // The probe's window, found by its caption.
    std::string FindWindow()
    {
        const std::string found = X("xdotool search --sync --name '^Vornitrax$'");
        return found.substr(0, found.find('\n'));
    }

    // xdotool sends the key to whichever window has the focus, and no window manager is started
    // here to give it, so the focus is set first. The key is left down because the probe looks at
    // held keys, and a short press could fall between two looks.
    void HoldEscape(const std::string& window)
    {
        X("xdotool mousemove --window " + window + " 20 20");
        X("xdotool windowfocus --sync " + window);
        X("xdotool keydown Escape");
    }

    // Sends what a window manager sends when the user clicks the close button: a request that the
    // program may answer as it likes, not a forced end. The window is the decimal number that
    // xdotool printed.
    void SendDeleteWindow(const std::string& window)
    {
        const Window id = std::stoul(window);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(connection, id, False, NoEventMask, &event);
        // Xlib buffers requests, so without the flush the message could stay in this process while
        // the test waits for its effect.
        XFlush(connection);
    }

    std::string display;
    std::unique_ptr<TChild> server;
    Display* connection = nullptr;
};

TEST_F(XvfbTest, WindowHasItsCaptionSizeAndFixedSizeAndEndsOnEscape)
{
    auto probe = StartProbe();
    ASSERT_TRUE(probe->WaitFor("open doublebuffer ")) << probe->output;
    EXPECT_NE(probe->output.find("open doublebuffer 1 stencil 8"), std::string::npos) << probe->output;
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());

    EXPECT_NE(X("xprop -id " + window + " WM_NAME").find("\"Vornitrax\""), std::string::npos);
    const std::string hints = X("xprop -id " + window + " WM_NORMAL_HINTS");
    // Equal minimum and maximum sizes are how an X window says that it cannot be resized.
    EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 800 by 600"), std::string::npos) << hints;
    const std::string info = X("xwininfo -id " + window);
    EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
    // Centred means (1024 - 800) / 2 = 112 across and (768 - 600) / 2 = 84 down.
    EXPECT_NE(info.find("Absolute upper-left X:  112\n"), std::string::npos) << "centred on 1024 x 768\n" << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  84\n"), std::string::npos) << info;

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(XvfbTest, CloseRequestIsReportedOnceAndTheWindowStaysOpen)
{
    auto probe = StartProbe();
    ASSERT_TRUE(probe->WaitFor("open doublebuffer ")) << probe->output;
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());

    SendDeleteWindow(window);
    ASSERT_TRUE(probe->WaitFor("close request", 5s)) << probe->output;
    // The wait above moved the mark past the first report, so only a second one could be found
    // here.
    EXPECT_FALSE(probe->WaitFor("close request", 500ms)) << "reported twice:\n" << probe->output;
    EXPECT_NE(X("xwininfo -id " + window).find("IsViewable"), std::string::npos) << "the window must stay open";

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(XvfbTest, KeysAreHeldDownStatesClearedByAFocusChange)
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
    // xdotool is a separate client, and X refuses the focus to a window that is not viewable; the
    // sync makes sure that the server has handled the create and map requests first.
    XSync(connection, False);
    X("xdotool windowfocus --sync " + std::to_string(other));
    // The key is released only after this, so the "up" must come from the loss of focus.
    EXPECT_TRUE(probe->WaitFor("a up")) << probe->output;
    X("xdotool keyup a");

    HoldEscape(window);
    EXPECT_TRUE(probe->WaitFor("escape")) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
}

TEST_F(XvfbTest, TimerPeriodIsMeasured)
{
    // A measurement to report, not a timing assertion.
    auto probe = StartProbe({"measure", "150"});
    ASSERT_TRUE(probe->WaitFor(" waits", 20s)) << probe->output;
    EXPECT_EQ(probe->Exit(), 0) << probe->output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(probe->output, match, std::regex("mean wait period ([0-9.]+) ms")))
        << probe->output;
    // The whole phrase goes to the console; the captured number alone goes into GoogleTest's
    // report file as a property.
    std::cout << "timer: " << match[0] << "\n";
    RecordProperty("mean_wait_period_ms", match[1].str());
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. The message is a text that the probe's output must contain.
struct TFailureCase {
    const char* name;
    std::vector<std::string> env;
    const char* message;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as the
// type. Failures then show the case's name.
void PrintTo(const TFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowFailureTest : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(WindowFailureTest, IsReportedWithItsCauseAndExitsCleanly)
{
    const TFailureCase& c = GetParam();
    // Unlike StartProbe, this drops VX_NO_MESSAGE_BOX, so the message box is not held back here.
    TChild probe({VX_WINDOW_PROBE}, Environment(c.env, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                                                        "VX_NO_MESSAGE_BOX"}));
    ASSERT_TRUE(probe.Started());
    // A crash would give 128 plus the signal's number and a hang no value after ten seconds, so 1
    // shows that the probe ended by itself.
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
