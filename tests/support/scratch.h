#pragma once
// The folder for one test program's scratch files, inside the build tree: named after the run,
// so that two runs of the suite in one tree never share one, and removed when the program ends.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vxtest {

// A death test's child runs the program anew under its parent's run, set in the test main.
inline std::filesystem::path RunScratchFolder()
{
    const char* binary = std::getenv("VX_BINARY_DIR");
    const char* run = std::getenv("VX_TEST_RUN");
    return std::filesystem::path(binary ? binary : std::filesystem::temp_directory_path()) / "test-scratch" /
           (run ? std::string(run) : std::to_string(getpid()));
}

}  // namespace vxtest
