// The committed media: formats the demo relies on, a seamless loop, loudness that drives the
// animation clock only in the loud sections, and pictures that are exactly what the tools draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "band_meter.h"
#include "icon.h"
#include "images.h"
#include "logo_font.h"
#include "ogg_decode.h"
#include "platform/audio/sample_loader.h"
#include "platform/graphics/image.h"
#include "platform/graphics/window_icon.h"
#include "song.h"

namespace {

constexpr int BPM = 126;
const char* const MUSIC = "media/Quillfen - kyx81.ogg";

// Decodes through the demo's own loader, so the checks see exactly the frames the demo plays.
std::unique_ptr<media::DecodedAudio> LoadThroughPlatform()
{
    std::string reason;
    const auto sample = LoadAudioSample(MUSIC, &reason);
    if (!sample) throw std::runtime_error(std::string(MUSIC) + ": " + reason);
    if (sample->format != SF_STEREO16LE) throw std::runtime_error("the music is not 16-bit stereo");
    auto audio = std::make_unique<media::DecodedAudio>();
    audio->hertz = sample->hertz;
    audio->channels.assign(2, std::vector<float>(static_cast<std::size_t>(sample->length)));
    // i counts interleaved 16-bit values, two to a frame: value 5 lies at byte 10 and goes to
    // channel 1, frame 2. Dividing by 32768 gives -1 up to just under 1.
    for (std::size_t i = 0; i < static_cast<std::size_t>(sample->length) * 2; ++i) {
        audio->channels[i % 2][i / 2] = Pcm16LE(&sample->samples[2 * i]) / 32768.0f;
    }
    return audio;
}

// Decoding is done once for the suite. The tests share the result and only read it, so their order
// does not matter.
class Music : public ::testing::Test {
protected:
    static void SetUpTestSuite() { audio = LoadThroughPlatform(); }
    static void TearDownTestSuite() { audio.reset(); }
    static std::unique_ptr<media::DecodedAudio> audio;
};
std::unique_ptr<media::DecodedAudio> Music::audio;

double Rms(const std::vector<float>& c, std::size_t first, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = first; i < first + count; ++i) sum += static_cast<double>(c[i]) * c[i];
    return std::sqrt(sum / static_cast<double>(count));
}

TEST_F(Music, IsStereo44100OfWholeBarsWithinLengthLimits)
{
    ASSERT_EQ(audio->hertz, 44100);
    ASSERT_EQ(audio->channels.size(), 2u);
    const std::size_t frames = audio->Frames();
    EXPECT_EQ(frames, static_cast<std::size_t>(media::SONG_FRAMES));
    EXPECT_GE(frames, 60u * 44100u);
    EXPECT_LE(frames, 150u * 44100u);
    // A bar of four beats at 126 BPM lasts 84000 frames. Multiplying frames by BPM keeps the test
    // in whole numbers: 84000 * 126 = 60 * 44100 * 4.
    EXPECT_EQ(frames * BPM % (60u * 44100u * 4u), 0u)
        << "not a whole number of 4/4 bars at " << BPM << " BPM";
}

TEST_F(Music, PeakStaysBelowHalfADecibelUnderFullScale)
{
    double peak = 0.0;
    for (const auto& c : audio->channels)
        for (float v : c) peak = std::max(peak, static_cast<double>(std::abs(v)));
    // A level of -0.5 dB is a peak of about 0.944, and -6 dB about 0.501. Silence gives minus
    // infinity, which fails the lower bound.
    EXPECT_LE(20.0 * std::log10(peak), -0.5);
    EXPECT_GE(20.0 * std::log10(peak), -6.0) << "the mix is far quieter than intended";
}

TEST_F(Music, LoopSeamIsNoRougherThanTheMusicItself)
{
    const std::size_t n = audio->Frames();
    const std::size_t edge = 44100 / 20;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto& c = audio->channels[ch];
        std::vector<float> steps;
        steps.reserve(n - 1);
        for (std::size_t i = 1; i < n; ++i) steps.push_back(std::abs(c[i] - c[i - 1]));
        // The step that about 99.9 % of the steps do not exceed. nth_element puts the right value
        // in just this place, which is cheaper than a full sort, and reorders steps alone, not the
        // channel.
        const auto p999 = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 999 / 1000);
        std::nth_element(steps.begin(), p999, steps.end());
        // Looping puts the first frame right after the last, so this difference is the step heard
        // at the seam.
        EXPECT_LE(std::abs(c[0] - c[n - 1]), *p999) << "channel " << ch;
        const double last = Rms(c, n - edge, edge), first = Rms(c, 0, edge);
        EXPECT_GT(first, 0.01) << "the loop should not start in silence, channel " << ch;
        EXPECT_LT(std::max(last, first) / std::min(last, first), 1.5)
            << "level jumps at the seam, channel " << ch;
    }
}

TEST_F(Music, ChannelsClearlyDiffer)
{
    const auto& l = audio->channels[0];
    const auto& r = audio->channels[1];
    double diff = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        diff += (l[i] - r[i]) * static_cast<double>(l[i] - r[i]);
        sum += (l[i] + r[i]) * static_cast<double>(l[i] + r[i]);
    }
    // Weighs what differs between the channels against what they share: equal channels give 0,
    // while 0.6 against 0.4 gives 0.2 / 1.0 = 0.2 and passes.
    EXPECT_GT(std::sqrt(diff / sum), 0.15);
}

// The share of 20 ms steps in which the demo's animation clock would move, per section.
TEST_F(Music, QuietSectionsHoldTheClockAndLoudOnesDriveIt)
{
    const std::size_t step = 44100 / 50;
    const std::vector<double> drive = media::ClockDrive(audio->channels[0], audio->channels[1], 44100, step);
    for (const media::Section& s : media::SongSections()) {
        // Multiplies before dividing, so less than one step is lost in all and not up to one for
        // each bar. The end step itself is not counted.
        const std::size_t first = static_cast<std::size_t>(s.firstBar) * media::FRAMES_PER_BAR / step;
        const std::size_t end = static_cast<std::size_t>(s.endBar) * media::FRAMES_PER_BAR / step;
        const auto above = std::count_if(drive.begin() + static_cast<std::ptrdiff_t>(first),
                                         drive.begin() + static_cast<std::ptrdiff_t>(end),
                                         [](double d) { return d > media::CLOCK_THRESHOLD; });
        const double share = static_cast<double>(above) / static_cast<double>(end - first);
        if (s.drivesClock) EXPECT_GT(share, 0.2) << s.name;
        else EXPECT_LT(share, 0.05) << s.name;
    }
}

std::string ReadFile(const std::string& path)
{
    // A missing file reads as an empty string, which the callers catch with an ASSERT. Binary mode
    // keeps a CR visible to the checks.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogoMap, HasAtMostSixLfLinesOfAtMost44Characters)
{
    const std::string text = ReadFile("media/TARNWELL.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Without a final newline the loop below would miss the last line.
    EXPECT_EQ(text.back(), '\n');
    int lines = 0;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        ++lines;
        // The tile map takes 44 columns and 6 rows; characters beyond them would get no tile.
        EXPECT_LE(nl - start, 44u) << "line " << lines;
        EXPECT_GT(nl - start, 0u) << "line " << lines;
    }
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(text, media::LogoMapText("TARNWELL")) << "the committed map differs from what the tool writes";
}

struct ImageCase {
    const char* path;
    int width, height;
    media::RgbaImage (*make)();
};

class Pictures : public ::testing::TestWithParam<ImageCase> {};

// The loaded pixels are compared byte for byte with a fresh drawing, so a change to a drawing
// function also needs its file written anew.
TEST_P(Pictures, LoadWithAlphaAndMatchTheirTool)
{
    const ImageCase& c = GetParam();
    std::string reason;
    const auto image = LoadImageFile(c.path, -1, &reason);
    ASSERT_TRUE(image) << c.path << ": " << reason;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    bool clear = false, opaque = false, soft = false;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
        clear |= image->pixels[i] == 0;
        opaque |= image->pixels[i] == 255;
        soft |= image->pixels[i] > 0 && image->pixels[i] < 255;
    }
    EXPECT_TRUE(clear && opaque && soft)
        << c.path << " should have transparent, opaque and anti-aliased pixels";
    EXPECT_EQ(image->pixels, c.make().pixels) << c.path << " differs from what the tool draws";
}

INSTANTIATE_TEST_SUITE_P(Media, Pictures,
                         ::testing::Values(ImageCase{"media/tile.png", 32, 32, media::MakeLogoTile},
                                           ImageCase{"media/tile_bg.png", 64, 32, media::MakeBackgroundTile},
                                           ImageCase{"media/waveform.png", 4, 192, media::MakeWaveformMark}));

// Starts at the highest byte and shifts: bytes 2C 01 give 1, then 1 * 256 + 44 = 300. The cast
// keeps a byte above 127 from turning negative and filling the upper bits. Takes up to 4 bytes; at
// throws past the end of the string.
std::uint32_t Little(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
}

// The ASSERT leaves this function alone, so after a picture that fails to load the caller goes on
// to the next.
void ExpectIconPixels(const std::shared_ptr<TImage>& image, int size, const std::string& where)
{
    ASSERT_TRUE(image) << where;
    EXPECT_EQ(image->width, size) << where;
    EXPECT_EQ(image->pixels, media::MakeIcon(size).pixels) << where << " differs from what the tool draws";
}

// The committed icon files are what vx_make_icon writes: the Windows icon with every size, the
// desktop entry's and the page's PNGs, and the window's, built into the programs.
TEST(Icon, EveryCommittedCopyHoldsWhatTheToolDraws)
{
    const std::string ico = ReadFile("desktop/vornitrax.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(Little(ico, 0, 2), 0u);
    EXPECT_EQ(Little(ico, 2, 2), 1u) << "not an icon";
    ASSERT_EQ(Little(ico, 4, 2), std::size(media::ICON_SIZES));
    // Pictures start after the 6-byte header and a 16-byte entry for each size. end then moves
    // along, and each picture must begin where the one before ended, so there is no gap or
    // overlap.
    std::size_t end = 6 + 16 * std::size(media::ICON_SIZES);
    for (std::size_t i = 0; i < std::size(media::ICON_SIZES); ++i) {
        const int size = media::ICON_SIZES[i];
        const std::size_t entry = 6 + 16 * i;
        // The field is one byte wide, so 256 is stored as 0.
        EXPECT_EQ(Little(ico, entry, 1), size == 256 ? 0u : unsigned(size)) << size;
        EXPECT_EQ(Little(ico, entry + 6, 2), 32u) << size;
        const std::uint32_t length = Little(ico, entry + 8, 4), offset = Little(ico, entry + 12, 4);
        ASSERT_EQ(offset, end) << "entry " << size << " is not where the one before it ends";
        // Widened first, so that with a 64-bit size_t the sum of two 32-bit values does not wrap.
        // It must hold before the picture's bytes are read.
        ASSERT_LE(std::size_t{offset} + length, ico.size()) << size;
        end = offset + length;
        const auto* data = reinterpret_cast<const std::uint8_t*>(ico.data()) + offset;
        ExpectIconPixels(LoadImageFromMemory(data, length, 0), size, "vornitrax.ico " + std::to_string(size));
    }
    EXPECT_EQ(end, ico.size());
    ExpectIconPixels(LoadImageFile("desktop/vornitrax.png", 0), media::DESKTOP_ICON_SIZE, "desktop/vornitrax.png");
    ExpectIconPixels(LoadImageFile("web/favicon.png", 0), media::FAVICON_SIZE, "web/favicon.png");
    const auto window = WindowIconPng();
    ExpectIconPixels(LoadImageFromMemory(window.data(), window.size(), 0), media::WINDOW_ICON_SIZE,
                     "the window icon");
}

// Draws the background lattice the way the frame does (later tiles over earlier ones) and checks
// that no pixel inside it is left partly uncovered.
TEST(BackgroundTile, CoversTheStaggeredLatticeEdgeToEdge)
{
    const media::RgbaImage tile = media::MakeBackgroundTile();
    constexpr int W = 256, H = 128;
    std::vector<double> alpha(W * H, 0.0);
    // Starts two rows and columns outside the area and ends beyond it, so tiles that reach in from
    // outside count too. Odd rows move by half a tile: for r = -1 the remainder is -1, which
    // shifts left instead of right, but with tiles 64 pixels apart that gives the same lattice.
    for (int r = -2; r < H / 16 + 2; ++r) {
        for (int c = -2; c < W / 64 + 2; ++c) {
            const int x0 = 64 * c + 32 * (r % 2), y0 = 16 * r;
            for (int y = 0; y < tile.height; ++y) {
                for (int x = 0; x < tile.width; ++x) {
                    const int px = x0 + x, py = y0 + y;
                    if (px < 0 || py < 0 || px >= W || py >= H) continue;
                    const double a =
                        tile.pixels[(static_cast<std::size_t>(y) * tile.width + x) * 4 + 3] / 255.0;
                    double& d = alpha[static_cast<std::size_t>(py) * W + px];
                    // The over rule for coverage: 0.5 drawn on 0.5 gives 0.5 + 0.5 * 0.5 = 0.75,
                    // so two soft edges that share a pixel can still leave a faint gap.
                    d = a + d * (1.0 - a);
                }
            }
        }
    }
    EXPECT_GE(*std::min_element(alpha.begin(), alpha.end()), 0.99);
}

// The mark's brightest row must land inside the giant scroller's capitals (about y 20 ... 110)
// for every sample value: its top-left corner is at y = 32 s - 62 for s in -1 ... 1.
TEST(WaveformMark, HeadLandsInsideTheLettersForEverySample)
{
    const media::RgbaImage mark = media::MakeWaveformMark();
    int brightest = 0, best = -1;
    for (int y = 0; y < mark.height; ++y) {
        const int a = mark.pixels[(static_cast<std::size_t>(y) * mark.width + 2) * 4 + 3];
        // Strictly greater, so of equally bright rows the topmost counts.
        if (a > best) best = a, brightest = y;
    }
    // The corner moves in a straight line with the sample, so its ends at -94 and -30 cover the
    // values between. Together they ask for a brightest row from 114 to 140.
    EXPECT_GE(-32 - 62 + brightest, 20);
    EXPECT_LE(32 - 62 + brightest, 110);
}

}  // namespace
