/*
 * Runs a program as a child process with its output sent to two temporary files, which can be read
 * while it runs or afterwards. The exit is collected once, by Running or Wait, and kept in status;
 * from then on the pid is neither waited for nor signalled, since the system may reuse it. Scratch
 * folders get their names from the same generator as the output files.
 */
#include "badmedia/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

int Decode(int raw)
{
    // Exit code 3 stays 3; death by SIGKILL, signal 9, becomes 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::string UniqueName(const std::string& tag, const char* suffix)
{
    // The process id separates test programs running at once, the counter separates names within
    // one.
    static int counter = 0;
    return (fs::temp_directory_path() /
            ("vx-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + suffix))
        .string();
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& args, const std::string& workDir, const TEnv& env)
    : outPath(UniqueName("child", ".out")), errPath(UniqueName("child", ".err"))
{
    // Built before the fork, since allocating memory in the child is not safe if other threads
    // exist. The pointers borrow from args.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    // Taken by the parent, and also after a failed fork, when pid is -1 and Started reports false.
    if (pid != 0) return;
    // The child: only async-signal-safe calls until exec, apart from setenv on its own copy.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(workDir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
}

TChildProcess::~TChildProcess()
{
    if (pid > 0 && !status) {
        kill(pid, SIGKILL);
        // Waiting after the kill keeps a zombie from being left behind.
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
}

bool TChildProcess::Running()
{
    if (pid <= 0 || status) return false;
    int raw = 0;
    // With WNOHANG the call returns 0 while the child is still running.
    if (waitpid(pid, &raw, WNOHANG) != pid) return true;
    status = Decode(raw);
    return false;
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asks once more, as the child may have ended during the last sleep.
    if (!Running() || status) return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Remembered, so a later Wait returns 137 at once and the destructor leaves the pid alone.
    status = 128 + SIGKILL;
    return std::nullopt;
}

std::string TChildProcess::Stdout() const
{
    return ReadText(outPath);
}

std::string TChildProcess::Stderr() const
{
    return ReadText(errPath);
}

TScratchDir::TScratchDir(const std::string& tag) : path(UniqueName(tag, ""))
{
    fs::create_directories(path);
}

TScratchDir::~TScratchDir()
{
    std::error_code ec;
    // A case may have left a file without permissions; make it removable first.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
