#include "platform/audio/track_decoder.h"

#include "platform/audio/resampler.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

// Source frames decoded at a time: a fraction of a display frame's worth of work at 44100 Hz.
constexpr sf_count_t CHUNK_FRAMES = 1024;
// Beyond this a file is taken for hostile rather than for sound.
constexpr int MAX_CHANNELS = 64;
// Lengths past this (over 7 years at 44100 Hz) are not believed.
constexpr sf_count_t MAX_BELIEVED_FRAMES = sf_count_t{1} << 43;

// The bytes that libsndfile reads through its virtual I/O: a file or a span in memory.
class TSource {
public:
    virtual ~TSource() = default;
    virtual sf_count_t Length() = 0;
    virtual sf_count_t Seek(sf_count_t offset, int whence) = 0;
    virtual sf_count_t Read(void* into, sf_count_t bytes) = 0;
    virtual sf_count_t Tell() = 0;
};

// SDL's file I/O: UTF-8 paths on every system, also where the C library takes another code page.
class TFileSource final : public TSource {
public:
    explicit TFileSource(SDL_RWops* f) : file(f) {}
    ~TFileSource() override { SDL_RWclose(file); }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    sf_count_t Length() override { return SDL_RWsize(file); }
    sf_count_t Seek(sf_count_t offset, int whence) override
    {
        const int from = whence == SEEK_CUR ? RW_SEEK_CUR : whence == SEEK_END ? RW_SEEK_END : RW_SEEK_SET;
        return SDL_RWseek(file, offset, from);
    }
    sf_count_t Read(void* into, sf_count_t bytes) override
    {
        return bytes <= 0 ? 0 : static_cast<sf_count_t>(SDL_RWread(file, into, 1, static_cast<std::size_t>(bytes)));
    }
    sf_count_t Tell() override { return SDL_RWtell(file); }

private:
    SDL_RWops* file;
};

class TMemorySource final : public TSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> b) : bytes(b) {}
    sf_count_t Length() override { return static_cast<sf_count_t>(bytes.size()); }
    sf_count_t Seek(sf_count_t offset, int whence) override
    {
        sf_count_t base = 0;
        if (whence == SEEK_CUR) base = pos;
        else if (whence == SEEK_END) base = Length();
        else if (whence != SEEK_SET) return -1;
        if (offset > Length() || offset < -Length()) return -1;
        const sf_count_t target = base + offset;
        if (target < 0 || target > Length()) return -1;
        pos = target;
        return pos;
    }
    sf_count_t Read(void* into, sf_count_t count) override
    {
        const sf_count_t n = std::clamp<sf_count_t>(Length() - pos, 0, std::max<sf_count_t>(count, 0));
        if (n > 0) std::memcpy(into, bytes.data() + pos, static_cast<std::size_t>(n));
        pos += n;
        return n;
    }
    sf_count_t Tell() override { return pos; }

private:
    std::span<const std::uint8_t> bytes;
    sf_count_t pos = 0;
};

TSource& SourceOf(void* user)
{
    return *static_cast<TSource*>(user);
}

SF_VIRTUAL_IO SourceCallbacks()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return SourceOf(user).Length(); };
    io.seek = [](sf_count_t offset, int whence, void* user) { return SourceOf(user).Seek(offset, whence); };
    io.read = [](void* into, sf_count_t bytes, void* user) { return SourceOf(user).Read(into, bytes); };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.tell = [](void* user) { return SourceOf(user).Tell(); };
    return io;
}

struct TSndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (size == 0 || i + size > text.size()) return false;
        for (std::size_t k = 1; k < size; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += size;
    }
    return true;
}

// A tag as UTF-8, its ends trimmed: tags that are not UTF-8 are taken for Latin-1, as old ones are.
std::string TagText(const char* tag)
{
    if (!tag) return {};
    std::string_view text(tag);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (ValidUtf8(text)) return std::string(text);
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return utf8;
}

std::int16_t ToPcm16(float value)
{
    if (std::isnan(value)) return 0;
    return static_cast<std::int16_t>(std::lrint(std::clamp(double(value) * 32768.0, -32768.0, 32767.0)));
}

}  // namespace

struct TTrackDecoder::TState {
    std::string displayName;  // how messages name the file
    std::string stem;
    std::unique_ptr<TSource> source;
    SF_VIRTUAL_IO io = SourceCallbacks();
    SF_INFO info{};
    std::unique_ptr<SNDFILE, TSndfileCloser> file;
    TChannelOrder order = TChannelOrder::WAVE;
    std::unique_ptr<TResampler> resampler;
    std::vector<float> decoded;
    std::vector<float> stereo;
    std::vector<float> pending;  // resampled stereo frames not yet read
    std::size_t pendingAt = 0;   // values of pending already read
    bool ended = false;
    bool broken = false;
};

namespace {

std::string CannotPlay(const std::string& name, const std::string& why)
{
    return "cannot play \"" + name + "\": " + why;
}

}  // namespace

TTrackDecoder::TTrackDecoder(std::unique_ptr<TState> s) : state(std::move(s)) {}
TTrackDecoder::~TTrackDecoder() = default;

std::unique_ptr<TTrackDecoder> TTrackDecoder::Start(std::unique_ptr<TState> state, std::string& error)
{
    auto& s = *state;
    s.file.reset(sf_open_virtual(&s.io, SFM_READ, &s.info, s.source.get()));
    if (!s.file) {
        const std::string why = sf_strerror(nullptr);
        return error = CannotPlay(s.displayName, why == "Format not recognised." ? "not an audio file of a known format" : why),
               nullptr;
    }
    if (s.info.channels < 1 || s.info.channels > MAX_CHANNELS)
        return error = CannotPlay(s.displayName, std::to_string(s.info.channels) + " channels"), nullptr;
    const int subtype = s.info.format & SF_FORMAT_SUBMASK;
    if ((s.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS))
        s.order = TChannelOrder::VORBIS;
    try {
        s.resampler = std::make_unique<TResampler>(2, s.info.samplerate, TRACK_HERTZ);
    } catch (const std::exception& e) {
        return error = CannotPlay(s.displayName, e.what()), nullptr;
    }
    return std::unique_ptr<TTrackDecoder>(new TTrackDecoder(std::move(state)));
}

std::unique_ptr<TTrackDecoder> TTrackDecoder::Open(const std::filesystem::path& path, std::string& error)
{
    auto state = std::make_unique<TState>();
    state->displayName = Utf8(path);
    state->stem = Utf8(path.stem());
    // A directory would open and fail only at the first read, a pipe or a device block or never end.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (!statusError && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        const bool folder = std::filesystem::is_directory(status);
        return error = CannotPlay(state->displayName, folder ? "a folder, not a file" : "not a regular file"), nullptr;
    }
    SDL_RWops* file = SDL_RWFromFile(state->displayName.c_str(), "rb");
    if (!file) return error = CannotPlay(state->displayName, SDL_GetError()), nullptr;
    state->source = std::make_unique<TFileSource>(file);
    return Start(std::move(state), error);
}

std::unique_ptr<TTrackDecoder> TTrackDecoder::OpenMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                                         std::string& error)
{
    auto state = std::make_unique<TState>();
    state->displayName = name;
    state->stem = Utf8(std::filesystem::path(name).stem());
    state->source = std::make_unique<TMemorySource>(bytes);
    return Start(std::move(state), error);
}

long long TTrackDecoder::Fail(const std::string& why)
{
    state->broken = true;
    error = CannotPlay(state->displayName, why);
    return -1;
}

bool TTrackDecoder::Fill()
{
    TState& s = *state;
    const auto channels = static_cast<std::size_t>(s.info.channels);
    s.decoded.resize(std::size_t(CHUNK_FRAMES) * channels);
    const sf_count_t got = sf_readf_float(s.file.get(), s.decoded.data(), CHUNK_FRAMES);
    if (got < CHUNK_FRAMES) {
        const int code = sf_error(s.file.get());
        if (code != SF_ERR_NO_ERROR) return Fail(std::string("broken at a read: ") + sf_error_number(code)), false;
    }
    s.decoded.resize(std::size_t(std::max<sf_count_t>(got, 0)) * channels);
    ToStereo(s.decoded, s.info.channels, s.stereo, s.order);
    s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(s.pendingAt));
    s.pendingAt = 0;
    const bool last = got < CHUNK_FRAMES;
    try {
        s.resampler->Process(s.stereo, s.pending, last);
    } catch (const std::exception& e) {
        return Fail(e.what()), false;
    }
    if (last) s.ended = true;
    return true;
}

long long TTrackDecoder::Read(std::int16_t* stereo, long long frames)
{
    TState& s = *state;
    if (s.broken) return -1;
    long long done = 0;
    while (done < frames) {
        const long long ready = static_cast<long long>((s.pending.size() - s.pendingAt) / 2);
        if (ready > 0) {
            const long long n = std::min(ready, frames - done);
            const float* from = s.pending.data() + s.pendingAt;
            for (long long i = 0; i < 2 * n; ++i) stereo[2 * done + i] = ToPcm16(from[i]);
            s.pendingAt += std::size_t(2 * n);
            done += n;
            continue;
        }
        if (s.ended) break;
        if (!Fill()) return -1;
    }
    return done;
}

bool TTrackDecoder::Seek(long long frame)
{
    TState& s = *state;
    if (s.broken) return false;
    const long long length = Length();
    frame = std::max(0LL, length >= 0 ? std::min(frame, length) : frame);
    const long double exact = static_cast<long double>(frame) * s.info.samplerate / TRACK_HERTZ;
    const auto target = static_cast<sf_count_t>(std::llround(exact));
    if (sf_seek(s.file.get(), target, SEEK_SET) < 0) return false;
    s.resampler->Reset();
    s.pending.clear();
    s.pendingAt = 0;
    s.ended = false;
    return true;
}

long long TTrackDecoder::Length() const
{
    const sf_count_t frames = state->info.frames;
    if (frames <= 0 || frames > MAX_BELIEVED_FRAMES) return frames == 0 ? 0 : -1;
    const long long rate = state->info.samplerate;
    return static_cast<long long>((frames * TRACK_HERTZ + rate / 2) / rate);
}

std::string TTrackDecoder::Name() const
{
    const std::string artist = TagText(sf_get_string(state->file.get(), SF_STR_ARTIST));
    const std::string title = TagText(sf_get_string(state->file.get(), SF_STR_TITLE));
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    if (!artist.empty() || !title.empty()) return artist + title;
    return state->stem;
}

int TTrackDecoder::SourceHertz() const
{
    return state->info.samplerate;
}

int TTrackDecoder::SourceChannels() const
{
    return state->info.channels;
}
