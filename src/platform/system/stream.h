#pragma once
// Byte streams read line by line: LF or NUL ends a line, CR is dropped wherever it stands.

#include "platform/system/paths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream {
public:
    // Opens a file for raw reading; backslashes in path are separators. nullptr when it cannot.
    static std::unique_ptr<TStream> ReadFile(std::string_view path, std::string* reason = nullptr);
    // A stream over bytes in memory (tests and fuzzing).
    static std::unique_ptr<TStream> FromBytes(std::vector<std::uint8_t> bytes);

    ~TStream();
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // The next line without its end byte; at the end of the stream an empty line.
    std::string ReadLine();
    bool Eof();
    void Close();

private:
    TStream() = default;
    int ReadByte();  // -1 at the end

    TFileHandle file;
    std::vector<std::uint8_t> memory;
    std::size_t memoryPos = 0;
    bool fromMemory = false;
    bool eof = false;
};
