#pragma once
// The capture tool's child processes (ffmpeg and ffprobe): found on PATH, started with the
// signals' usual handling, waited for.

#include "platform/system/paths.h"

#include <sys/types.h>

#include <cstdint>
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
// given (-1: this process's own). It gets the signals' usual handling, whatever this process does
// with them, in a process group of its own: an interrupt from the terminal reaches this process,
// which ends the child. -1 with error set when it cannot be started.
pid_t SpawnProcess(const std::vector<std::string>& args, int input, int output, int errors, std::string& error);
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
// Runs args to its end with no standard input; false with error set when it cannot be started.
bool RunProcess(const std::vector<std::string>& args, TProcessResult& result, std::string& error);
// The last line of what file holds, from its start, trailing space removed.
std::string LastLineOf(std::FILE* file);
