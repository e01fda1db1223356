#pragma once
// Where tests find things: the source tree, the programs the build made, and a scratch folder
// for their own files; and whole files read and written.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vxtest {

// The source tree: VX_SOURCE_DIR, which the test main sets to the tree that this build was
// configured from unless the caller has named another.
std::filesystem::path SourceDir();

// The built programs that tests start, as their targets name them.
std::string CaptureProgram();
std::string DemoProgram();
std::string SwapLogLibrary();

// A fresh, empty folder for one test's files, inside the build tree in a folder of the run's
// own: two runs of the suite in one tree never share one.
std::string ScratchDir(const std::string& name);
// Removes the run's scratch folder; the test main does this when the run ends.
void RemoveRunScratchFolder();

// A copy of a built program in dir, with the lib folder beside it when it has one, but without
// its media: started from elsewhere, it finds them in neither place. Returns the copy's path.
std::string CopyProgramWithoutMedia(const std::string& program, const std::string& dir);

// False when the file could not be written whole.
bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);
// The bytes of a file, none when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& path);

}  // namespace vxtest
