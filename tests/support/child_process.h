#pragma once
// Running programs from tests: a child process with its output captured, and its environment.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vxtest {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A child process with its stdout and stderr read through pipes; killed and reaped when it is
// still running at the end.
class TChild {
public:
    // Starts args[0], looked up on PATH unless it names a path, with exactly the environment env,
    // in workingDir unless that is empty.
    TChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
           const std::string& workingDir = "");
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    bool Started() const { return pid > 0; }

    // Reads output until it holds text past the last text found; false after the timeout or at
    // the end of output.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s);

    // Waits for the exit and returns its code (128 + signal for a killed one), or nullopt when it
    // has not ended in time; the child then goes on running.
    std::optional<int> Exit(std::chrono::milliseconds timeout = 10s);
    // The same, but a child that has not ended in time is killed.
    std::optional<int> ExitOrKill(std::chrono::milliseconds timeout);
    // Sends the signal to the child by its process id; false once it has been reaped.
    bool Signal(int signal);

    // Both streams in the order they were read, and stderr alone.
    std::string output;
    std::string errors;

private:
    bool ReadSome(TClock::time_point end);
    void Kill();

    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::size_t scanned = 0;
    bool reaped = false;
    std::optional<int> exitCode;
};

bool OnPath(const std::string& program);

// The command's stdout and stderr, run by the shell.
std::string RunCommand(const std::string& command);

// The inherited environment with the names in drop removed and each override in place of the
// variable of its name: one definition per name, the last override winning.
std::vector<std::string> Environment(const std::vector<std::string>& overrides, const std::vector<std::string>& drop);

}  // namespace vxtest
