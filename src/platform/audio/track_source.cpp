/*
 * Provides the bytes of a track from a file or from memory behind one interface, with the seek and
 * read rules the codecs rely on. The file source passes each call to SDL and owns the open handle.
 * The memory source keeps only a view and a position, which stays between 0 and the length, so
 * reading cannot leave the view.
 */
#include "platform/audio/track_codec.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// SDL's file I/O: UTF-8 paths on every system, also where the C library takes another code page.
class TFileSource final : public TTrackSource {
public:
    explicit TFileSource(SDL_RWops* f) : file(f) {}
    ~TFileSource() override { SDL_RWclose(file); }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    std::int64_t Length() override { return SDL_RWsize(file); }
    std::int64_t Seek(std::int64_t offset, int whence) override
    {
        // SDL has its own names for the origins; a value that is neither SEEK_CUR nor SEEK_END
        // counts from the start.
        const int from = whence == SEEK_CUR ? RW_SEEK_CUR : whence == SEEK_END ? RW_SEEK_END : RW_SEEK_SET;
        return SDL_RWseek(file, offset, from);
    }
    std::int64_t Read(void* into, std::int64_t bytes) override
    {
        // A negative count would turn into a huge one in the cast to size_t. With an item size of
        // 1, the items SDL counts are bytes.
        return bytes <= 0
                   ? 0
                   : static_cast<std::int64_t>(SDL_RWread(file, into, 1, static_cast<std::size_t>(bytes)));
    }
    std::int64_t Tell() override { return SDL_RWtell(file); }

private:
    SDL_RWops* file;
};

class TMemorySource final : public TTrackSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> b) : bytes(b) {}
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes.size()); }
    std::int64_t Seek(std::int64_t offset, int whence) override
    {
        std::int64_t base = 0;
        if (whence == SEEK_CUR) base = pos;
        else if (whence == SEEK_END) base = Length();
        else if (whence != SEEK_SET) return -1;
        // Bounding the offset first keeps the sum below from overflowing, and no offset longer
        // than the data could land inside it anyway.
        if (offset > Length() || offset < -Length()) return -1;
        const std::int64_t target = base + offset;
        // The end itself is a valid place, where Read gives 0. With 100 bytes and the position at
        // 90, a move by 20 is refused and the position stays at 90.
        if (target < 0 || target > Length()) return -1;
        pos = target;
        return pos;
    }
    std::int64_t Read(void* into, std::int64_t count) override
    {
        // Gives the smaller of what is left and what is asked: 10 bytes left and 64 asked give 10,
        // and a negative count gives 0.
        const std::int64_t n = std::clamp<std::int64_t>(Length() - pos, 0, std::max<std::int64_t>(count, 0));
        if (n > 0) std::memcpy(into, bytes.data() + pos, static_cast<std::size_t>(n));
        pos += n;
        return n;
    }
    std::int64_t Tell() override { return pos; }

private:
    std::span<const std::uint8_t> bytes;
    std::int64_t pos = 0;
};

}  // namespace

std::unique_ptr<TTrackSource> OpenFileSource(const std::string& path, std::string& why)
{
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (!file) return why = SDL_GetError(), nullptr;
    return std::make_unique<TFileSource>(file);
}

std::unique_ptr<TTrackSource> MemorySource(std::span<const std::uint8_t> bytes)
{
    return std::make_unique<TMemorySource>(bytes);
}
