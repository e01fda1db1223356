/*
 * Starts a program with its stdout and stderr on two pipes and collects what it writes. The pipes
 * are read only in ReadSome, which WaitFor and Exit call in a loop against a deadline, so output
 * grows only during those calls and a child that fills a pipe stalls until the next one. An exit
 * status can be collected only once, so reaped and exitCode keep the outcome for later calls. The
 * free functions look up programs, run shell commands and build the environment list that the
 * constructor takes.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

extern char** environ;

namespace vxtest {

namespace {

std::string VariableName(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

}  // namespace

TChild::TChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& workingDir)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        return;
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    if (!workingDir.empty()) {
        // The child changes folder before it starts the program, so a relative path with a slash
        // in args[0] is resolved from workingDir.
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
    // The parent must drop its write ends, or its reads would never see end of file once the child
    // has gone.
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
}

TChild::~TChild()
{
    Kill();
    for (int fd : {out, err}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void TChild::Kill()
{
    // Both checks matter: kill with -1 would signal every process the user may signal, and a
    // reaped id may already belong to another process.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        reaped = true;
    }
}

bool TChild::WaitFor(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto end = TClock::now() + timeout;
    while (output.find(text, scanned) == std::string::npos) {
        if (!ReadSome(end)) {
            return false;
        }
    }
    // Moves past the match so that it is not found again: with "ok ok" read, the first search for
    // "ok" leaves scanned at 2 and the second at 5.
    scanned = output.find(text, scanned) + text.size();
    return true;
}

std::optional<int> TChild::Exit(std::chrono::milliseconds timeout)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const auto end = TClock::now() + timeout;
    while (!reaped && TClock::now() < end) {
        // With both pipes closed there is nothing to wait on but the exit itself.
        if (!ReadSome(TClock::now() + 50ms) && out < 0 && err < 0) {
            std::this_thread::sleep_for(10ms);
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    // The last output may still be in the pipes after the exit. Reading stops at 100 ms of silence
    // as well as at the end, since a grandchild can hold the pipes open.
    while (exitCode && ReadSome(TClock::now() + 100ms)) {
    }
    return exitCode;
}

std::optional<int> TChild::ExitOrKill(std::chrono::milliseconds timeout)
{
    const std::optional<int> code = Exit(timeout);
    Kill();
    return code;
}

bool TChild::Signal(int signal)
{
    return pid > 0 && !reaped && kill(pid, signal) == 0;
}

// Reads what the pipes hold; false when nothing came before end or both have ended.
bool TChild::ReadSome(TClock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
    std::vector<pollfd> open;
    for (int fd : {out, err}) {
        if (fd >= 0) {
            open.push_back({fd, POLLIN, 0});
        }
    }
    if (left.count() <= 0 || open.empty() || poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0) {
        return false;
    }
    bool read = false;
    for (const pollfd& p : open) {
        if (p.revents == 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        int& fd = p.fd == out ? out : err;
        if (n <= 0) {
            close(fd);
            fd = -1;
            continue;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        if (p.fd == err) {
            errors.append(buffer, static_cast<std::size_t>(n));
        }
        read = true;
    }
    // One stream ending is not the end while the other is open, so the caller goes on even if this
    // round read nothing.
    return read || out >= 0 || err >= 0;
}

bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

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

std::vector<std::string> Environment(const std::vector<std::string>& overrides, const std::vector<std::string>& drop)
{
    std::set<std::string> overridden;
    std::vector<std::string> tail;
    // Walking from the back meets the last definition of a name first, and inserting at the front
    // restores the order: A=1, B=2, A=3 gives B=2, A=3.
    for (auto o = overrides.rbegin(); o != overrides.rend(); ++o) {
        if (overridden.insert(VariableName(*o)).second) tail.insert(tail.begin(), *o);
    }
    std::set<std::string> gone(drop.begin(), drop.end());
    // A name in both lists loses its inherited value but still gets its override, which is
    // appended below.
    gone.insert(overridden.begin(), overridden.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!gone.contains(VariableName(*e))) env.push_back(*e);
    }
    env.insert(env.end(), tail.begin(), tail.end());
    return env;
}

}  // namespace vxtest
