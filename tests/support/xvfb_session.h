#pragma once
// Running programs under a private Xvfb server and observing their windows from outside with
// xdotool, xprop, xwininfo and Xlib.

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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vxtest {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A child process with its stdout and stderr in one pipe.
class TChild {
public:
    TChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
           const std::string& workingDir = "")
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
        if (!workingDir.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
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
            ReadSome(TClock::now() + 50ms);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        while (exitCode && ReadSome(TClock::now() + 100ms)) {
        }
        return exitCode;
    }

    std::string output;

private:
    bool ReadSome(TClock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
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
    std::size_t scanned = 0;
    std::optional<int> exitCode;
};

inline bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string RunCommand(const std::string& command)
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

inline std::vector<std::string> Environment(const std::vector<std::string>& extra,
                                            const std::vector<std::string>& drop)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool dropped = false;
        for (const std::string& name : drop) {
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        }
        if (!dropped) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// An Xvfb server of our own on a free display number, for tests of real windows.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(OnPath("xdotool") && OnPath("xprop") && OnPath("xwininfo"));
        // Xvfb picks a free display itself and tells its number, so parallel tests never collide.
        server = std::make_unique<TChild>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            Environment({}, {}));
        ASSERT_TRUE(server->Started());
        while (display.empty() && server->WaitFor("\n")) {
            std::size_t start = 0;
            while (start < server->output.size() && display.empty()) {
                const std::size_t end = server->output.find('\n', start);
                if (end == std::string::npos) break;
                const std::string line = server->output.substr(start, end - start);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
                start = end + 1;
            }
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not tell its display:\n" << server->output;
        const auto end = TClock::now() + 10s;
        while (!connection && TClock::now() < end) {
            connection = XOpenDisplay(display.c_str());
            if (!connection) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ASSERT_NE(connection, nullptr) << "Xvfb did not start on " << display;
    }

    void TearDown() override
    {
        if (connection) {
            XCloseDisplay(connection);
        }
    }

    // Starts a program on this server, with the x11 video driver and no message boxes.
    std::unique_ptr<TChild> Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                                  const std::string& workingDir = "")
    {
        std::vector<std::string> env{"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "VX_NO_MESSAGE_BOX=1"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return std::make_unique<TChild>(argv, Environment(env, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}),
                                        workingDir);
    }

    std::string X(const std::string& command) { return RunCommand("DISPLAY=" + display + " timeout 10 " + command); }

    // The window captioned "Vornitrax".
    std::string FindWindow()
    {
        const std::string found = X("xdotool search --sync --name '^Vornitrax$'");
        return found.substr(0, found.find('\n'));
    }

    void HoldEscape(const std::string& window)
    {
        X("xdotool mousemove --window " + window + " 20 20");
        X("xdotool windowfocus --sync " + window);
        X("xdotool keydown Escape");
    }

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
        XFlush(connection);
    }

    std::string display;
    std::unique_ptr<TChild> server;
    Display* connection = nullptr;
};


}  // namespace vxtest
