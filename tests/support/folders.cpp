/*
 * Locates the source tree and the built programs, and does the tests' file work, with one scratch
 * folder for each run.
 */
#include "support/folders.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace vxtest {

namespace {

// A death test's child runs the program anew under its parent's run, set in the test main.
fs::path RunScratchFolder()
{
    const char* run = std::getenv("VX_TEST_RUN");
    // Without VX_TEST_RUN the process id names the folder, so another process shares it only if
    // that variable is passed on.
    return fs::path(VX_BINARY_DIR_PATH) / "test-scratch" / (run ? std::string(run) : std::to_string(getpid()));
}

}  // namespace

fs::path SourceDir()
{
    const char* dir = std::getenv("VX_SOURCE_DIR");
    return dir ? dir : VX_SOURCE_DIR_PATH;
}

std::string CaptureProgram()
{
    return VX_CAPTURE_PROGRAM;
}

std::string DemoProgram()
{
    return VX_DEMO_PROGRAM;
}

std::string SwapLogLibrary()
{
    return VX_SWAP_LOG_LIBRARY;
}

std::string ScratchDir(const std::string& name)
{
    const fs::path dir = RunScratchFolder() / name;
    // Clearing first removes leftovers, and also means that a second call with the same name
    // deletes the files made after the first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void RemoveRunScratchFolder()
{
    // With an error code passed, a failed removal is ignored instead of thrown.
    std::error_code ec;
    fs::remove_all(RunScratchFolder(), ec);
}

std::string CopyProgramWithoutMedia(const std::string& program, const std::string& dir)
{
    const fs::path from(program);
    const fs::path copy = fs::path(dir) / from.filename();
    fs::copy_file(from, copy, fs::copy_options::overwrite_existing);
    const fs::path lib = from.parent_path() / "lib";
    if (fs::is_directory(lib)) fs::copy(lib, fs::path(dir) / "lib", fs::copy_options::recursive);
    return copy.string();
}

bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error reaches the stream's state before it is
    // tested; a failed open shows there too.
    out.close();
    return bool(out);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vxtest
