/*
 * Turns a tool's outcome into its exit code, including the exception WriteFile throws when body
 * calls it.
 */
#include "tool_main.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace media {

int RunTool(int argc, char** argv, int operands, const char* usage, const std::function<int(char** args)>& body)
{
    // argc counts the program name too, so two operands mean argc 3.
    if (argc != operands + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    try {
        return body(argv + 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", std::filesystem::path(argv[0]).filename().string().c_str(), e.what());
        return 1;
    }
}

void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open or write also shows here; without the flush, the destructor would swallow late
    // errors.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace media
