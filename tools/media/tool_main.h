#pragma once
// What every media tool does around its work: checks its operands, writes its files and reports a
// failure under its own name.

#include <cstddef>
#include <functional>
#include <string>

namespace media {

// Runs body with the tool's operands when there are exactly `operands` of them, else prints the
// usage and returns 2. A failure that body throws is printed as "<tool>: <what>" and returns 1;
// otherwise body's own exit code is returned.
int RunTool(int argc, char** argv, int operands, const char* usage, const std::function<int(char** args)>& body);

// Writes size bytes to path, or throws naming the path.
void WriteFile(const std::string& path, const void* data, std::size_t size);

}  // namespace media
