#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

void TDescriptor::Reset(int to)
{
    if (fd >= 0) ::close(fd);
    fd = to;
}

pid_t SpawnProcess(const std::vector<std::string>& args, int input, int output, int errors, std::string& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, usual;
    sigemptyset(&none);
    sigemptyset(&usual);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&usual, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &usual);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

int WaitForProcess(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string LastLineOf(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text.substr(text.find_last_of("\r\n") + 1);
}

bool TProcessResult::Succeeded() const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TProcessResult::Reason() const
{
    if (!lastError.empty()) return lastError;
    if (WIFSIGNALED(status)) return "ended by signal " + std::string(strsignal(WTERMSIG(status)));
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

bool RunProcess(const std::vector<std::string>& args, TProcessResult& result, std::string& error)
{
    TFileHandle log(std::tmpfile());
    TDescriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int ends[2];
    if (!log || nothing.Get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(errno);
        return false;
    }
    TDescriptor reader(ends[0]), writer(ends[1]);
    ::fcntl(::fileno(log.get()), F_SETFD, FD_CLOEXEC);
    const pid_t pid = SpawnProcess(args, nothing.Get(), writer.Get(), ::fileno(log.get()), error);
    if (pid < 0) return false;
    writer.Reset();
    result.output.clear();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(reader.Get(), chunk, sizeof chunk);
        if (got > 0) {
            result.output.insert(result.output.end(), chunk, chunk + got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    reader.Reset();
    result.status = WaitForProcess(pid);
    result.lastError = LastLineOf(log.get());
    return true;
}
