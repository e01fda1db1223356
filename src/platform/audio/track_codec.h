#pragma once
// What the track decoder needs of a codec library: a track's frames at the file's own rate and
// channel count, read from bytes that the decoder owns. libsndfile reads every format and tells
// which one a file holds; MP3 it hands to libmpg123, which reads an MP3 to its real end.
// Everything here is owned and used by the decoder's thread.

#include "platform/audio/resampler.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The bytes of one track: a file or a span in memory. Seek takes SEEK_SET, SEEK_CUR or SEEK_END
// and gives the new position, -1 when it cannot go there; Read gives the bytes read, 0 at the end.
class TTrackSource {
public:
    virtual ~TTrackSource() = default;
    virtual std::int64_t Length() = 0;
    virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t Read(void* into, std::int64_t bytes) = 0;
    virtual std::int64_t Tell() = 0;
};

// The file at the UTF-8 path, through SDL; nullptr with why when it cannot be opened.
std::unique_ptr<TTrackSource> OpenFileSource(const std::string& path, std::string& why);
// The bytes, which must outlive the source.
std::unique_ptr<TTrackSource> MemorySource(std::span<const std::uint8_t> bytes);

class TTrackCodec {
public:
    virtual ~TTrackCodec() = default;
    // Up to frames frames, interleaved: the frames read, fewer only at the end, 0 at the end; -1
    // when the file breaks, with why.
    virtual long long Read(float* into, long long frames, std::string& why) = 0;
    // Moves to the frame; false when the file cannot seek there.
    virtual bool Seek(long long frame) = 0;
    // The track's length in its own frames, -1 when the file does not say.
    virtual long long Frames() const = 0;
    virtual int Hertz() const = 0;
    virtual int Channels() const = 0;
    virtual TChannelOrder Order() const = 0;
    // The tags as the file holds them, empty where it has none: UTF-8, or Latin-1 in old tags.
    virtual std::string Artist() const = 0;
    virtual std::string Title() const = 0;
};

// The track in the source, its header read, by the library that reads its format; nullptr with
// why when it is no audio that we read ("not an audio file of a known format" where libsndfile
// knows none). The source must outlive the codec.
std::unique_ptr<TTrackCodec> OpenTrackCodec(TTrackSource& source, std::string& why);
// An MPEG audio stream (MP3) from the start of the source, its length counted frame by frame.
std::unique_ptr<TTrackCodec> OpenMpegCodec(TTrackSource& source, std::string& why);
