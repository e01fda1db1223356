/*
 * Decodes the first logical stream of an OGG Vorbis file or memory block into one 16-bit
 * little-endian sample, mono or stereo. Both loaders wrap their input in a source object and pass
 * it to Decode, which lets vorbisfile pull bytes through callbacks on that source. One or two
 * channels are copied as decoded, and three to eight are mixed down to stereo on the way. The
 * source must outlive the decoder, which holds a plain pointer to it. Failures return through Fail
 * with a reason.
 */
#include "platform/audio/ogg_loader.h"

#include "platform/system/fail.h"
#include "platform/system/paths.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

// Beyond this the stated stream length is not trusted for reserving memory; the buffer grows.
constexpr std::size_t RESERVE_CAP_BYTES = std::size_t{64} << 20;
// Keeps length × bytes per frame within a signed 32-bit count, as the readers of samples index.
constexpr long MAX_FRAMES = std::numeric_limits<int>::max() / 4;
// Also sizes the table of channel sides, so raising it needs a new row there for each added count.
constexpr int MAX_CHANNELS = 8;

// The bytes that vorbisfile reads through its callbacks: a file or a span in memory.
class TOggSource {
public:
    virtual ~TOggSource() = default;
    virtual std::size_t Read(void* into, std::size_t bytes) = 0;
    virtual bool Seek(std::int64_t offset, int whence) = 0;
    virtual long Tell() = 0;
};

class TFileSource final : public TOggSource {
public:
    explicit TFileSource(TFileHandle f) : file(std::move(f)) {}
    std::size_t Read(void* into, std::size_t bytes) override { return std::fread(into, 1, bytes, file.get()); }
    bool Seek(std::int64_t offset, int whence) override
    {
        return ::fseeko(file.get(), static_cast<off_t>(offset), whence) == 0;
    }
    long Tell() override { return static_cast<long>(::ftello(file.get())); }

private:
    TFileHandle file;
};

// Reads from a span it does not own: the caller's bytes must stay in place until decoding ends.
class TMemorySource final : public TOggSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> b) : bytes(b) {}
    std::size_t Read(void* into, std::size_t count) override
    {
        // pos never passes the end, so the subtraction cannot wrap. With 10 bytes left a request
        // for 4096 gives 10, and the next gives 0, which vorbisfile takes as the end.
        const std::size_t n = std::min(count, bytes.size() - pos);
        if (n > 0) std::memcpy(into, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    bool Seek(std::int64_t offset, int whence) override
    {
        std::int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<std::int64_t>(pos);
        else if (whence == SEEK_END) base = static_cast<std::int64_t>(bytes.size());
        else if (whence != SEEK_SET) return false;
        const std::int64_t target = base + offset;
        // Seeking exactly to the end is allowed, since vorbisfile does so to learn the length. A
        // refused seek leaves pos where it was.
        if (target < 0 || target > static_cast<std::int64_t>(bytes.size())) return false;
        pos = static_cast<std::size_t>(target);
        return true;
    }
    long Tell() override { return static_cast<long>(pos); }

private:
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

ov_callbacks SourceCallbacks()
{
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* into, std::size_t size, std::size_t count, void* source) -> std::size_t {
        if (size == 0) return 0;
        // Callbacks follow fread and count items, not bytes, hence the division.
        return static_cast<TOggSource*>(source)->Read(into, size * count) / size;
    };
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
        return static_cast<TOggSource*>(source)->Seek(offset, whence) ? 0 : -1;
    };
    // The source's owner closes it, so that the file outlives the decoder that reads it.
    callbacks.close_func = [](void*) -> int { return 0; };
    callbacks.tell_func = [](void* source) -> long { return static_cast<TOggSource*>(source)->Tell(); };
    return callbacks;
}

// Pairs a successful open with one ov_clear. Copying is deleted because two copies would clear the
// same decoder state twice.
class TVorbisFile {
public:
    TVorbisFile() = default;
    TVorbisFile(const TVorbisFile&) = delete;
    TVorbisFile& operator=(const TVorbisFile&) = delete;
    ~TVorbisFile()
    {
        if (open) ov_clear(&vf);
    }

    // 0 when the stream's headers were read; otherwise vorbisfile's error code. A failed open
    // leaves nothing to clear.
    int Open(TOggSource& source)
    {
        const int result = ov_open_callbacks(&source, &vf, nullptr, 0, SourceCallbacks());
        open = result == 0;
        return result;
    }
    OggVorbis_File* Get() { return &vf; }

private:
    OggVorbis_File vf{};
    bool open = false;
};

std::string_view OpenError(int code)
{
    switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "not an OGG Vorbis stream";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "bad Vorbis header";
    default: return "cannot open the OGG Vorbis stream";
    }
}

void AppendS16LE(std::vector<std::uint8_t>& out, int value)
{
    // Going through an unsigned type makes the shift well defined for negative values: -2 becomes
    // 0xFFFE and is stored as FE FF on a host of either byte order.
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

// Vorbis I channel order for 3 ... 8 channels, one letter per channel: L left, R right,
// C centre-like (centre, rear centre, LFE). Left and right count twice, centre-like once to each
// side, and each side is divided by its total weight, so the mix never clips.
std::string_view VorbisChannelSides(int channels)
{
    static constexpr std::array<std::string_view, MAX_CHANNELS + 1> sides = {
        "", "", "", "LCR", "LRLR", "LCRLR", "LCRLRC", "LCRLRCC", "LCRLRLRC"};
    // The index is not checked here; Decode has already limited the count to 1 ... 8.
    return sides[static_cast<std::size_t>(channels)];
}

void AppendDownmixed(std::vector<std::uint8_t>& out, const std::uint8_t* pcm, long frames, int channels)
{
    const std::string_view sides = VorbisChannelSides(channels);
    // Each row has as many R as L, so one weight serves both sides. For 6 channels, LCRLRC, it is
    // 2 * 2 + 2 = 6: with every input at 32767 a side sums to 6 * 32767 and comes out as 32767.
    const auto weight = static_cast<double>(2 * std::count(sides.begin(), sides.end(), 'L') +
                                            std::count(sides.begin(), sides.end(), 'C'));
    for (long f = 0; f < frames; ++f) {
        long left = 0;
        long right = 0;
        for (int c = 0; c < channels; ++c) {
            const int v = Pcm16LE(pcm + 2 * (f * channels + c));
            if (sides[static_cast<std::size_t>(c)] == 'L') left += 2 * v;
            else if (sides[static_cast<std::size_t>(c)] == 'R') right += 2 * v;
            else {
                left += v;
                right += v;
            }
        }
        AppendS16LE(out, static_cast<int>(std::lround(left / weight)));
        AppendS16LE(out, static_cast<int>(std::lround(right / weight)));
    }
}

std::shared_ptr<TAudioSample> Decode(TOggSource& source, std::string* reason)
{
    TVorbisFile vf;
    if (const int result = vf.Open(source); result != 0) return Fail(reason, OpenError(result));
    // Opening a chain may leave the decoder in a later link; the sample is the first one.
    if (ov_raw_seek(vf.Get(), 0) != 0) return Fail(reason, "cannot seek to the start of the stream");
    // Link 0 is asked for by number, so rate and channels belong to the first stream, the one that
    // is decoded below.
    const vorbis_info* info = ov_info(vf.Get(), 0);
    if (!info) return Fail(reason, "no stream information");
    if (info->rate <= 0) return Fail(reason, "invalid sample rate");
    const int channels = info->channels;
    if (channels < 1 || channels > MAX_CHANNELS) {
        return Fail(reason, std::to_string(channels) + " channels are not supported (at most 8)");
    }

    auto sample = std::make_shared<TAudioSample>();
    sample->hertz = static_cast<int>(info->rate);
    sample->format = channels == 1 ? SF_MONO16LE : SF_STEREO16LE;
    const int bytesPerFrame = BytesPerFrame(sample->format);
    const ogg_int64_t stated = ov_pcm_total(vf.Get(), 0);
    if (stated > 0) {
        // The cap is in frames, to compare with the stated length: 64 MiB is 16777216 stereo
        // frames. An unknown length is negative and reserves nothing.
        const auto cap = static_cast<ogg_int64_t>(RESERVE_CAP_BYTES / bytesPerFrame);
        sample->samples.reserve(static_cast<std::size_t>(std::min(stated, cap)) * bytesPerFrame);
    }

    std::array<char, 16384> pcm{};
    long frames = 0;
    bool damaged = false;
    for (;;) {
        int link = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, which is the layout
        // that both branches below store.
        const long got = ov_read(vf.Get(), pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &link);
        if (got == 0) break;
        if (got == OV_HOLE) continue;  // a gap in the data; decoding resumes after it
        if (got < 0) {
            // A read error ends the loop but keeps the frames decoded so far; it only changes the
            // reason given when there are none.
            damaged = true;
            break;
        }
        // The block just read already belongs to the next link, so it is dropped rather than
        // appended.
        if (link != 0) break;  // only the first logical stream is the sample
        // got counts bytes over all source channels: at 6 channels a frame takes 12 bytes, so
        // 16380 bytes are 1365 frames.
        const long gotFrames = got / (2 * channels);
        if (frames + gotFrames > MAX_FRAMES) return Fail(reason, "too long to hold in memory");
        if (channels <= 2) sample->samples.insert(sample->samples.end(), pcm.data(), pcm.data() + got);
        else AppendDownmixed(sample->samples, reinterpret_cast<const std::uint8_t*>(pcm.data()), gotFrames, channels);
        frames += gotFrames;
    }
    if (frames == 0) return Fail(reason, damaged ? "no audio frames (corrupt stream)" : "no audio frames");
    sample->length = static_cast<int>(frames);
    // Keeps the byte count at exactly length times the output frame size, whichever branch filled
    // the buffer.
    sample->samples.resize(static_cast<std::size_t>(frames) * bytesPerFrame);
    return sample;
}

}  // namespace

std::shared_ptr<TAudioSample> LoadOggVorbisFile(std::string_view path, std::string* reason)
{
    TFileHandle file = OpenForReading(path, reason);
    if (!file) return nullptr;
    std::error_code error;
    // Gives an empty file a plainer reason than the decoder would. If the size cannot be found,
    // error is set and decoding is tried anyway.
    if (std::filesystem::file_size(NativePath(path), error) == 0 && !error) return Fail(reason, "empty file");
    TFileSource source(std::move(file));
    return Decode(source, reason);
}

std::shared_ptr<TAudioSample> LoadOggVorbisMemory(std::span<const std::uint8_t> bytes, std::string* reason)
{
    if (bytes.empty()) return Fail(reason, "empty data");
    TMemorySource source(bytes);
    return Decode(source, reason);
}
