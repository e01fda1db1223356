#pragma once
// Running programs from tests: a child process with its output captured, and its environment.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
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

inline std::string VariableName(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// The inherited environment with the names in drop removed and each override in place of the
// variable of its name: one definition per name, the last override winning.
inline std::vector<std::string> Environment(const std::vector<std::string>& overrides,
                                            const std::vector<std::string>& drop)
{
    std::set<std::string> overridden;
    std::vector<std::string> tail;
    for (auto o = overrides.rbegin(); o != overrides.rend(); ++o) {
        if (overridden.insert(VariableName(*o)).second) tail.insert(tail.begin(), *o);
    }
    std::set<std::string> gone(drop.begin(), drop.end());
    gone.insert(overridden.begin(), overridden.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!gone.contains(VariableName(*e))) env.push_back(*e);
    }
    env.insert(env.end(), tail.begin(), tail.end());
    return env;
}

}  // namespace vxtest
