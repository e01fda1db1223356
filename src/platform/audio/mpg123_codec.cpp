#include "platform/audio/track_codec.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct TMpegCloser {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using TMpegHandle = std::unique_ptr<mpg123_handle, TMpegCloser>;

ssize_t ReadSource(void* user, void* into, size_t bytes)
{
    return static_cast<ssize_t>(
        static_cast<TTrackSource*>(user)->Read(into, static_cast<std::int64_t>(bytes)));
}

off_t SeekSource(void* user, off_t offset, int whence)
{
    return static_cast<off_t>(static_cast<TTrackSource*>(user)->Seek(offset, whence));
}

// An ID3v1 field: fixed width, its end padded with NULs or spaces, or none at all.
std::string Field(const char* field, std::size_t width)
{
    const void* end = std::memchr(field, '\0', width);
    return std::string(field, end ? static_cast<const char*>(end) : field + width);
}

std::string Text(const mpg123_string* text)
{
    if (!text || !text->p) return {};
    return std::string(text->p, std::find(text->p, text->p + text->fill, '\0'));
}

class TMpegCodec final : public TTrackCodec {
public:
    TMpegCodec(TMpegHandle h, long rate, int channels, long long frames)
        : handle(std::move(h)), hertz(int(rate)), channels(channels), frames(frames)
    {
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if (mpg123_id3(handle.get(), &v1, &v2) != MPG123_OK) return;
        // An ID3v2 tag's text is UTF-8 by now, an ID3v1's whatever its writer used; where both
        // hold a field, the ID3v2 one counts, as libsndfile has it.
        if (v2) {
            artist = Text(v2->artist);
            title = Text(v2->title);
        }
        if (v1) {
            if (artist.empty()) artist = Field(v1->artist, sizeof v1->artist);
            if (title.empty()) title = Field(v1->title, sizeof v1->title);
        }
    }

    long long Read(float* into, long long count, std::string& why) override
    {
        const std::size_t frameBytes = std::size_t(channels) * sizeof(float);
        // The output stays at the first frame's format, so a change is only told, never heard; a
        // stream that no longer fits it fails the read instead.
        for (int told = 0; told < 4; ++told) {
            std::size_t done = 0;
            const int result = mpg123_read(handle.get(), into, std::size_t(count) * frameBytes, &done);
            if (result != MPG123_OK && result != MPG123_DONE && result != MPG123_NEW_FORMAT)
                return why = mpg123_strerror(handle.get()), -1;
            if (result != MPG123_NEW_FORMAT || done > 0) return static_cast<long long>(done / frameBytes);
        }
        return why = "its format changes with every frame", -1;
    }
    bool Seek(long long frame) override
    {
        return mpg123_seek(handle.get(), static_cast<off_t>(frame), SEEK_SET) >= 0;
    }
    long long Frames() const override { return frames; }
    int Hertz() const override { return hertz; }
    int Channels() const override { return channels; }
    TChannelOrder Order() const override { return TChannelOrder::WAVE; }
    std::string Artist() const override { return artist; }
    std::string Title() const override { return title; }

private:
    TMpegHandle handle;
    int hertz;
    int channels;
    long long frames;
    std::string artist;
    std::string title;
};

}  // namespace

std::unique_ptr<TTrackCodec> OpenMpegCodec(TTrackSource& source, std::string& why)
{
    if (source.Seek(0, SEEK_SET) != 0) return why = "cannot read the file from its start", nullptr;
    int error = MPG123_OK;
    TMpegHandle handle(mpg123_new(nullptr, &error));
    if (!handle) return why = mpg123_plain_strerror(error), nullptr;
    mpg123_handle* h = handle.get();
    // Quiet: libmpg123 would print its notes on a broken file to stderr. Gapless: the encoder's
    // delay and padding are not heard. The file's own rate, which the resampler brings to ours.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_replace_reader_handle(h, ReadSource, SeekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(h, &source) != MPG123_OK ||
        mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK)
        return why = mpg123_strerror(h), nullptr;
    // Every frame at the first one's format, so that the track keeps its rate and channels.
    if (mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return why = mpg123_strerror(h), nullptr;
    // Counting the frames reads the whole file, but only that is exact: a tag's length or the
    // estimate from the first frames is wrong for a VBR file without a Xing tag, and a cut one.
    // Where the count fails, the estimate stands; the reads go on to the end all the same.
    mpg123_scan(h);
    const off_t length = mpg123_length(h);
    return std::make_unique<TMpegCodec>(std::move(handle), rate, channels, length >= 0 ? length : -1);
}
