/*
 * Builds small PNGs in memory and checks how the image loader decodes, masks and refuses them. A
 * table of variants pairs an encoder spec with the pixels expected back, and one parameterised
 * suite runs them through decoding and black masking. A second table holds spoilt or oversized
 * byte strings, each with a fragment its failure reason must contain. Further tests cover the size
 * limits, memory use under a lying header, random damage, loading from disk and the bounding box
 * of visible pixels.
 */
#include "platform/graphics/image.h"
#include "support/folders.h"
#include "support/png_encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace vxtest;

// Channels are int rather than bytes so that a failed comparison prints numbers, not characters.
// The defaulted equality is what EXPECT_EQ uses.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as Rgba.
void PrintTo(const Rgba& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")"; }

Rgba PixelAt(const TImage& image, int x, int y)
{
    // Pixels are four bytes each in rows without padding. With width 3, pixel (2, 1) starts at (1
    // * 3 + 2) * 4 = 20. Nothing checks the range here, so callers must have confirmed the buffer
    // size first.
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

struct ExpectedPixel {
    int x, y;
    Rgba color;  // with the default flags
};

struct Variant {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only letters
    // and digits.
    std::string name;
    PngSpec spec;
    // True when the PNG has an alpha channel or transparency data. Black masking must then leave
    // the alpha alone.
    bool hasAlpha;
    std::vector<ExpectedPixel> expected;
};

// Rows are the raw sample bytes as PNG packs them: below 8 bits several pixels share a byte, and
// 16-bit samples take two bytes, high byte first.
PngSpec Spec(int width, int height, int colorType, int bitDepth, std::vector<std::vector<std::uint8_t>> rows)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.rows = std::move(rows);
    return spec;
}

const std::vector<png_color> PALETTE = {{0, 0, 0}, {255, 0, 0}, {10, 20, 30}, {200, 100, 50}};

Variant Palette()
{
    // Rows hold palette indices, so index 3 at (0, 1) must come back as {200, 100, 50}. Index 0 is
    // black and the format has no alpha, so the default flags make it transparent.
    PngSpec spec = Spec(3, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}, {3, 2, 1}});
    spec.palette = PALETTE;
    return {"Palette", spec, false, {{0, 0, {0, 0, 0, 0}}, {1, 0, {255, 0, 0, 255}}, {0, 1, {200, 100, 50, 255}}}};
}

Variant PaletteWithTrns()
{
    PngSpec spec = Spec(3, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}, {3, 2, 1}});
    spec.palette = PALETTE;
    // Index 1 therefore has alpha 128 wherever it occurs, at (1, 0) and at (2, 1). Index 0 is
    // black but stays opaque, because an image with its own transparency is not masked.
    spec.paletteAlpha = {255, 128};  // entries beyond the list are opaque
    return {"PaletteTrns", spec, true,
            {{0, 0, {0, 0, 0, 255}}, {1, 0, {255, 0, 0, 128}}, {2, 0, {10, 20, 30, 255}}, {2, 1, {255, 0, 0, 128}}}};
}

Variant Grey1()
{
    // Rows 1 0 1 and 0 1 1, packed from the most significant bit.
    return {"Grey1", Spec(3, 2, PNG_COLOR_TYPE_GRAY, 1, {{0b10100000}, {0b01100000}}), false,
            {{0, 0, {255, 255, 255, 255}}, {1, 0, {0, 0, 0, 0}}, {0, 1, {0, 0, 0, 0}}, {2, 1, {255, 255, 255, 255}}}};
}

Variant Grey2()
{
    // The byte holds the samples 0, 1, 3 and two padding bits. Two-bit grey scales by 255 / 3, so
    // 1 becomes 85 and 3 becomes 255.
    return {"Grey2", Spec(3, 1, PNG_COLOR_TYPE_GRAY, 2, {{0b00011100}}), false,
            {{0, 0, {0, 0, 0, 0}}, {1, 0, {85, 85, 85, 255}}, {2, 0, {255, 255, 255, 255}}}};
}

Variant Grey4()
{
    // The nibbles are 0, 5, 15 and one of padding. Four-bit grey scales by 255 / 15 = 17, so 5
    // becomes 85.
    return {"Grey4", Spec(3, 1, PNG_COLOR_TYPE_GRAY, 4, {{0x05, 0xF0}}), false,
            {{0, 0, {0, 0, 0, 0}}, {1, 0, {85, 85, 85, 255}}, {2, 0, {255, 255, 255, 255}}}};
}

Variant Grey8()
{
    return {"Grey8", Spec(3, 2, PNG_COLOR_TYPE_GRAY, 8, {{0, 128, 255}, {7, 64, 200}}), false,
            {{0, 0, {0, 0, 0, 0}}, {1, 0, {128, 128, 128, 255}}, {0, 1, {7, 7, 7, 255}}, {2, 1, {200, 200, 200, 255}}}};
}

Variant Grey16()
{
    // Both bytes of each sample are equal, so the 8-bit result is the same whether the low byte is
    // dropped or the value is scaled: 0xABAB / 257 is 0xAB too.
    return {"Grey16", Spec(3, 2, PNG_COLOR_TYPE_GRAY, 16, {{0, 0, 0xAB, 0xAB, 0xFF, 0xFF}, {0x01, 0x01, 0, 0, 0, 0}}),
            false, {{0, 0, {0, 0, 0, 0}}, {1, 0, {0xAB, 0xAB, 0xAB, 255}}, {2, 0, {255, 255, 255, 255}},
                    {0, 1, {1, 1, 1, 255}}}};
}

Variant GreyAlpha()
{
    // Bytes alternate grey and alpha. The first pixel is opaque black and must stay so, since the
    // alpha comes from the file.
    return {"GreyAlpha", Spec(3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0, 255, 100, 50, 255, 0}}), true,
            {{0, 0, {0, 0, 0, 255}}, {1, 0, {100, 100, 100, 50}}, {2, 0, {255, 255, 255, 0}}}};
}

Variant Rgb8()
{
    // The near-black pixel (0, 0, 1) has to stay opaque: the mask matches exact black, with no
    // tolerance.
    return {"Rgb8", Spec(3, 2, PNG_COLOR_TYPE_RGB, 8, {{0, 0, 0, 1, 2, 3, 255, 0, 128}, {9, 8, 7, 0, 0, 1, 0, 0, 0}}),
            false, {{0, 0, {0, 0, 0, 0}}, {1, 0, {1, 2, 3, 255}}, {2, 0, {255, 0, 128, 255}}, {0, 1, {9, 8, 7, 255}},
                    {1, 1, {0, 0, 1, 255}}, {2, 1, {0, 0, 0, 0}}}};
}

Variant Rgb16()
{
    return {"Rgb16", Spec(2, 1, PNG_COLOR_TYPE_RGB, 16, {{0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0, 0, 0, 0, 0, 0}}),
            false, {{0, 0, {0x12, 0x34, 0x56, 255}}, {1, 0, {0, 0, 0, 0}}}};
}

Variant Rgba8()
{
    // Colour under a low alpha must come back unchanged: {1, 2, 3, 4} would lose its colour if the
    // loader premultiplied.
    return {"Rgba8", Spec(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{0, 0, 0, 255, 10, 20, 30, 40}, {0, 0, 0, 0, 1, 2, 3, 4}}),
            true, {{0, 0, {0, 0, 0, 255}}, {1, 0, {10, 20, 30, 40}}, {0, 1, {0, 0, 0, 0}}, {1, 1, {1, 2, 3, 4}}}};
}

Variant Rgba16()
{
    return {"Rgba16",
            Spec(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                 {{0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}}),
            true, {{0, 0, {0x11, 0x22, 0x33, 0x44}}, {1, 0, {0, 0, 0, 255}}}};
}

// Each channel fits a byte for coordinates up to 8, as 8 * 28 = 224. Pixel (4, 2) gives {112, 56,
// 100}, the blue coming from 8 % 3 * 50. Neighbours differ, so a pixel put in the wrong place by
// deinterlacing shows up.
Rgba GradientColor(int x, int y) { return {x * 28, y * 28, (x * y) % 3 * 50, 255}; }

Variant Interlaced()
{
    // 9 x 9 reaches every one of the seven Adam7 passes.
    constexpr int SIZE = 9;
    PngSpec spec = Spec(SIZE, SIZE, PNG_COLOR_TYPE_RGB, 8, {});
    spec.interlaced = true;
    std::vector<ExpectedPixel> expected;
    for (int y = 0; y < SIZE; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < SIZE; ++x) {
            const Rgba c = GradientColor(x, y);
            row.insert(row.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
            // Holds at (0, 0) alone, because any other x or y makes red or green nonzero. That one
            // pixel is expected transparent under the default flags.
            const bool black = c.r == 0 && c.g == 0 && c.b == 0;
            expected.push_back({x, y, {c.r, c.g, c.b, black ? 0 : 255}});
        }
        spec.rows.push_back(row);
    }
    return {"Interlaced", spec, false, expected};
}

Variant RgbWithTrns()
{
    PngSpec spec = Spec(3, 1, PNG_COLOR_TYPE_RGB, 8, {{10, 20, 30, 0, 0, 0, 1, 1, 1}});
    png_color_16 key{};
    key.red = 10;
    key.green = 20;
    key.blue = 30;
    // The key makes pixels of exactly that colour transparent while their colour values survive,
    // hence {10, 20, 30, 0}. It also counts as alpha, so the black pixel beside it stays opaque.
    spec.transparent = key;
    return {"RgbTrns", spec, true, {{0, 0, {10, 20, 30, 0}}, {1, 0, {0, 0, 0, 255}}, {2, 0, {1, 1, 1, 255}}}};
}

std::vector<Variant> Variants()
{
    return {Palette(), PaletteWithTrns(), Grey1(), Grey2(), Grey4(), Grey8(), Grey16(), GreyAlpha(),
            Rgb8(), Rgb16(), Rgba8(), Rgba16(), Interlaced(), RgbWithTrns()};
}

// Flags of -1 ask for the default flags. The reason may be left null by tests that don't look at
// it.
std::shared_ptr<TImage> Decode(const std::vector<std::uint8_t>& png, int flags, std::string* reason = nullptr)
{
    return LoadImageFromMemory(png.data(), png.size(), flags, reason);
}

// Without this GoogleTest would describe the parameter by dumping its raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class PngVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(PngVariant, DecodesToRgba8TopRowFirst)
{
    const Variant& v = GetParam();
    std::string reason;
    const auto image = Decode(EncodePng(v.spec), -1, &reason);
    ASSERT_NE(image, nullptr) << reason;
    EXPECT_EQ(image->width, v.spec.width);
    EXPECT_EQ(image->height, v.spec.height);
    EXPECT_EQ(image->flags, IMAGE_DEFAULT_FLAGS);
    EXPECT_EQ(image->handle_x, 0.0f);
    EXPECT_EQ(image->handle_y, 0.0f);
    EXPECT_EQ(image->texture, nullptr);
    // Fatal on purpose: PixelAt below indexes the buffer unchecked.
    ASSERT_EQ(image->pixels.size(), std::size_t(v.spec.width) * v.spec.height * 4);
    for (const ExpectedPixel& e : v.expected) EXPECT_EQ(PixelAt(*image, e.x, e.y), e.color) << e.x << ", " << e.y;
}

// Decodes the same bytes with and without the mask, then applies the masking rule by hand to the
// plain result. Comparing whole buffers also proves that no other pixel or channel changed.
TEST_P(PngVariant, MaskingClearsExactBlackOnlyWithoutAlpha)
{
    const Variant& v = GetParam();
    const auto png = EncodePng(v.spec);
    const auto plain = Decode(png, 0);
    const auto masked = Decode(png, IMAGE_MASKED);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(plain->flags, 0);
    EXPECT_EQ(masked->flags, IMAGE_MASKED);

    std::vector<std::uint8_t> expected = plain->pixels;
    int blacks = 0;
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        if (expected[i] || expected[i + 1] || expected[i + 2]) continue;
        ++blacks;
        if (!v.hasAlpha) {
            EXPECT_EQ(expected[i + 3], 255) << "flags 0 keeps black opaque";
            expected[i + 3] = 0;
        }
    }
    // With no black pixel the two decodes would match and the test would pass without testing
    // anything, so each new variant needs one.
    EXPECT_GT(blacks, 0) << "the variant must hold a black pixel to show the mask";
    EXPECT_EQ(masked->pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(AllColourTypes, PngVariant, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

TEST(LoadImageFile, StoresTheFlagsAsGiven)
{
    const auto png = EncodePng(Rgb8().spec);
    for (int flags : {0, IMAGE_MASKED, IMAGE_FILTERED, IMAGE_DEFAULT_FLAGS}) {
        const auto image = Decode(png, flags);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->flags, flags);
    }
    EXPECT_EQ(Decode(png, -1)->flags, IMAGE_DEFAULT_FLAGS);
}

std::vector<std::uint8_t> ValidPng() { return EncodePng(Interlaced().spec); }

// Spoils the stored CRC of the first chunk of that type and nothing else.
std::vector<std::uint8_t> WithBadCrc(std::vector<std::uint8_t> png, const char type[4])
{
    // The offset points at the chunk's four-byte big-endian length, which is followed by the type,
    // the data and the CRC.
    const std::size_t at = FindChunk(png, type);
    if (at == std::string::npos) throw std::runtime_error("test PNG lacks the chunk");
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    // Skips length and type (8 bytes) and the data to reach the first CRC byte. For IHDR at offset
    // 8 with 13 data bytes that is 8 + 8 + 13 = 29. Flipping one bit guarantees a mismatch.
    png[at + 8 + length] ^= 0x01;
    return png;
}

struct BadBytes {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string reasonHas;
};

std::vector<BadBytes> BadByteCases()
{
    const auto valid = ValidPng();
    // Keeps a prefix of the valid file; keep must not exceed its size.
    const auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(valid.begin(), valid.begin() + keep); };
    PngSpec withText = Rgb8().spec;
    withText.text = "made for the test";
    // Keeping 20 bytes ends the file inside IHDR, just after the width. Dropping the last 12
    // removes exactly the empty IEND chunk, so all pixels are present and the file must still be
    // refused. 16384 x 4097 is one row of 16384 pixels over the 64 Mi limit, though each side is
    // within its own.
    return {
        {"Empty", {}, "empty"},
        {"NotAPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG"},
        {"ShorterThanTheSignature", {0x89, 'P', 'N', 'G'}, "invalid PNG data"},
        {"CutInTheHeader", cut(20), "invalid PNG data"},
        {"CutInThePixels", cut(valid.size() / 2), "invalid PNG data"},
        {"CutBeforeTheEnd", cut(valid.size() - 12), "invalid PNG data"},
        {"PixelDataCrc", WithBadCrc(valid, "IDAT"), "CRC"},
        {"HeaderCrc", WithBadCrc(valid, "IHDR"), "CRC"},
        {"AncillaryChunkCrc", WithBadCrc(EncodePng(withText), "tEXt"), "CRC"},
        {"EndCrc", WithBadCrc(valid, "IEND"), "CRC"},
        {"HugeClaim", HeaderOnlyPng(100000, 100000), "too large"},
        {"WiderThan16384", HeaderOnlyPng(16385, 1), "too large"},
        {"MoreThan64MiPixels", HeaderOnlyPng(16384, 4097), "too large"},
        {"ZeroWidth", HeaderOnlyPng(0, 4), "invalid PNG data"},
        {"HeaderWithoutPixels", HeaderOnlyPng(4, 4), "invalid PNG data"},
    };
}

void PrintTo(const BadBytes& c, std::ostream* os) { *os << c.name; }

class BadPng : public ::testing::TestWithParam<BadBytes> {};

TEST_P(BadPng, FailsWithAReason)
{
    std::string reason;
    EXPECT_EQ(Decode(GetParam().bytes, -1, &reason), nullptr);
    EXPECT_NE(reason.find(GetParam().reasonHas), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Corrupt, BadPng, ::testing::ValuesIn(BadByteCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LoadImageFile, SizeLimitsAreInclusive)
{
    // 16384 x 4096 is exactly 64 Mi pixels: the header passes the size check and only the missing pixels fail.
    std::string reason;
    EXPECT_EQ(Decode(HeaderOnlyPng(16384, 4096), -1, &reason), nullptr);
    EXPECT_EQ(reason.find("too large"), std::string::npos) << reason;
    // The same check for a side: a height of exactly 16384 is allowed.
    EXPECT_EQ(Decode(HeaderOnlyPng(1, 16384), -1, &reason), nullptr);
    EXPECT_EQ(reason.find("too large"), std::string::npos) << reason;
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// The address space may grow by no more than extra bytes from now on.
void LimitAddressSpaceGrowth(std::size_t extra)
{
    std::size_t pages = 0;
    // The first number in statm is the total virtual size in pages, while the limit is set in
    // bytes, hence the page size factor below.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    // Read first so that the hard limit is passed back unchanged; only the soft one is lowered.
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + extra;
    setrlimit(RLIMIT_AS, &limit);
}

// A 60-byte file whose header claims 256 MiB of pixels, decoded where 64 MiB more is all that
// can be had: the claim costs nothing, the missing data is reported, real images still load.
TEST(LoadImageDeathTest, ClaimedSizeCostsNothingUntilTheRowsArrive)
{
    const auto liar = CutShortPng(16384, 4096);
    ASSERT_EQ(liar.size(), 60u);
    const auto valid = ValidPng();
    // The statement runs in a child process, so the lowered limit ends with it and doesn't starve
    // later tests.
    EXPECT_EXIT(
        {
            LimitAddressSpaceGrowth(std::size_t{64} << 20);
            try {
                // Probes that the limit works: 256 MiB must not fit in 64 MiB of growth. If it
                // does, exit code 2 fails the test, since a pass would then prove nothing.
                std::vector<std::uint8_t> claimed(std::size_t{256} << 20);
                std::fprintf(stderr, "the limit did not hold\n");
                std::_Exit(2);
            } catch (const std::bad_alloc&) {
            }
            std::string reason;
            const bool refused = !Decode(liar, -1, &reason) && reason.find("invalid PNG data") != std::string::npos;
            std::fprintf(stderr, "%s\n", reason.c_str());
            std::_Exit(refused && Decode(valid, -1) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

TEST(LoadImageFile, SurvivesRandomDamage)
{
    const auto valid = ValidPng();
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(81);
    for (int trial = 0; trial < 300; ++trial) {
        auto damaged = valid;
        // Offsets start at 8 to spare the signature, so the damage reaches the chunk parsing
        // instead of being turned away as not a PNG.
        for (int n = 0; n < 3; ++n) damaged[8 + random() % (damaged.size() - 8)] = std::uint8_t(random());
        std::string reason;
        const auto image = Decode(damaged, -1, &reason);
        // Either outcome is accepted, as a write may happen to store the value already there. What
        // must hold is a complete buffer on success and a reason on failure.
        if (image)
            EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
        else
            EXPECT_FALSE(reason.empty());
    }
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ScratchDir("image-files");
        // Made up front because writing a file doesn't create its parent folder. It also serves as
        // the directory passed in place of a file.
        std::filesystem::create_directories(dir / "tests-tmp");
    }

    std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = dir / name;
        WriteBytes(path.string(), bytes);
        return path;
    }

    std::filesystem::path dir;
};

TEST_F(ImageFiles, LoadsAFileLikeTheSameBytes)
{
    const auto png = EncodePng(Rgb8().spec);
    std::string reason;
    const auto image = LoadImageFile(Write("x.png", png).string(), -1, &reason);
    ASSERT_NE(image, nullptr) << reason;
    EXPECT_EQ(image->pixels, Decode(png, -1)->pixels);
}

TEST_F(ImageFiles, BackslashesAreSeparators)
{
    Write("tests-tmp/x.png", EncodePng(Grey8().spec));
    std::string reason;
    // On Linux a backslash is an ordinary character in a file name, so this loads only if the
    // loader converts it.
    const auto image = LoadImageFile(dir.string() + "\\tests-tmp\\x.png", -1, &reason);
    ASSERT_NE(image, nullptr) << reason;
    EXPECT_EQ(image->width, 3);
}

TEST_F(ImageFiles, FileFailuresSayWhy)
{
    const auto valid = ValidPng();
    struct TFileCase {
        std::string path;
        std::string reasonHas;
    };
    // The first 60 bytes of the valid file include the signature and the whole header, 33 bytes
    // together, so cut.png fails on its later data.
    std::vector<TFileCase> cases = {
        {(dir / "missing.png").string(), "No such file or directory"},
        {(dir / "tests-tmp").string(), "a directory"},
        {Write("empty.png", {}).string(), "empty"},
        {Write("text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '\n'}).string(), "not a PNG"},
        {Write("cut.png", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 60)).string(), "invalid PNG data"},
    };
    // It would read as an empty file; it is refused as no file at all.
    if (std::filesystem::exists("/dev/null")) cases.push_back({"/dev/null", "a device"});
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(LoadImageFile(c.path, -1, &reason), nullptr) << c.path;
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.path << ": " << reason;
        // The reason must not repeat the path, or a caller that adds it would print it twice.
        EXPECT_EQ(reason.find(c.path), std::string::npos) << "the caller names the file";
    }
    EXPECT_EQ(LoadImageFile((dir / "missing.png").string()), nullptr) << "the reason is optional";
}

// Only alpha decides: colour under alpha 0 is invisible, the faintest alpha is not.
TEST(VisibleBox, BoundsThePixelsWithAnyAlpha)
{
    // The box is half open: x1 and y1 lie one past the last visible pixel, so a single pixel at
    // (2, 1) gives {2, 1, 3, 2}.
    struct TCase {
        const char* name;
        std::vector<std::pair<int, int>> alphaAt;  // (x, y) of pixels with alpha 1, in a 4 x 3 image
        std::optional<TPixelBox> box;
    };
    const TCase cases[] = {
        {"none", {}, std::nullopt},
        {"one pixel", {{2, 1}}, TPixelBox{2, 1, 3, 2}},
        {"opposite corners", {{3, 0}, {0, 2}}, TPixelBox{0, 0, 4, 3}},
        {"a column", {{1, 0}, {1, 2}}, TPixelBox{1, 0, 2, 3}},
    };
    for (const TCase& c : cases) {
        std::vector<std::uint8_t> rgba(4 * 3 * 4, 0);
        // Everything starts white with alpha 0, so a search that looked at colour would wrongly
        // return the full image.
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
        // For (1, 2) this sets byte (2 * 4 + 1) * 4 + 3 = 39, the alpha of that pixel.
        for (const auto& [x, y] : c.alphaAt) rgba[(std::size_t(y) * 4 + x) * 4 + 3] = 1;
        const std::optional<TPixelBox> box = VisibleBox(4, 3, rgba.data());
        // Fatal on a mismatch, so that the expected box can be dereferenced below whenever a box
        // was found.
        ASSERT_EQ(box.has_value(), c.box.has_value()) << c.name;
        if (box) {
            EXPECT_EQ(std::tie(box->x0, box->y0, box->x1, box->y1),
                      std::tie(c.box->x0, c.box->y0, c.box->x1, c.box->y1))
                << c.name;
        }
    }
}

}  // namespace
