/*
 * Serves lines from an open file or from bytes in memory through one byte reader, which returns -1
 * at the end of either. The end flag is set only when ReadLine meets that -1, so after a text that
 * ends in LF one more line, an empty one, is read before Eof() turns true.
 */
#include "platform/system/stream.h"

#include "platform/system/paths.h"


std::unique_ptr<TStream> TStream::ReadFile(std::string_view path, std::string* reason)
{
    TFileHandle file = OpenForReading(path, reason);
    if (!file) return nullptr;
    std::unique_ptr<TStream> stream(new TStream());
    stream->file = std::move(file);
    return stream;
}

std::unique_ptr<TStream> TStream::FromBytes(std::vector<std::uint8_t> bytes)
{
    std::unique_ptr<TStream> stream(new TStream());
    stream->memory = std::move(bytes);
    stream->fromMemory = true;
    return stream;
}

TStream::~TStream()
{
    Close();
}

int TStream::ReadByte()
{
    if (fromMemory) {
        if (memoryPos >= memory.size()) return -1;
        return memory[memoryPos++];
    }
    if (!file) return -1;
    const int c = std::fgetc(file.get());
    // A read error gives EOF too, so it ends the stream as the end of the file does.
    return c == EOF ? -1 : c;
}

std::string TStream::ReadLine()
{
    std::string line;
    for (;;) {
        const int c = ReadByte();
        if (c < 0) {
            // A last line without an end byte is still returned, with Eof() already true.
            eof = true;
            break;
        }
        if (c == '\n' || c == 0) break;
        if (c == '\r') continue;
        line.push_back(static_cast<char>(c));
    }
    return line;
}

bool TStream::Eof()
{
    return eof;
}

void TStream::Close()
{
    file.reset();
    memory.clear();
    memoryPos = 0;
    eof = true;
}
