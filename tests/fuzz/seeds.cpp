/*
 * Builds small inputs in memory for the four readers, varied in the properties a reader branches
 * on: colour type and bit depth, channel count and rate, line endings and line length. Images and
 * sounds are computed from formulas and run through the test encoders, and maps are written out as
 * literal text. Tracks take a detour through a temporary folder, because their writer works on
 * paths. Sounds and tracks that could not be encoded are left out, so those lists can be shorter
 * than the tables behind them.
 */
#include "fuzz/seeds.h"

#include "support/folders.h"
#include "support/ogg_encoder.h"
#include "support/png_encode.h"
#include "support/track_files.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

using namespace vxtest;

namespace {

using namespace std::string_literals;

// The cast keeps the low eight bits, so values wrap: with y and salt 0, x = 7 gives 259, stored as
// 3.
std::vector<std::vector<std::uint8_t>> Rows(int height, std::size_t bytesPerRow, int salt)
{
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < bytesPerRow; ++x) rows[y].push_back(static_cast<std::uint8_t>(x * 37 + y * 11 + salt));
    }
    return rows;
}

// The caller works out bytesPerRow, rounded up to whole bytes: 10 pixels of 1 bit need 2. The
// colour type doubles as the salt, so types differ in their pixels too.
PngSpec Spec(int width, int height, int colorType, int bitDepth, std::size_t bytesPerRow)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.rows = Rows(height, bytesPerRow, colorType);
    return spec;
}

TSeed Text(const std::string& name, const std::string& text)
{
    return {name, std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

std::vector<TSeed> PngSeeds()
{
    // Five pixels of 4 bits are 20 bits, hence 3 bytes a row.
    PngSpec palette = Spec(5, 3, PNG_COLOR_TYPE_PALETTE, 4, 3);
    // All 16 entries are needed: the row bytes are arbitrary, so a 4-bit index can be anything
    // from 0 to 15.
    for (int i = 0; i < 16; ++i) palette.palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i), 7});
    // Shorter than the palette on purpose of the format: PNG treats entries without an alpha value
    // as opaque.
    palette.paletteAlpha = {0, 128, 255};
    // Four channels of 16 bits make 8 bytes a pixel.
    PngSpec interlaced = Spec(9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, 9 * 8);
    interlaced.interlaced = true;
    PngSpec grey = Spec(6, 4, PNG_COLOR_TYPE_GRAY, 8, 6);
    // The last field of png_color_16 is the grey level, so samples of value 17 are the transparent
    // ones.
    grey.transparent = png_color_16{0, 0, 0, 0, 17};
    grey.text = "Vornitrax";
    return {
        {"rgb8.png", EncodePng(Spec(16, 16, PNG_COLOR_TYPE_RGB, 8, 16 * 3))},
        {"grey_alpha8.png", EncodePng(Spec(4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 4 * 2))},
        {"palette4_trns.png", EncodePng(palette)},
        {"rgba16_interlaced.png", EncodePng(interlaced)},
        {"grey8_trns_text.png", EncodePng(grey)},
        {"grey1.png", EncodePng(Spec(10, 2, PNG_COLOR_TYPE_GRAY, 1, 2))},
    };
}

std::vector<TSeed> OggSeeds()
{
    std::vector<TSeed> seeds;
    const auto add = [&](const std::string& name, int channels, int hertz, int frames) {
        std::vector<double> freqs;
        // Gives each channel its own tone: 110 Hz, 220 Hz, up to 660 Hz for the sixth.
        for (int c = 0; c < channels; ++c) freqs.push_back(110.0 * (c + 1));
        const std::vector<float> pcm = Tones(hertz, frames, freqs, 0.5);
        std::vector<std::uint8_t> bytes = EncodeOggVorbis(channels, hertz, pcm);
        if (!bytes.empty()) seeds.push_back({name, std::move(bytes)});
    };
    add("stereo_44100.ogg", 2, 44100, 3000);
    add("mono_8000.ogg", 1, 8000, 1500);
    add("six_channels_48000.ogg", 6, 48000, 1200);
    add("short_stereo_22050.ogg", 2, 22050, 100);
    return seeds;
}

std::vector<TSeed> TrackSeeds()
{
    using namespace vxtest;
    std::error_code ignored;
    // The process id keeps test runs going on side by side out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ignored) /
                                      ("vx-track-seeds-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir, ignored);
    std::vector<TSeed> seeds;
    for (const TTrackFormat format : TRACK_FORMATS) {
        for (const auto& [hertz, channels] : {std::pair{44100, 2}, std::pair{22050, 1}, std::pair{48000, 6}}) {
            // MP3 carries at most two channels.
            if (format == TTrackFormat::MP3 && channels > 2) continue;
            const std::string name = std::to_string(channels) + "ch_" + std::to_string(hertz) + "." + ExtensionOf(format);
            const std::string path = (dir / name).string();
            // Opus has no 22050 Hz mode, so that track is made at 24000 Hz while its name keeps
            // the number from the table.
            const TTrackSpec spec{.format = format, .hertz = hertz == 22050 && format == TTrackFormat::OPUS ? 24000 : hertz,
                                  .channels = channels, .seconds = 0.15, .artist = "Seed", .title = "Tone"};
            if (!WriteTrack(path, spec, Sine(330)).empty()) continue;
            seeds.push_back({name, ReadBytes(path)});
        }
    }
    std::filesystem::remove_all(dir, ignored);
    return seeds;
}

// The sets go past the map's 44 columns and 6 rows: long_lines has a row of 60, a mark in column
// 51 and nine lines. The s suffix on the NUL sample matters, as a plain literal would end at the
// \0.
std::vector<TSeed> MapSeeds()
{
    return {
        Text("logo.txt", "####  ##  ###\n ##  #  # #  #\n ##  #### ###\n ##  #  # # #\n ##  #  # #  #\n"),
        Text("crlf.txt", "ab\r\n  cd\r\n\r\nefg\r\n"),
        Text("cr_only.txt", "ab\rcd\ref"),
        Text("bom_tab_nul.txt", "\xEF\xBB\xBFx\ty\0z\n\x80\xFF\n"s),
        Text("long_lines.txt", std::string(60, '#') + "\n" + std::string(50, ' ') + "#\n1\n2\n3\n4\n5\n6\n7\n"),
    };
}
