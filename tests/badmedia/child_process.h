#pragma once
// A program run in a working directory of its own with extra environment, its stdout and stderr
// caught in files, and killed when it outlives its time.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class TChildProcess {
public:
    using TEnv = std::vector<std::pair<std::string, std::string>>;

    // Starts args[0] (a path) in workDir with env added to (or replacing in) the current environment.
    TChildProcess(const std::vector<std::string>& args, const std::string& workDir, const TEnv& env);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    bool Running();
    // The exit code (128 + signal for a killed one), or nullopt when it is still running after
    // timeout; it is then killed.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t pid = -1;
    std::optional<int> status;
    std::string outPath;
    std::string errPath;
};

// A fresh directory under the system's temporary folder, removed with its contents on destruction.
class TScratchDir {
public:
    explicit TScratchDir(const std::string& tag);
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    const std::string& Path() const { return path; }

private:
    std::string path;
};

// The text of a file, empty when it cannot be read.
std::string ReadText(const std::string& path);
