/*
 * Makes audio for the tests: sine tones as interleaved floats, and an Ogg Vorbis stream encoded
 * from such floats in memory. PCM goes in by chunks, and libvorbis turns it into blocks and
 * packets, which libogg gathers into pages that are appended to one byte vector. The headers must
 * come first and the end of input must be signalled last, an order that EncodeOggVorbis keeps.
 * Small helpers write and read whole files and provide an empty folder to work in.
 */
#include "audio/ogg_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

namespace {

// Good for one stream: construct, check Ok, Write as often as needed, then Finish once.
class TEncoder {
public:
    TEncoder(int channels, int hertz, int serial)
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        ok = vorbis_encode_init_vbr(&info, channels, hertz, 0.4f) == 0;
        // The encoder refused this channel count or rate. The structures below stay uninitialised,
        // and ok tells the destructor not to clear them.
        if (!ok) return;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, serial);
        WriteHeaders();
    }
    ~TEncoder()
    {
        if (ok) {
            // Torn down in reverse order of setup; the block refers to dsp and dsp refers to info,
            // so info goes last.
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The library structures own memory through raw pointers, which a copy would release a second
    // time.
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    bool Ok() const { return ok; }

    void Write(std::span<const float> interleaved, int channels)
    {
        constexpr int chunk = 1024;
        // A trailing partial frame is dropped: 7 floats in 2 channels make 3 frames. The channel
        // count must be the one given to the constructor.
        const int frames = static_cast<int>(interleaved.size()) / channels;
        for (int start = 0; start < frames; start += chunk) {
            // 2500 frames go in as 1024, 1024 and 452.
            const int n = std::min(chunk, frames - start);
            // Asked for again for every chunk, as the library may move its buffer. It keeps one
            // array per channel, so the samples are separated while copying.
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) buffer[c][i] = interleaved[(start + i) * channels + c];
            }
            vorbis_analysis_wrote(&dsp, n);
            Drain();
        }
    }

    std::vector<std::uint8_t> Finish()
    {
        // A count of zero marks the end of the stream, so the last blocks come out and the final
        // packet is flagged as such.
        vorbis_analysis_wrote(&dsp, 0);
        Drain();
        ogg_page page{};
        while (ogg_stream_flush(&stream, &page) != 0) Append(page);
        // A member is not moved on return by itself. The encoder is left without its bytes.
        return std::move(bytes);
    }

private:
    void WriteHeaders()
    {
        ogg_packet header{}, commentPacket{}, codebooks{};
        vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &commentPacket);
        ogg_stream_packetin(&stream, &codebooks);
        // Flushing closes the page even though it is not full, because Vorbis audio must begin on
        // a fresh page after the headers.
        ogg_page page{};
        while (ogg_stream_flush(&stream, &page) != 0) Append(page);
    }

    void Drain()
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here; the bitrate manager receives the block and hands out
            // packets in the loop below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet{};
            // Only full pages are written at this stage. What remains in the stream waits for
            // later packets or for the flush in Finish.
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page{};
                while (ogg_stream_pageout(&stream, &page) != 0) Append(page);
            }
        }
    }

    void Append(const ogg_page& page)
    {
        // The page points into memory of the stream that later calls reuse, so it is copied at
        // once.
        bytes.insert(bytes.end(), page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
    }

    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> EncodeOggVorbis(int channels, int hertz, std::span<const float> interleaved, int serial)
{
    TEncoder encoder(channels, hertz, serial);
    // An empty result means the encoder did not accept the settings.
    if (!encoder.Ok()) return {};
    encoder.Write(interleaved, channels);
    return encoder.Finish();
}

std::vector<float> Tones(int hertz, int frames, const std::vector<double>& frequencies, double amplitude)
{
    // One channel for each frequency, so {440, 660} gives stereo.
    const std::size_t channels = frequencies.size();
    std::vector<float> pcm(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Computed from the frame number rather than summed up, so rounding errors do not grow
            // along the signal.
            const double phase = 2.0 * std::numbers::pi * frequencies[c] * i / hertz;
            pcm[i * channels + c] = static_cast<float>(amplitude * std::sin(phase));
        }
    }
    return pcm;
}

void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no characters and so an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ScratchDir(const std::string& name)
{
    const char* binary = std::getenv("VX_BINARY_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(binary ? binary : std::filesystem::temp_directory_path().string()) / "audio_tests" / name;
    // Files of an earlier run, or of an earlier call with the same name, are deleted first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}
