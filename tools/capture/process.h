#pragma once
// The capture tool's child processes (ffmpeg and ffprobe): found on PATH, started with the
// signals' usual handling, waited for.

#include "platform/system/paths.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The path of program in the first folder of PATH that holds it; empty when none does.
std::string FindOnPath(const std::string& program);

// A file descriptor, closed with its owner.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() { Reset(); }
    int Get() const { return fd; }
    void Reset(int to = -1);

private:
    int fd;
};

// Starts args[0] (a path) with args, its standard input, output and error on the descriptors
// given (-1: this process's own), and extra, unless -1, as its descriptor 3. It gets the signals'
// usual handling, whatever this process does with them, in a process group of its own: an
// interrupt from the terminal reaches this process, which ends the child. -1 with error set when
// it cannot be started.
pid_t SpawnProcess(const std::vector<std::string>& args, int input, int output, int errors, std::string& error,
                   int extra = -1);
// Waits for the child to end and returns its wait status.
int WaitForProcess(pid_t pid);

// A child run to its end, its standard output kept in memory and the last line of its error
// output with it.
struct TProcessResult {
    int status = 0;  // the wait status
    std::vector<std::uint8_t> output;
    std::string lastError;
    bool Succeeded() const;
    // The last error line, or how it ended when it left none.
    std::string Reason() const;
};

// A child with no standard input whose standard output is read as it comes, through a pipe.
// Ended, unless it has been finished, with its owner.
class TChildOutput {
public:
    // Starts args; nullptr with error set when it cannot be started.
    static std::unique_ptr<TChildOutput> Start(const std::vector<std::string>& args, std::string& error);
    ~TChildOutput();
    TChildOutput(const TChildOutput&) = delete;
    TChildOutput& operator=(const TChildOutput&) = delete;

    // Up to size bytes of the output into bytes: the bytes read, 0 at its end, -1 (errno set) when
    // the pipe fails.
    long long Read(void* bytes, std::size_t size);
    // Waits for the child to end, its output read or not, into result (output left empty).
    void Finish(TProcessResult& result);

private:
    TChildOutput() = default;

    pid_t pid = -1;
    TDescriptor output;  // the pipe's end that the child writes as its standard output
    TFileHandle log;     // its error output
};

// Runs args to its end with no standard input; false with error set when it cannot be started.
bool RunProcess(const std::vector<std::string>& args, TProcessResult& result, std::string& error);
// The last line of what file holds, from its start, trailing space removed.
std::string LastLineOf(std::FILE* file);
