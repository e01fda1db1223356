/*
 * Children are started with posix_spawn and collected with waitpid. SpawnProcess sets up
 * descriptors, signals and process group; TChildOutput adds a pipe for standard output and a
 * temporary file for error output, and RunProcess reads such a child to its end. Error output goes
 * to a file so that the child cannot block on it while the pipe alone is being read. A child of
 * TChildOutput is reaped by either Finish or the destructor: pid stays above 0 from the start
 * until that wait.
 */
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
    // With "/usr/bin:/bin" the pieces end at 8 and 13; start then becomes 14, past the size of 13,
    // and the loop stops. An empty piece, as in "a::b", is skipped.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// Takes ownership of to. It must not be the descriptor already held, which would be closed and its
// dead number kept.
void TDescriptor::Reset(int to)
{
    if (fd >= 0) ::close(fd);
    fd = to;
}

pid_t SpawnProcess(const std::vector<std::string>& args, int input, int output, int errors, std::string& error,
                   int extra)
{
    constexpr int EXTRA_FILENO = 3;
    // A descriptor that is already 3 would be "duplicated" onto itself and keep its close-on-exec
    // flag, so the child would never see it; a copy above it is duplicated instead.
    TDescriptor copy(extra == EXTRA_FILENO ? ::fcntl(extra, F_DUPFD_CLOEXEC, EXTRA_FILENO + 1) : -1);
    if (extra == EXTRA_FILENO && copy.Get() < 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(errno);
        return -1;
    }
    // copy outlives the spawn below and is closed here on return.
    if (copy.Get() >= 0) extra = copy.Get();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the target without close-on-exec, so these reach the child though their sources
    // do not. Descriptor 3 comes last: if input, output or errors is itself 3, it has been copied
    // to its place before 3 is overwritten.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, EXTRA_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, usual;
    sigemptyset(&none);
    sigemptyset(&usual);
    // Ignored signals and the blocked mask both survive an exec, so a child would otherwise
    // inherit what this process ignores or blocks.
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&usual, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &usual);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // argv needs writable char pointers, so it points into these copies, which must stay unchanged
    // until the spawn returns.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so errno is not consulted.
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
    // The child's writes moved the file offset it shares with this process, hence the rewind.
    std::rewind(file);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Without a line break find_last_of gives npos, and adding 1 wraps to 0: the whole text.
    // "one\ntwo\n" gives "two".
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

std::unique_ptr<TChildOutput> TChildOutput::Start(const std::vector<std::string>& args, std::string& error)
{
    std::unique_ptr<TChildOutput> child(new TChildOutput);
    child->log.reset(std::tmpfile());
    TDescriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int ends[2];
    // The pipe is made last, so a failure of any of the three leaves no pipe ends to close.
    if (!child->log || nothing.Get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(errno);
        return nullptr;
    }
    child->output.Reset(ends[0]);
    // Closed here on return, when the child has its own copy. Were it kept open, Read would never
    // see the end of the output.
    TDescriptor writer(ends[1]);
    ::fcntl(::fileno(child->log.get()), F_SETFD, FD_CLOEXEC);
    child->pid = SpawnProcess(args, nothing.Get(), writer.Get(), ::fileno(child->log.get()), error);
    if (child->pid < 0) return nullptr;
    return child;
}

TChildOutput::~TChildOutput()
{
    if (pid > 0) {
        // Closed first, so that a child busy writing is not stuck on a full pipe; the wait then
        // keeps it from staying a zombie.
        output.Reset();
        ::kill(pid, SIGTERM);
        WaitForProcess(pid);
    }
}

long long TChildOutput::Read(void* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(output.Get(), bytes, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

void TChildOutput::Finish(TProcessResult& result)
{
    // A child still writing gets a broken pipe, not a wait for a reader.
    output.Reset();
    result.status = WaitForProcess(pid);
    // Keeps the destructor from signalling a number that the system may have given to another
    // process. Finish is for one call: waiting on -1 would collect any child.
    pid = -1;
    result.output.clear();
    result.lastError = LastLineOf(log.get());
}

bool RunProcess(const std::vector<std::string>& args, TProcessResult& result, std::string& error)
{
    const std::unique_ptr<TChildOutput> child = TChildOutput::Start(args, error);
    if (!child) return false;
    std::vector<std::uint8_t> output;
    std::uint8_t chunk[1 << 16];
    for (long long got; (got = child->Read(chunk, sizeof chunk)) > 0;) output.insert(output.end(), chunk, chunk + got);
    child->Finish(result);
    result.output = std::move(output);
    // True says only that the child ran; whether it succeeded is for result.Succeeded().
    return true;
}
