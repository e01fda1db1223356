/*
 * Lets libsndfile open a track and hands out its frames as interleaved floats. The library pulls
 * its bytes through callbacks that get the track source back as their user pointer, so the source
 * has to stay alive at the same address as long as the codec. An MPEG stream is only recognised
 * here, then closed and given to the other codec.
 */
#include "platform/audio/track_codec.h"

#include <sndfile.h>

#include <cstdio>

namespace {

TTrackSource& SourceOf(void* user)
{
    return *static_cast<TTrackSource*>(user);
}

SF_VIRTUAL_IO SourceCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t{SourceOf(user).Length()}; };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        return sf_count_t{SourceOf(user).Seek(offset, whence)};
    };
    io.read = [](void* into, sf_count_t bytes, void* user) {
        return sf_count_t{SourceOf(user).Read(into, bytes)};
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.tell = [](void* user) { return sf_count_t{SourceOf(user).Tell()}; };
    return io;
}

struct TSndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

class TSndfileCodec final : public TTrackCodec {
public:
    // Takes over the open handle, which is closed with the codec. Vorbis or Opus in an Ogg
    // container is marked with its own channel order, which the mix to stereo is told; anything
    // else keeps WAVE order.
    TSndfileCodec(SNDFILE* f, const SF_INFO& i) : file(f), info(i)
    {
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
            (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS))
            order = TChannelOrder::VORBIS;
    }

    long long Read(float* into, long long frames, std::string& why) override
    {
        const sf_count_t got = sf_readf_float(file.get(), into, frames);
        // A short read is the end or a failure, and only the error code tells which: 300 of 1024
        // frames without an error is the end, with one the whole read gives -1.
        if (got < frames) {
            const int code = sf_error(file.get());
            if (code != SF_ERR_NO_ERROR) return why = sf_error_number(code), -1;
        }
        return got < 0 ? 0 : got;
    }
    bool Seek(long long frame) override { return sf_seek(file.get(), frame, SEEK_SET) >= 0; }
    long long Frames() const override { return info.frames; }
    int Hertz() const override { return info.samplerate; }
    int Channels() const override { return info.channels; }
    TChannelOrder Order() const override { return order; }
    std::string Artist() const override { return Tag(SF_STR_ARTIST); }
    std::string Title() const override { return Tag(SF_STR_TITLE); }

private:
    std::string Tag(int which) const
    {
        // libsndfile gives null for a tag the file lacks, and a std::string cannot be built from
        // null.
        const char* text = sf_get_string(file.get(), which);
        return text ? text : "";
    }

    std::unique_ptr<SNDFILE, TSndfileCloser> file;
    SF_INFO info;
    TChannelOrder order = TChannelOrder::WAVE;
};

}  // namespace

std::unique_ptr<TTrackCodec> OpenTrackCodec(TTrackSource& source, std::string& why)
{
    SF_VIRTUAL_IO io = SourceCallbacks();
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!file) {
        // A failed open leaves no handle to ask, so the null one is asked for the last error.
        why = sf_strerror(nullptr);
        if (why == "Format not recognised.") why = "not an audio file of a known format";
        return nullptr;
    }
    // libsndfile takes an MP3's length from libmpg123's estimate and reads no further, which ends a
    // VBR file without a Xing tag early: libmpg123 itself reads it to its end.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // Closed before the other codec starts, so that only one reader moves the source's
        // position.
        sf_close(file);
        return OpenMpegCodec(source, why);
    }
    return std::make_unique<TSndfileCodec>(file, info);
}
