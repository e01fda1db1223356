/*
 * Turns a track into 16-bit stereo at TRACK_HERTZ, pulled by the caller. Open and OpenMemory
 * prepare a state with a name and a byte source, and Start adds the codec and the resampler. Read
 * drains a buffer of resampled floats and calls Fill when it is empty; Fill decodes one chunk,
 * mixes it to stereo and resamples it. Seek empties that buffer and the resampler together, so no
 * sound from the old place follows the jump. After a failed Fill the decoder is broken for good:
 * Read gives -1 and Seek gives false.
 */
#include "platform/audio/track_decoder.h"

#include "platform/audio/resampler.h"
#include "platform/audio/track_codec.h"
#include "platform/system/paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string_view>

namespace {

// Source frames decoded at a time: a fraction of a display frame's worth of work at 44100 Hz.
constexpr long long CHUNK_FRAMES = 1024;
// Beyond this a file is taken for hostile rather than for sound.
constexpr int MAX_CHANNELS = 64;
// Lengths past this (over 7 years at 44100 Hz) are not believed.
constexpr long long MAX_BELIEVED_FRAMES = 1LL << 43;

// Checks lead bytes and the count of continuation bytes, enough to tell UTF-8 from Latin-1 text. A
// lone Latin-1 0xe9 looks like the lead of three bytes, and fails when two continuation bytes do
// not follow.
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
std::string TagText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (ValidUtf8(text)) return std::string(text);
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Each Latin-1 byte from 0x80 up is the code point of the same number, which takes two
            // bytes in UTF-8: 0xe9 becomes 0xc3 0xa9.
            utf8 += static_cast<char>(0xc0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return utf8;
}

std::int16_t ToPcm16(float value)
{
    // std::clamp lets NaN through, and its conversion to an integer has no defined result.
    if (std::isnan(value)) return 0;
    // The clamp comes before the narrowing, or loud samples would wrap to the other sign: 0.5
    // gives 16384, -1.0 gives -32768, and 1.0 would be 32768 but is held at 32767.
    return static_cast<std::int16_t>(std::lrint(std::clamp(double(value) * 32768.0, -32768.0, 32767.0)));
}

}  // namespace

struct TTrackDecoder::TState {
    std::string displayName;  // how messages name the file
    std::string stem;
    std::unique_ptr<TTrackSource> source;
    // Declared after the source so that it is destroyed before it, as the codec may still use the
    // source while closing.
    std::unique_ptr<TTrackCodec> codec;  // reads the source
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

// Expects the names and the source to be set. On failure the state, and the source with it, is
// freed on return, and error holds the reason.
std::unique_ptr<TTrackDecoder> TTrackDecoder::Start(std::unique_ptr<TState> state, std::string& error)
{
    auto& s = *state;
    std::string why;
    s.codec = OpenTrackCodec(*s.source, why);
    if (!s.codec) return error = CannotPlay(s.displayName, why), nullptr;
    const int channels = s.codec->Channels();
    if (channels < 1 || channels > MAX_CHANNELS)
        return error = CannotPlay(s.displayName, std::to_string(channels) + " channels"), nullptr;
    try {
        // Two channels whatever the file has, because Fill mixes to stereo before it resamples.
        // The constructor may throw, which becomes an ordinary error here.
        s.resampler = std::make_unique<TResampler>(2, s.codec->Hertz(), TRACK_HERTZ);
    } catch (const std::exception& e) {
        return error = CannotPlay(s.displayName, e.what()), nullptr;
    }
    return std::unique_ptr<TTrackDecoder>(new TTrackDecoder(std::move(state)));
}

std::unique_ptr<TTrackDecoder> TTrackDecoder::Open(const std::filesystem::path& path, std::string& error)
{
    auto state = std::make_unique<TState>();
    state->displayName = Utf8OfPath(path);
    state->stem = Utf8OfPath(path.stem());
    // A directory would open and fail only at the first read, a pipe or a device block or never end.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    // A missing path or a failed status check passes on to OpenFileSource, whose message then
    // gives the reason.
    if (!statusError && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        const bool folder = std::filesystem::is_directory(status);
        return error = CannotPlay(state->displayName, folder ? "a folder, not a file" : "not a regular file"), nullptr;
    }
    std::string why;
    state->source = OpenFileSource(state->displayName, why);
    if (!state->source) return error = CannotPlay(state->displayName, why), nullptr;
    return Start(std::move(state), error);
}

std::unique_ptr<TTrackDecoder> TTrackDecoder::OpenMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                                         std::string& error)
{
    auto state = std::make_unique<TState>();
    state->displayName = name;
    state->stem = Utf8OfPath(std::filesystem::path(name).stem());
    state->source = MemorySource(bytes);
    return Start(std::move(state), error);
}

long long TTrackDecoder::Fail(const std::string& why)
{
    state->broken = true;
    error = CannotPlay(state->displayName, why);
    return -1;
}

// Decodes one chunk onto the end of pending. True does not promise new frames, since the resampler
// may hold some back, so Read looks again after each call.
bool TTrackDecoder::Fill()
{
    TState& s = *state;
    const int channels = s.codec->Channels();
    s.decoded.resize(std::size_t(CHUNK_FRAMES) * std::size_t(channels));
    std::string why;
    const long long got = s.codec->Read(s.decoded.data(), CHUNK_FRAMES, why);
    if (got < 0) return Fail("broken at a read: " + why), false;
    s.decoded.resize(std::size_t(got) * std::size_t(channels));
    ToStereo(s.decoded, channels, s.stereo, s.codec->Order());
    // Values already read are dropped before new ones are appended, which keeps the buffer from
    // growing with the track.
    s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(s.pendingAt));
    s.pendingAt = 0;
    // The codec gives fewer frames only at the end, so a short chunk tells the resampler to let
    // out what it still holds. A track of 2500 frames comes as 1024, 1024 and 452; one of 2048
    // ends with an empty third chunk.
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
        // pending and pendingAt count single values, two to a frame.
        const long long ready = static_cast<long long>((s.pending.size() - s.pendingAt) / 2);
        if (ready > 0) {
            const long long n = std::min(ready, frames - done);
            const float* from = s.pending.data() + s.pendingAt;
            for (long long i = 0; i < 2 * n; ++i) stereo[2 * done + i] = ToPcm16(from[i]);
            s.pendingAt += std::size_t(2 * n);
            done += n;
            continue;
        }
        // Looked at only once pending is empty, so the tail from the last Fill is still delivered.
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
    // Without a known length only the lower bound can be applied.
    frame = std::max(0LL, length >= 0 ? std::min(frame, length) : frame);
    // From TRACK_HERTZ frames to the file's own: frame 44100 of a 48000 Hz file is its frame
    // 48000.
    const long double exact = static_cast<long double>(frame) * s.codec->Hertz() / TRACK_HERTZ;
    if (!s.codec->Seek(std::llround(exact))) return false;
    s.resampler->Reset();
    s.pending.clear();
    s.pendingAt = 0;
    // Lets a track that was read to its end play again from the new place.
    s.ended = false;
    return true;
}

long long TTrackDecoder::Length() const
{
    const long long frames = state->codec->Frames();
    // The upper bound also keeps the product below within 64 bits: 2^43 times 44100 is under 2^59.
    if (frames <= 0 || frames > MAX_BELIEVED_FRAMES) return frames == 0 ? 0 : -1;
    const long long rate = state->codec->Hertz();
    // Half the rate is added to round to nearest: 100 frames at 48000 Hz are 91.875 here, which
    // gives 92.
    return static_cast<long long>((frames * TRACK_HERTZ + rate / 2) / rate);
}

std::string TTrackDecoder::Name() const
{
    return TrackNameOf(TagText(state->codec->Artist()), TagText(state->codec->Title()), state->stem);
}

int TTrackDecoder::SourceHertz() const
{
    return state->codec->Hertz();
}

int TTrackDecoder::SourceChannels() const
{
    return state->codec->Channels();
}
