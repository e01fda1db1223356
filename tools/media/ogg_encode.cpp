/*
 * Turns planar float channels into a complete OGG Vorbis stream in memory. EncodeVorbis checks the
 * input and drives a VorbisEncoder through a fixed order: headers first, then the audio in chunks,
 * then the end mark. Samples pass from the analysis buffer through blocks and packets into pages,
 * and the finished pages collect in bytes.
 */
#include "ogg_encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>

namespace media {

namespace {

// Owns the libvorbis and libogg encoder state for one stream.
class VorbisEncoder {
public:
    VorbisEncoder(int channels, const VorbisSettings& s)
    {
        vorbis_info_init(&info);
        if (vorbis_encode_init_vbr(&info, channels, s.rate, s.quality) != 0) {
            // A constructor that throws never reaches the destructor, so info is released here.
            vorbis_info_clear(&info);
            throw std::runtime_error("vorbis encoder refused the settings");
        }
        vorbis_comment_init(&comment);
        for (const auto& [tag, value] : s.comments)
            vorbis_comment_add_tag(&comment, tag.c_str(), value.c_str());
        // dsp keeps a pointer to info, and block one to dsp; the destructor therefore clears them
        // in the reverse order.
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, s.serial);
    }
    ~VorbisEncoder()
    {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The library structs own memory and point at one another, so a copy would free it twice.
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    void WriteHeaders()
    {
        ogg_packet id, comm, code;
        // A decoder needs these three packets, in this order, before any audio.
        vorbis_analysis_headerout(&dsp, &comment, &id, &comm, &code);
        ogg_stream_packetin(&stream, &id);
        ogg_stream_packetin(&stream, &comm);
        ogg_stream_packetin(&stream, &code);
        // Audio starts on a fresh page, as the format requires.
        while (ogg_stream_flush(&stream, &page) != 0) AppendPage();
    }

    void Submit(std::span<const std::span<const float>> channels, std::size_t first, std::size_t count)
    {
        // The library lends room for count frames per channel; the copy must be complete before
        // vorbis_analysis_wrote hands it over.
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (std::size_t c = 0; c < channels.size(); ++c)
            std::copy_n(channels[c].begin() + static_cast<std::ptrdiff_t>(first), count, buffer[c]);
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        Drain();
    }

    // Marks the end: libvorbis then gives the last packet the exact final granule position.
    void Finish()
    {
        // A count of zero is the library's signal for the end, so no Submit may follow.
        vorbis_analysis_wrote(&dsp, 0);
        Drain();
    }

    std::vector<std::uint8_t> bytes;

private:
    void Drain()
    {
        // One Submit may complete several blocks or none; samples that do not yet fill a block
        // wait inside dsp.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, since the bitrate manager below hands them out.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) AppendPage();
            }
        }
        // Until the end packet is in, part-filled pages wait for more data, which saves page
        // headers; after it, whatever is left must be forced out.
        if (ogg_stream_eos(&stream))
            while (ogg_stream_flush(&stream, &page) != 0) AppendPage();
    }
    void AppendPage()
    {
        // The page points into the stream's own buffers, so its bytes are copied before the next
        // page is requested.
        bytes.insert(bytes.end(), page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
    }

    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    ogg_page page{};
};

}  // namespace

std::vector<std::uint8_t> EncodeVorbis(std::span<const std::span<const float>> channels,
                                       const VorbisSettings& settings)
{
    if (channels.empty()) throw std::invalid_argument("no channels to encode");
    const std::size_t frames = channels[0].size();
    // Submit copies the same range from every channel, so a shorter one would be read past its
    // end.
    for (const auto& c : channels)
        if (c.size() != frames) throw std::invalid_argument("channels differ in length");
    VorbisEncoder encoder(static_cast<int>(channels.size()), settings);
    encoder.WriteHeaders();
    constexpr std::size_t CHUNK = 4096;
    // The last chunk takes the remainder: 10000 frames go in as 4096, 4096 and 1808.
    for (std::size_t first = 0; first < frames; first += CHUNK)
        encoder.Submit(channels, first, std::min(CHUNK, frames - first));
    encoder.Finish();
    // A member is not moved implicitly on return, so without std::move the whole stream would be
    // copied.
    return std::move(encoder.bytes);
}

}  // namespace media
