// The OpenGL drivers on real contexts without a display (SDL's offscreen EGL driver): each test
// runs on the OpenGL 1.x driver and on the OpenGL ES 2 one.

#include "platform/graphics/font.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/graphics/opengl.h"
#include "platform/graphics/window.h"
#include "support/builders.h"
#include "support/folders.h"
#include "support/offscreen_gl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vxtest;

using TRGB = std::array<int, 3>;

// Holds what the tests share: the driver under test, the reset to a known state and the read-back
// helpers. The members are static because the driver and its window serve a whole suite, not one
// test, so each test has to begin with Use, which clears what the test before it left behind.
class GLDriverFixture : public TOffscreenGLTest {
protected:
    // Each driver's suite opens its window at its first test.
    static void SetUpTestSuite() {}

    // Makes the driver current, opens its window and resets the state. When the window does not
    // open, the assertion returns before Reset, and as a fatal failure in SetUp it also keeps
    // GoogleTest from running the test's body.
    static void Use(const TGLDriverParam& param)
    {
        current = &param.driver();
        OpenWindowOf(*current);
        ASSERT_TRUE(opened) << openReason;
        Reset();
    }

    // The state that every test starts from: the driver's defaults, no stencil test, and colour
    // and stencil cleared.
    static void Reset()
    {
        // These setters change the driver's own state. They come before the flush, and the raw
        // OpenGL calls come after it, so that no draw still queued from an earlier test runs under
        // the new OpenGL state.
        driver().SetBlend(SOLIDBLEND);
        driver().SetColor(255, 255, 255);
        driver().SetAlpha(1.0f);
        driver().SetOrigin(0.0f, 0.0f);
        driver().SetScale(1.0f, 1.0f);
        driver().ResetClip();
        FlushGraphics();
        GL().Disable(GL_STENCIL_TEST);
        // glClear obeys the colour mask, so the mask has to be open before the clear: a channel
        // still masked by an earlier test would otherwise keep its old values.
        GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GL().Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // Dereferences current, so Use must have run first.
    static TGLBatchDriver& driver() { return *current; }

    // Reads the whole window back as RGB, top row first, three bytes to a pixel. The size checks
    // matter because Pixel computes its offsets from W.
    static std::vector<unsigned char> Frame()
    {
        std::vector<unsigned char> rgb;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(ReadBackRGB(rgb, width, height));
        EXPECT_EQ(width, W);
        EXPECT_EQ(height, H);
        return rgb;
    }

    // Rows are packed without padding, so pixel (2, 1) starts at byte (W + 2) * 3. The coordinates
    // are not checked and must lie within the window.
    static TRGB Pixel(const std::vector<unsigned char>& rgb, int x, int y)
    {
        const std::size_t at = (static_cast<std::size_t>(y) * W + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }

    // Reads back the whole frame for one pixel; a test that looks at several takes Frame once and
    // passes it to the other overload.
    static TRGB Pixel(int x, int y) { return Pixel(Frame(), x, y); }

    // The frame that draw leaves, drawn from the state every test starts from.
    static std::vector<unsigned char> FrameOf(const std::function<void()>& draw)
    {
        // The reset makes two frames comparable: neither depends on what was drawn or set before
        // it.
        Reset();
        draw();
        return Frame();
    }

    // Stencil values, rows top first like the colour read-back.
    static std::vector<unsigned char> Stencil() { return ReadFrame(W, H).stencil; }

    // The set of pixels of the frame that are not black, as a bounding box check.
    static void ExpectCoveredExactly(const std::vector<unsigned char>& rgb, int x0, int y0, int x1, int y1)
    {
        // Both corners are inclusive, and pixels outside the box must be black as well as those
        // inside lit. A box of -1 to -1 holds no pixel of the window, so it asks for a frame that
        // is black throughout. The check cannot see black drawn on black.
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                const bool lit = Pixel(rgb, x, y) != TRGB{0, 0, 0};
                ASSERT_EQ(lit, inside) << "pixel " << x << "," << y;
            }
        }
    }

    // Null until the first Use, and shared by all the suites built on this fixture.
    static inline TGLBatchDriver* current = nullptr;
};

// Runs each of its tests once for each driver it is instantiated with; the parameter is the
// driver.
class GLDriverTest : public GLDriverFixture, public ::testing::WithParamInterface<TGLDriverParam> {
protected:
    void SetUp() override { Use(GetParam()); }
};

TEST_P(GLDriverTest, OpensWithTheDefaultStateAndAStencilBuffer)
{
    // The state is changed while the window is closed, to values that all differ from the
    // defaults, so the checks below pass only if opening the window puts the defaults back.
    EXPECT_TRUE(GraphicsWindowOpen());
    CloseGraphics();
    EXPECT_FALSE(GraphicsWindowOpen());
    driver().SetBlend(ALPHABLEND);
    driver().SetColor(1, 2, 3);
    driver().SetScale(2.0f, 2.0f);
    std::string reason;
    ASSERT_TRUE(OpenGraphics(W, H, 0, 60, 0, &reason)) << reason;

    const TDraw2DGraphics& state = driver().State();
    EXPECT_EQ(state.blend, SOLIDBLEND);
    EXPECT_EQ((TRGB{state.color_red, state.color_green, state.color_blue}), (TRGB{255, 255, 255}));
    EXPECT_EQ(state.alpha, 1.0f);
    EXPECT_EQ((TRGB{state.clear_red, state.clear_green, state.clear_blue}), (TRGB{0, 0, 0}));
    EXPECT_EQ(state.scale_x, 1.0f);
    EXPECT_EQ(state.scale_y, 1.0f);
    EXPECT_EQ(state.origin_x, 0.0f);
    EXPECT_EQ(state.origin_y, 0.0f);

    // Asks the context itself, since a window can open without the stencil buffer that the masking
    // tests need.
    GLint stencilBits = 0;
    GL().GetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GE(stencilBits, 1);
    GLint viewport[4] = {};
    GL().GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], W);
    EXPECT_EQ(viewport[3], H);
}

TEST_P(GLDriverTest, AnImageLandsOnTheExactPixelsWithItsTexels)
{
    // 3 x 2 texels, each its own colour.
    const std::vector<std::uint8_t> rgba = {
        10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255,
        0, 40, 0, 255, 0, 50, 0, 255, 0, 60, 0, 255,
    };
    // Three columns from x 10 end at 12 and two rows from y 20 end at 21. The four corner texels
    // have different colours, so an image that was mirrored, turned upside down or shifted by one
    // would fail.
    auto image = MakeImage(3, 2, rgba);
    driver().DrawImage(*image, 10.0f, 20.0f);
    const auto frame = Frame();
    ExpectCoveredExactly(frame, 10, 20, 12, 21);
    EXPECT_EQ(Pixel(frame, 10, 20), (TRGB{10, 0, 0}));
    EXPECT_EQ(Pixel(frame, 12, 20), (TRGB{30, 0, 0}));
    EXPECT_EQ(Pixel(frame, 10, 21), (TRGB{0, 40, 0}));
    EXPECT_EQ(Pixel(frame, 12, 21), (TRGB{0, 60, 0}));
}

TEST_P(GLDriverTest, OriginIsAddedUnscaledAndScaleSizesTheImage)
{
    auto image = SolidImage(2, 2, {200, 100, 50, 255});
    image->handle_x = 0.0f;
    driver().SetOrigin(5.0f, 7.0f);
    driver().SetScale(2.0f, 3.0f);
    driver().DrawImage(*image, 10.0f, 20.0f);
    const auto frame = Frame();
    // The left edge is 10 + 5 = 15 and the top 20 + 7 = 27. The 2 x 2 texels grow to 4 x 6 pixels,
    // so the last ones are 18 and 32. A scaled origin would have put the left edge at 20.
    ExpectCoveredExactly(frame, 15, 27, 18, 32);
    EXPECT_EQ(Pixel(frame, 16, 30), (TRGB{200, 100, 50}));
}

TEST_P(GLDriverTest, PositionsAreNotRounded)
{
    // From 10.4 to 11.6 the quad holds the centres of pixels 10 and 11; rounded to 10 it would hold one.
    auto image = SolidImage(1, 1, {255, 255, 255, 255});
    // Vertically it is the same: 20.4 to 21.6 holds the centres of rows 20 and 21.
    driver().SetScale(1.2f, 1.2f);
    driver().DrawImage(*image, 10.4f, 20.4f);
    ExpectCoveredExactly(Frame(), 10, 20, 11, 21);
}

// One blend mode with one texel alpha, and the colour that must come out. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct TBlendCase {
    const char* name;
    int mode;
    int texelAlpha;
    TRGB expected;  // white over a (0, 0, 200) background
};

// GoogleTest finds this by argument lookup and prints the name in its messages; without it, it
// would print the bytes of the struct.
void PrintTo(const TBlendCase& c, std::ostream* os)
{
    *os << c.name;
}

// Pairs a driver with a blend case, so SetUp takes the driver out of the first element of the
// tuple.
class GLBlendTest : public GLDriverFixture,
                    public ::testing::WithParamInterface<std::tuple<TGLDriverParam, TBlendCase>> {
protected:
    void SetUp() override { Use(std::get<0>(GetParam())); }
};

TEST_P(GLBlendTest, CombinesWithTheFrameByTheBlendMode)
{
    const TBlendCase& c = std::get<1>(GetParam());
    // The background is opaque and drawn in the solid mode that Reset leaves, so it lands
    // unchanged and the overlay is the only draw that uses the mode under test.
    auto background = SolidImage(4, 4, {0, 0, 200, 255});
    auto overlay = SolidImage(4, 4, {255, 255, 255, static_cast<std::uint8_t>(c.texelAlpha)});
    driver().DrawImage(*background, 100.0f, 100.0f);
    driver().SetBlend(c.mode);
    driver().DrawImage(*overlay, 100.0f, 100.0f);
    const TRGB got = Pixel(101, 101);
    // A difference of 1 is allowed because blending rounds fractions, as with 227.6 in the
    // half-alpha case.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], c.expected[i], 1) << "channel " << i;
    }
}

// Solid mode tests alpha against 128 and does not blend. Alpha mode mixes: at 51, a fifth, blue is
// 255 * 0.2 + 200 * 0.8 = 211. At 128 it is 128 + 200 * 127 / 255, about 228. Light mode adds the
// texel times its alpha to the frame: 200 + 51 = 251, and a sum above 255 stays at 255.
const TBlendCase BLEND_CASES[] = {
    {"SolidDropsAlpha127", SOLIDBLEND, 127, {0, 0, 200}},
    {"SolidKeepsAlpha128Unblended", SOLIDBLEND, 128, {255, 255, 255}},
    {"AlphaBlendsHalf", ALPHABLEND, 128, {128, 128, 228}},
    {"AlphaBlendKeepsLowAlpha", ALPHABLEND, 51, {51, 51, 211}},
    {"LightAdds", LIGHTBLEND, 51, {51, 51, 251}},
    {"LightSaturates", LIGHTBLEND, 255, {255, 255, 255}},
};

std::string BlendCaseName(const ::testing::TestParamInfo<GLBlendTest::ParamType>& info)
{
    return std::get<1>(info.param).name;
}

// The case name leaves out the driver; the prefixes GL1 and GLES2 are what keep the two sets of
// tests apart.
INSTANTIATE_TEST_SUITE_P(GL1, GLBlendTest,
                         ::testing::Combine(::testing::Values(GL1_DRIVER), ::testing::ValuesIn(BLEND_CASES)),
                         BlendCaseName);
INSTANTIATE_TEST_SUITE_P(GLES2, GLBlendTest,
                         ::testing::Combine(::testing::Values(GLES2_DRIVER), ::testing::ValuesIn(BLEND_CASES)),
                         BlendCaseName);

TEST_P(GLDriverTest, AlphaTestKeepsDroppedFragmentsOutOfTheStencil)
{
    // Texel alphas 127 and 128 side by side.
    const std::vector<std::uint8_t> rgba = {255, 255, 255, 127, 255, 255, 255, 128};
    auto image = MakeImage(2, 1, rgba);
    // Draws are queued, so raw OpenGL state may change only after a flush; a draw queued earlier
    // would otherwise run under the new state.
    FlushGraphics();
    GL().Enable(GL_STENCIL_TEST);
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The stencil test always passes and writes 1, so a 0 that remains means the fragment was
    // dropped before it reached the stencil.
    GL().StencilFunc(GL_ALWAYS, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver().DrawImage(*image, 50.0f, 60.0f);
    // Read while the colour mask is still shut. If the draw were still queued when the mask opens
    // again, it would write colour and pixel 51 would not be black.
    const auto stencil = Stencil();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL().Disable(GL_STENCIL_TEST);
    // One byte to a pixel, so pixel (50, 60) is at 60 * W + 50.
    EXPECT_EQ(stencil[60 * W + 50], 0);
    EXPECT_EQ(stencil[60 * W + 51], 1);
    EXPECT_EQ(Pixel(51, 60), (TRGB{0, 0, 0})) << "colour writes were masked";
}

TEST_P(GLDriverTest, TheColourMaskKeepsTheMaskedChannels)
{
    // As the second waveform channel draws: blue and alpha written, red and green kept.
    auto red = SolidImage(4, 4, {255, 0, 0, 255});
    auto white = SolidImage(4, 4, {255, 255, 255, 255});
    driver().DrawImage(*red, 10.0f, 10.0f);
    // Without this flush the red square would be drawn under the mask too and lose its red.
    FlushGraphics();
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
    driver().SetColor(0, 128, 255);
    driver().DrawImage(*white, 10.0f, 10.0f);
    driver().DrawImage(*white, 20.0f, 10.0f);
    // Flushed before the mask opens, or the two white squares would write every channel.
    FlushGraphics();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const auto frame = Frame();
    // Over red, the red 255 and the green 0 stay and only blue becomes 255; green would be 128 if
    // the mask were ignored. The square at x 20 shows the same over black.
    EXPECT_EQ(Pixel(frame, 11, 11), (TRGB{255, 0, 255}));
    EXPECT_EQ(Pixel(frame, 21, 11), (TRGB{0, 0, 255}));
}

TEST_P(GLDriverTest, AlphaIsAppliedAsATruncatedByte)
{
    // 0.5 becomes the byte 127, below the solid mode's alpha test; 0.503 becomes 128.
    auto image = SolidImage(1, 1, {255, 255, 255, 255});
    // 0.5 * 255 is 127.5 and loses its fraction; rounding would give 128 and let the pixel
    // through. 0.503 * 255 is 128.265, which leaves 128.
    driver().SetAlpha(0.5f);
    driver().DrawImage(*image, 0.0f, 0.0f);
    driver().SetAlpha(0.503f);
    driver().DrawImage(*image, 1.0f, 0.0f);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(Pixel(frame, 1, 0), (TRGB{255, 255, 255}));
}

TEST_P(GLDriverTest, ColourAndAlphaAreClamped)
{
    auto image = SolidImage(1, 1, {255, 255, 255, 255});
    // Values that would show a wrap: 383 cut to its low byte is 127 and 300 is 44, where clamping
    // gives 255 for both, and -5 gives 0.
    driver().SetColor(383, -5, 300);
    driver().DrawImage(*image, 0.0f, 0.0f);
    driver().SetBlend(ALPHABLEND);
    driver().SetColor(10, 20, 30);
    driver().SetAlpha(1.5f);
    driver().DrawImage(*image, 1.0f, 0.0f);
    // Pixel 2 gets a known colour first. The white draw at alpha -1 must then leave it as it is,
    // which a draw over black could not tell from one that darkens.
    driver().DrawImage(*image, 2.0f, 0.0f);
    driver().SetAlpha(-1.0f);
    driver().SetColor(255, 255, 255);
    driver().DrawImage(*image, 2.0f, 0.0f);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 0, 0), (TRGB{255, 0, 255}));
    EXPECT_EQ(Pixel(frame, 1, 0), (TRGB{10, 20, 30})) << "alpha 1.5 draws as 1";
    EXPECT_EQ(Pixel(frame, 2, 0), (TRGB{10, 20, 30})) << "alpha -1 draws as 0";
}

TEST_P(GLDriverTest, ColourMultipliesTheTexels)
{
    auto image = SolidImage(1, 1, {255, 128, 0, 255});
    // Each channel is texel * colour / 255: 255 * 255 / 255 = 255, 128 * 255 / 255 = 128 and 0 *
    // 128 / 255 = 0.
    driver().SetColor(255, 255, 128);
    driver().DrawImage(*image, 0.0f, 0.0f);
    const TRGB got = Pixel(0, 0);
    EXPECT_EQ(got[0], 255);
    EXPECT_NEAR(got[1], 128, 1);
    EXPECT_EQ(got[2], 0);
}

TEST_P(GLDriverTest, FilteredFlagSelectsLinearFilteringElseNearest)
{
    // A black and a white texel magnified 8 times: nearest keeps a hard edge.
    const std::vector<std::uint8_t> rgba = {0, 0, 0, 255, 255, 255, 255, 255};
    auto nearest = MakeImage(2, 1, rgba, IMAGE_MASKED);
    auto filtered = MakeImage(2, 1, rgba, IMAGE_FILTERED);
    driver().SetScale(8.0f, 8.0f);
    driver().DrawImage(*nearest, 0.0f, 0.0f);
    driver().DrawImage(*filtered, 0.0f, 10.0f);
    const auto frame = Frame();
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(Pixel(frame, x, 3)[0], x < 8 ? 0 : 255) << "nearest, x " << x;
    }
    // The outer ends stay pure: past the centre of the edge texel the filter must clamp. If the
    // texture repeated there, white would bleed into x 0 and black into x 15.
    EXPECT_EQ(Pixel(frame, 0, 13)[0], 0);
    EXPECT_EQ(Pixel(frame, 15, 13)[0], 255);
    // The centre of pixel 7 is at 7.5 / 8 = 0.9375 texels, which is 0.4375 of the way from the
    // first texel's centre to the second's: about 112. The wide bounds leave room for the
    // precision of the filter.
    const int middle = Pixel(frame, 7, 13)[0];
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 200);
}

TEST_P(GLDriverTest, ImagesWithoutUsablePixelsDrawNothing)
{
    auto empty = MakeImage(0, 0, {});
    // One byte short of the 64 that 4 x 4 RGBA texels take; an upload would read past the end of
    // the pixels.
    auto shortPixels = MakeImage(4, 4, std::vector<std::uint8_t>(4 * 4 * 4 - 1, 255));
    driver().DrawImage(*empty, 0.0f, 0.0f);
    driver().DrawImage(*shortPixels, 0.0f, 0.0f);
    ExpectCoveredExactly(Frame(), -1, -1, -1, -1);
    // Refused before the upload, so no texture was made either.
    EXPECT_EQ(shortPixels->texture, nullptr);
}

TEST_P(GLDriverTest, AGlyphAtScaleTenIsSolidTenByTenBlocks)
{
    const TGlyph* glyph = BuiltinGlyph('A');
    ASSERT_NE(glyph, nullptr);
    // The cell starts at 100 + 3 = 103 and 200 + 4 = 204, the origin again unscaled, and 8 columns
    // by 16 rows at ten pixels each end before 183 and 364.
    driver().SetScale(10.0f, 10.0f);
    driver().SetOrigin(3.0f, 4.0f);
    driver().DrawString("A", 100.0f, 200.0f);
    const auto frame = Frame();
    int ink = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Pixel (150, 250) is in column 47 / 10 = 4 and row 46 / 10 = 4. Left of or above the
            // cell these values mean nothing, so inCell has to come first in the condition below:
            // it keeps the glyph from being indexed with them.
            const int column = (x - 103) / 10;
            const int row = (y - 204) / 10;
            const bool inCell = x >= 103 && x < 183 && y >= 204 && y < 364;
            const bool expected = inCell && ((*glyph)[row] & (0x80 >> column));
            ink += expected;
            ASSERT_EQ(Pixel(frame, x, y), (expected ? TRGB{255, 255, 255} : TRGB{0, 0, 0}))
                << "pixel " << x << "," << y;
        }
    }
    // Guards against a blank glyph, for which a black frame would have passed every check above.
    EXPECT_GT(ink, 0);
}

// "AB" at scale 2 x 3: what the texts of the two tests below must draw.
void DrawAB()
{
    // A plain function outside the fixture, so it reaches the driver through the current one; this
    // is the driver under test once Use has opened its window.
    CurrentGraphicsDriver().SetScale(2.0f, 3.0f);
    CurrentGraphicsDriver().DrawString("AB", 10.0f, 20.0f);
}

TEST_P(GLDriverTest, TextAdvancesOnlyForCodes32To127)
{
    const auto reference = FrameOf(DrawAB);
    const auto drawn = FrameOf([] {
        driver().SetScale(2.0f, 3.0f);
        // The codes 1, 0xC9, 0x80 and 0x1F draw nothing and take no space, which leaves "AB". The
        // literal is split after \x80 because a hex escape takes in every hex digit that follows,
        // and B is one.
        driver().DrawString(std::string("A\x01\xC9") + "\x80" + "B\x1F", 10.0f, 20.0f);
    });
    EXPECT_EQ(drawn, reference);
}

TEST_P(GLDriverTest, EachCharacterAdvancesEightPixelsAtTheScale)
{
    // B alone, 16 pixels right of A, draws the same pixels as the second character.
    const auto reference = FrameOf(DrawAB);
    const auto drawn = FrameOf([] {
        driver().SetScale(2.0f, 3.0f);
        driver().DrawString("A", 10.0f, 20.0f);
        // The position is in window pixels and is not scaled: 10 plus 8 columns at scale 2 is 26.
        driver().DrawString("B", 26.0f, 20.0f);
    });
    EXPECT_EQ(drawn, reference);
}

TEST_P(GLDriverTest, ClearClearsColourOnlyToBlack)
{
    auto image = SolidImage(2, 2, {255, 255, 255, 255});
    FlushGraphics();
    // With this state the image marks its own pixels with 1. Clear must then blacken the colour
    // and leave those marks, since a mask laid in the stencil has to survive it.
    GL().Enable(GL_STENCIL_TEST);
    GL().StencilFunc(GL_ALWAYS, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver().DrawImage(*image, 30.0f, 40.0f);
    driver().Clear();
    const auto stencil = Stencil();
    GL().Disable(GL_STENCIL_TEST);
    EXPECT_EQ(stencil[40 * W + 30], 1);
    EXPECT_EQ(stencil[41 * W + 31], 1);
    // Just right of the image, still 0: the marks come from the image, not from a stencil filled
    // with 1 throughout.
    EXPECT_EQ(stencil[40 * W + 32], 0);
    ExpectCoveredExactly(Frame(), -1, -1, -1, -1);
}

TEST_P(GLDriverTest, ClipLimitsDrawingAndClearingFromTheNextDrawOn)
{
    auto white = SolidImage(100, 100, {255, 255, 255, 255});
    auto red = SolidImage(100, 100, {255, 0, 0, 255});
    driver().DrawImage(*white, 0.0f, 0.0f);
    // The clip is x, y, width and height, so it covers columns 10 to 39 and rows 20 to 59. The
    // white image may still be queued at this point and must be drawn unclipped all the same.
    driver().SetClip(10, 20, 30, 40);
    driver().DrawImage(*red, 0.0f, 0.0f);
    auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 9, 20), (TRGB{255, 255, 255}));  // drawn before the clip was set
    EXPECT_EQ(Pixel(frame, 10, 20), (TRGB{255, 0, 0}));
    EXPECT_EQ(Pixel(frame, 39, 59), (TRGB{255, 0, 0}));
    EXPECT_EQ(Pixel(frame, 40, 59), (TRGB{255, 255, 255}));
    EXPECT_EQ(Pixel(frame, 39, 60), (TRGB{255, 255, 255}));

    // Covers columns 50 to 54 only, so the clear blackens (52, 52) and leaves (55, 52) white. The
    // red image after ResetClip lies outside both clips and must come out whole.
    driver().SetClip(50, 50, 5, 5);
    driver().Clear();
    driver().ResetClip();
    driver().DrawImage(*red, 100.0f, 0.0f);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 52, 52), (TRGB{0, 0, 0}));
    EXPECT_EQ(Pixel(frame, 55, 52), (TRGB{255, 255, 255}));
    EXPECT_EQ(Pixel(frame, 199, 99), (TRGB{255, 0, 0}));
}

TEST_P(GLDriverTest, GrabbedPixelsAreTheWindowsAndDrawBackUnchanged)
{
    const std::vector<std::uint8_t> rgba = {
        10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
        100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 255,
    };
    auto source = MakeImage(3, 2, rgba);
    driver().DrawImage(*source, 10.0f, 20.0f);
    // Only the first two columns fall inside the window; the second grab below uses this one.
    driver().DrawImage(*source, W - 2.0f, 0.0f);

    // The caller gives the size and GrabImage fills the pixels as RGBA, top row first. Alpha reads
    // 255 for pixels inside the window, so the result equals the source byte for byte.
    TImage grabbed;
    grabbed.width = 3;
    grabbed.height = 2;
    driver().GrabImage(grabbed, 10, 20);
    EXPECT_EQ(grabbed.pixels, rgba);
    driver().DrawImage(grabbed, 100.0f, 100.0f);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 100, 100), (TRGB{10, 20, 30}));
    EXPECT_EQ(Pixel(frame, 102, 101), (TRGB{160, 170, 180}));

    // Past the right edge of the window the grabbed pixels are transparent black.
    driver().GrabImage(grabbed, W - 2, 0);
    // The third column lies at x = W, outside the window, and is filled with zeros, alpha
    // included; the two columns inside keep their places.
    const std::vector<std::uint8_t> edge = {
        10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0,
        100, 110, 120, 255, 130, 140, 150, 255, 0, 0, 0, 0,
    };
    EXPECT_EQ(grabbed.pixels, edge);
}

// A filtered 4 x 2 tiling cell with texels of every alpha, even 0.
const std::vector<std::uint8_t> CELL_TEXELS = {
    200, 100, 50, 0, 10, 20, 30, 100, 255, 255, 255, 255, 1, 2, 3, 127,
    90, 0, 90, 255, 0, 77, 0, 1,      5, 6, 7, 200,        250, 0, 0, 128,
};

// Makes a new image at each call, so no test inherits a texture from another.
std::shared_ptr<TImage> Cell()
{
    return MakeImage(4, 2, CELL_TEXELS, IMAGE_FILTERED);
}

// A 3 x 2 cell: sizes other than powers of two are laid copy by copy.
const std::vector<std::uint8_t> ODD_CELL_TEXELS = {
    9, 8, 7, 255, 60, 50, 40, 0, 1, 200, 3, 128,
    90, 0, 9, 10, 255, 255, 0, 255, 7, 7, 77, 200,
};

TEST_P(GLDriverTest, TileImageCopiesTexelsUnchangedInRepeats)
{
    // A copy ignores blend mode, colour, alpha, origin and scale, and copies reaching out of the
    // window stay laid from the rectangle's corner.
    struct Case {
        const char* name;
        int width, height;
        // A reference to one of the texel arrays at file level, which outlive the cases.
        const std::vector<std::uint8_t>& texels;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"4 x 2", 4, 2, CELL_TEXELS, 3, 7, 10, 5},
        {"4 x 2 from outside", 4, 2, CELL_TEXELS, -5, -3, 12, 9},
        {"3 x 2", 3, 2, ODD_CELL_TEXELS, 3, 7, 10, 5},
        {"3 x 2 from outside", 3, 2, ODD_CELL_TEXELS, -5, -3, 12, 9},
    };
    // In the first case from outside, window pixel (0, 0) is 5 columns and 3 rows into the
    // rectangle. 5 % 4 = 1 and 3 % 2 = 1 give texel 1 * 4 + 1 = 5, so (0, 77, 0) is expected,
    // although its alpha is 1. A pattern laid from the window's corner would show texel 0 there.
    for (const Case& c : cases) {
        auto cell = MakeImage(c.width, c.height, c.texels, IMAGE_FILTERED);
        const auto frame = FrameOf([&] {
            // Each setting here would change the pixels if the copy took any notice of it.
            driver().SetBlend(ALPHABLEND);
            driver().SetColor(255, 0, 0);
            driver().SetAlpha(0.3f);
            driver().SetOrigin(5.0f, 5.0f);
            driver().SetScale(2.0f, 2.0f);
            driver().TileImage(*cell, c.x, c.y, c.w, c.h);
        });
        // The rectangles end before x 13 and y 12, so this corner of the window also shows a
        // border that must stay black.
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                const int texel = ((y - c.y) % c.height) * c.width + (x - c.x) % c.width;
                const std::uint8_t* rgb = &c.texels[std::size_t(texel) * 4];
                const TRGB want = inside ? TRGB{rgb[0], rgb[1], rgb[2]} : TRGB{0, 0, 0};
                ASSERT_EQ(Pixel(frame, x, y), want) << c.name << ", pixel " << x << "," << y;
            }
        }
    }
}

TEST_P(GLDriverTest, TileImageCopiesNothingOutsideTheClipOrWhereTheStencilTestFails)
{
    auto cell = Cell();
    auto solid = SolidImage(8, 8, {255, 255, 255, 255});
    FlushGraphics();
    GL().Enable(GL_STENCIL_TEST);
    GL().StencilFunc(GL_ALWAYS, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Only the stencil is marked, with 1 under the 8 x 8 square; any colour seen later has to come
    // from the tiling.
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    driver().DrawImage(*solid, 0.0f, 0.0f);
    FlushGraphics();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // From here on a pixel passes only where the stencil is still 0, that is, outside the marked
    // square.
    GL().StencilFunc(GL_EQUAL, 0, 0xFF);
    driver().SetClip(0, 0, 12, 12);
    driver().TileImage(*cell, 0, 0, 16, 16);
    driver().ResetClip();
    // Flushed with the stencil test still on, or tiles that were queued would be laid over the
    // marked square too.
    FlushGraphics();
    GL().Disable(GL_STENCIL_TEST);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 7, 7), (TRGB{0, 0, 0}));
    // (8, 8) is the first pixel past the square and, at 8 % 4 = 0 and 8 % 2 = 0, shows texel 0.
    // (12, 8) passes the stencil test but lies outside the clip.
    EXPECT_EQ(Pixel(frame, 8, 8), (TRGB{200, 100, 50}));
    EXPECT_EQ(Pixel(frame, 12, 8), (TRGB{0, 0, 0}));
}

TEST_P(GLDriverTest, DrawingAfterTileImageBlendsFiltersAndModulatesAgain)
{
    auto cell = Cell();
    auto solid = SolidImage(8, 8, {255, 255, 255, 255});
    // The copy needs blending, filtering and colour out of the way; the draws that follow show
    // that it puts them back.
    driver().TileImage(*cell, 0, 0, 4, 2);
    driver().DrawImage(*solid, 20.0f, 20.0f);
    driver().SetBlend(ALPHABLEND);
    driver().SetColor(255, 0, 0);
    driver().SetAlpha(0.5f);
    driver().DrawImage(*solid, 20.0f, 20.0f);
    driver().SetScale(4.0f, 1.0f);
    driver().SetAlpha(1.0f);
    driver().SetColor(255, 255, 255);
    driver().DrawImage(*cell, 40.0f, 40.0f);
    const auto frame = Frame();
    // Alpha 0.5 is the byte 127, so red over white leaves 255 * 128 / 255 = 128 of green and blue.
    EXPECT_EQ(Pixel(frame, 24, 24), (TRGB{255, 128, 128}));
    // At scale 4 the centre of pixel 45 is at 5.5 / 4 = 1.375 texels, 0.875 of the way from the
    // first texel's centre to the second's.
    const TRGB filtered = Pixel(frame, 45, 40);  // between texels 0 and 1: neither of them alone
    EXPECT_NE(filtered, (TRGB{10, 20, 30}));
    EXPECT_NE(filtered, (TRGB{200, 100, 50}));
}

// One scene with every kind of state change between draws; drawn batched and with a flush after
// each draw, it must give the same pixels.
void DrawMixedScene(TDraw2DDriver& d, bool flushEach, TImage& a, TImage& b)
{
    // A flush after each draw turns every batch into a single draw, which makes the reference
    // frame.
    auto step = [&] {
        if (flushEach) {
            FlushGraphics();
        }
    };
    for (int i = 0; i < 20; ++i) {
        // From i = 7 on, red is past 255 and is clamped. The colour changes with each image while
        // the texture stays, so colours have to be kept for each image of a batch.
        d.SetColor(40 * i, 255 - 10 * i, 100);
        d.DrawImage(a, 5.0f * i, 3.0f * i);
        step();
    }
    d.SetBlend(ALPHABLEND);
    d.SetAlpha(0.6f);
    d.DrawImage(b, 50.0f, 50.0f);
    step();
    d.SetScale(3.0f, 3.0f);
    d.DrawString("HI 42", 40.0f, 60.0f);
    step();
    d.DrawImage(a, 20.0f, 70.0f);
    step();
    d.SetBlend(LIGHTBLEND);
    d.SetOrigin(7.5f, -2.25f);
    d.DrawImage(b, 30.0f, 30.0f);
    step();
    d.DrawString("X", 30.0f, 30.0f);
    step();
    // Needed in both variants: the mask is raw OpenGL state that the batch knows nothing of, so
    // the draws before and after it must not share one.
    FlushGraphics();
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
    d.SetBlend(SOLIDBLEND);
    d.SetColor(0, 0, 255);
    d.DrawImage(a, 0.0f, 0.0f);
    FlushGraphics();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

TEST_P(GLDriverTest, BatchingDrawsTheSamePixelsAsSingleDraws)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 16; ++i) {
        // Alternating alphas of 100 and 255: solid mode drops the even texels, alpha mode blends
        // them.
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 128,
                                 static_cast<std::uint8_t>(i % 2 ? 255 : 100)});
    }
    auto a = MakeImage(16, 16, rgba, IMAGE_FILTERED);
    auto b = SolidImage(40, 20, {200, 50, 50, 200});
    const auto single = FrameOf([&] { DrawMixedScene(driver(), true, *a, *b); });
    const auto batched = FrameOf([&] { DrawMixedScene(driver(), false, *a, *b); });
    EXPECT_EQ(batched, single);
    // Inside the image drawn at (50, 50), so two frames that are both black cannot pass as equal.
    EXPECT_NE(Pixel(batched, 60, 55), (TRGB{0, 0, 0}));
}

TEST_P(GLDriverTest, AnImageReleasedBeforeTheFlushStillDraws)
{
    auto image = SolidImage(2, 2, {0, 255, 0, 255});
    driver().DrawImage(*image, 5.0f, 5.0f);
    // The draw is still queued here, so the batch itself has to keep what it needs of the image
    // until the read-back.
    image.reset();
    EXPECT_EQ(Pixel(6, 6), (TRGB{0, 255, 0}));
}

TEST_P(GLDriverTest, TexturesOutliveTheirContextSafelyAndAreMadeAgain)
{
    auto image = SolidImage(2, 2, {255, 0, 0, 255});
    auto kept = SolidImage(2, 2, {0, 0, 255, 255});
    driver().DrawImage(*image, 0.0f, 0.0f);
    driver().DrawImage(*kept, 4.0f, 0.0f);
    // Forces the textures to be made in this context, so that both images really hold one when it
    // goes.
    FlushGraphics();
    ASSERT_NE(image->texture, nullptr);
    CloseGraphics();
    image.reset();  // its context is gone: releasing must not call OpenGL

    std::string reason;
    ASSERT_TRUE(OpenGraphics(W, H, 0, 60, 0, &reason)) << reason;
    driver().Clear();
    // This image still holds the texture of the closed context. It has to be uploaded again from
    // its pixels, and so does the font's texture for the text below.
    driver().DrawImage(*kept, 4.0f, 0.0f);
    driver().DrawString("A", 100.0f, 100.0f);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(frame, 5, 1), (TRGB{0, 0, 255}));
    // Using a texture name from the old context could draw wrongly without failing; the error flag
    // is a second check on that.
    EXPECT_EQ(GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Held to the process's end, as a program's static images are: made before the drivers, so it goes
// after them.
std::shared_ptr<TImage> imageKeptToTheEnd;

// A program may end with its window open: the drivers go at its exit, before its static images and
// the window, and neither the font's texture nor an image's may call into a driver that is gone.
TEST_P(GLDriverTest, TheProgramEndsCleanlyWithItsWindowOpenAfterTextAndImages)
{
    // This style runs the test anew in a fresh process, so its static objects are made and
    // destroyed in a real program's order.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of static objects, which is what is tested. A crash in one of
    // them would end the process by a signal or with another code than 0. The image is set only in
    // that child process.
    EXPECT_EXIT(
        {
            imageKeptToTheEnd = SolidImage(2, 2, {0, 255, 0, 255});
            driver().DrawString("A", 10.0f, 10.0f);
            driver().DrawImage(*imageKeptToTheEnd, 40.0f, 10.0f);
            driver().Flip(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(GLDriverTest, ReadBackFailsWithoutAWindowAndDrawingIsHarmless)
{
    CloseGraphics();
    auto image = SolidImage(1, 1, {255, 255, 255, 255});
    // Each kind of call is made once with no context to draw in; the test passes if they all
    // return.
    driver().DrawImage(*image, 0.0f, 0.0f);
    driver().DrawString("A", 0.0f, 0.0f);
    driver().SetBlend(ALPHABLEND);
    driver().Clear();
    driver().Flip(0);
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
    EXPECT_FALSE(ReadBackRGB(rgb, width, height));
    std::string reason;
    // Leaves an open window behind for the tests that follow.
    ASSERT_TRUE(OpenGraphics(W, H, 0, 60, 0, &reason)) << reason;
}

TEST_P(GLDriverTest, FlipShowsTheFrame)
{
    auto image = SolidImage(1, 1, {255, 255, 255, 255});
    driver().DrawImage(*image, 0.0f, 0.0f);
    driver().Flip(0);
    // Read after the flip, so an error raised by the queued draw would show here as well.
    EXPECT_EQ(GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// The demo's own images, and one with a transparent margin.
struct TMediaImages {
    // The first three are loaded from files; margin is made in code.
    std::shared_ptr<TImage> waveform, tile, background, margin;
};

// The images, or none with the reason when a media file does not load.
std::optional<TMediaImages> LoadMediaImages(std::string& reason)
{
    const std::string media = (SourceDir() / "media").string() + "/";
    TMediaImages images;
    images.waveform = LoadImageFile(media + "waveform.png", -1, &reason);
    images.tile = LoadImageFile(media + "tile.png", -1, &reason);
    images.background = LoadImageFile(media + "tile_bg.png", -1, &reason);
    if (!images.waveform || !images.tile || !images.background) return std::nullopt;
    // All zeros, so whatever the loops leave alone is transparent black.
    std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
    // Ink fills columns 4 to 29 and rows 8 to 19, with a margin of a different width on each side.
    // Alpha runs from 96 to 228, which puts it on both sides of the solid mode's limit.
    for (int y = 8; y < 20; ++y) {
        for (int x = 4; x < 30; ++x) {
            rgba[(y * 32 + x) * 4 + 0] = std::uint8_t(x * 8);
            rgba[(y * 32 + x) * 4 + 3] = std::uint8_t(y * 12);
        }
    }
    images.margin = MakeImage(32, 32, rgba, IMAGE_FILTERED);
    return images;
}

// Empty when two RGB frames hold the same bytes, else how many differ, the first and by how much at
// most.
std::string ByteDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width)
{
    // Compares as many bytes as the first frame has, so the second must be at least as long.
    int differing = 0, first = -1, largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Three bytes make a pixel: byte 2410 is in pixel 803, which at a width of 800 is x 3, y
        // 1.
        if (first < 0) first = int(i / 3);
        ++differing;
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    if (differing == 0) return {};
    return std::to_string(differing) + " bytes differ, the first at x " + std::to_string(first % width) +
           " y " + std::to_string(first / width) + ", by up to " + std::to_string(largest);
}

// The demo's images drawn the way a frame draws them: the waveform mark at sample positions
// 32 s - 62, tiles lifted by quarters in all blend modes, the background lattice, the image with a
// transparent margin at scale 2 and at an inexact position (drawn whole either way), and text.
void DrawMediaScene(TDraw2DDriver& d, const TMediaImages& images)
{
    TImage &waveform = *images.waveform, &tile = *images.tile, &background = *images.background;
    TImage& margin = *images.margin;
    d.SetBlend(ALPHABLEND);
    d.SetOrigin(2.0f, -12.0f);
    // The lattice starts and ends outside the window, so tiles cut by its edges are drawn too. Odd
    // rows are shifted by half a tile; for row -1 the remainder is -1, which shifts it to the
    // left.
    for (int r = -1; r <= 38; ++r) {
        for (int c = -1; c <= 13; ++c) {
            d.SetColor(32 + (r * 7 + c * 3) % 33, 40, 48);
            d.DrawImage(background, float(64 * c + 32 * (r % 2)), float(16 * r));
        }
    }
    d.SetOrigin(0.0f, -62.0f);
    for (int j = 0; j < 400; ++j) {
        // Multiplying by 7919 scatters the samples over -1 to 1 in an order that is the same at
        // each call, as comparing frames requires.
        const float sample = float((j * 7919) % 65536 - 32768) / 32768.0f;
        d.SetColor(255, j % 256, 0);
        d.DrawImage(waveform, float(2 * j - 8), sample * 32.0f);
    }
    d.SetOrigin(2.0f, 476.0f);
    const int blends[] = {ALPHABLEND, ALPHABLEND, LIGHTBLEND, SOLIDBLEND};
    // Each layer raises the tiles by another quarter of their lift: with i = 1 the lift is 37 and
    // the layers draw at 9.25, 18.5, 27.75 and 37. Tiles therefore also land between pixel rows,
    // where filtering matters.
    for (int layer = 0; layer < 4; ++layer) {
        d.SetBlend(blends[layer]);
        d.SetAlpha(0.5f + 0.125f * layer);
        for (int i = 0; i < 60; ++i) {
            const int lift = (i * 37) % 90;
            d.DrawImage(tile, float(16 * i % 700), float(-8 * (i % 40)) - lift * (layer + 1) / 4.0f);
        }
    }
    d.SetOrigin(0.0f, 0.0f);
    d.SetScale(2.0f, 2.0f);
    d.DrawImage(margin, 100.0f, 100.0f);
    d.SetScale(1.0f, 1.0f);
    d.DrawImage(margin, 300.3f, 200.0f);
    // Text as the scrollers draw it, over what is there, at whole and at inexact scales and places.
    const std::string text = "KYX#81* CRACKED _.,'|";
    d.SetBlend(SOLIDBLEND);
    d.SetScale(10.0f, 10.0f);
    // Starts left of and above the window, so the first character is cut at both edges.
    d.DrawString(text, -37.0f, -9.0f);
    d.SetBlend(ALPHABLEND);
    d.SetColor(255, 90, 0);
    d.SetScale(2.0f, 2.0f);
    d.DrawString(text, 3.0f, 554.0f);
    d.SetScale(1.0f, 3.0f);
    d.DrawString(text, 500.0f, 300.0f);
    d.SetScale(2.5f, 2.0f);
    d.DrawString(text, 100.0f, 420.0f);
    d.SetScale(2.0f, 2.0f);
    d.DrawString(text, 100.5f, 460.25f);
    d.SetScale(1.0f, 1.0f);
    // Everything is drawn before the caller changes raw OpenGL state or reads the frame.
    FlushGraphics();
}

}  // namespace

TEST_P(GLDriverTest, SkippingTransparentMarginsChangesNoPixel)
{
    std::string reason;
    const auto images = LoadMediaImages(reason);
    ASSERT_TRUE(images) << reason;
    const auto whole = FrameOf([&] {
        // Reset does not touch this switch, so each of the two draws sets it itself. Culling is
        // left on afterwards.
        driver().SetTransparencyCulling(false);
        DrawMediaScene(driver(), *images);
    });
    const auto culled = FrameOf([&] {
        driver().SetTransparencyCulling(true);
        DrawMediaScene(driver(), *images);
    });
    EXPECT_EQ(ByteDifference(whole, culled, W), "");
    // Shows that the scene was drawn at all, since two black frames would be equal too.
    EXPECT_NE(Pixel(culled, 300, 110), (TRGB{0, 0, 0}));
}

VX_INSTANTIATE_ON_EACH_GL_DRIVER(GLDriverTest);

// Takes no driver as parameter: its test calls Use itself, once for each driver, to hold the two
// frames side by side.
class BothGLDrivers : public GLDriverFixture {};

// The OpenGL ES 2 driver's shader does fixed-function OpenGL's arithmetic, so every kind of draw
// comes out of both drivers the same to the byte, and neither makes OpenGL report an error.
TEST_F(BothGLDrivers, DrawTheSamePixels)
{
    std::string reason;
    const auto images = LoadMediaImages(reason);
    ASSERT_TRUE(images) << reason;
    // Made once and drawn by both drivers, so a difference between the frames cannot come from the
    // source pixels.
    auto oddCell = MakeImage(3, 2, ODD_CELL_TEXELS, IMAGE_FILTERED);
    const auto draw = [&] {
        DrawMediaScene(driver(), *images);
        // 151 is 50 copies of 3 columns and one more, so the last copy in each row is cut.
        driver().TileImage(*oddCell, 590, 497, 151, 70);
        driver().SetClip(200, 150, 300, 200);
        driver().SetBlend(LIGHTBLEND);
        driver().SetScale(2.5f, 1.75f);
        // Characters are 20 pixels wide here. The first one spans 190.25 to 210.25 and is cut by
        // the clip's left edge at 200; the text also runs past the right edge at 500.
        driver().DrawString("CLIPPED AT 2.5 X 1.75", 190.25f, 160.5f);
        driver().ResetClip();
        TImage grabbed;
        grabbed.width = 96;
        grabbed.height = 48;
        grabbed.flags = IMAGE_FILTERED;
        // Takes in rows above the clip's top edge at 150 and rows below it, and is drawn back
        // filtered and blended. A difference in the read-back would therefore show in the frame as
        // well.
        driver().GrabImage(grabbed, 250, 140);
        driver().SetBlend(ALPHABLEND);
        driver().SetAlpha(0.75f);
        driver().SetScale(1.5f, 1.25f);
        driver().DrawImage(grabbed, 420.5f, 330.25f);
        FlushGraphics();
    };
    Use(GL1_DRIVER);
    const auto gl1 = FrameOf(draw);
    // Asked before Use switches drivers, so that an error is counted against the driver that
    // raised it.
    EXPECT_EQ(GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    Use(GLES2_DRIVER);
    const auto gles2 = FrameOf(draw);
    EXPECT_EQ(GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ByteDifference(gl1, gles2, W), "");
    EXPECT_NE(Pixel(gles2, 300, 110), (TRGB{0, 0, 0}));
}

// The ES 2 read-back's alpha drops, from RGBA (which copies four bytes at a time) and from BGRA:
// each must give every pixel's RGB in order and write nothing past the last pixel's three bytes,
// whatever the count.
TEST(DropAlpha, KeepsEachPixelsRGBAndWritesNoFurther)
{
    for (const bool bgra : {false, true}) {
        for (const std::size_t pixels : {0u, 1u, 2u, 3u, 7u}) {
            // The four bytes past the last pixel hold 0xEE and must still hold it afterwards. A
            // four-byte copy for the last pixel would put its alpha there.
            std::vector<std::uint8_t> in(pixels * 4), expected(pixels * 3 + 4, 0xEE);
            for (std::size_t i = 0; i < in.size(); ++i) {
                // At most 28 bytes go in, and for these the formula gives values that all differ
                // and are never 0xEE, so a swapped or stray byte cannot go unnoticed.
                in[i] = static_cast<std::uint8_t>(i * 37 + 1);
                // BGRA swaps the outer channels: bytes 0, 1 and 2 become channels 2, 1 and 0, and
                // byte 3 stays alpha. Byte 4, the blue of pixel 1, is thus expected at 1 * 3 + 2 =
                // 5.
                const std::size_t channel = bgra && i % 4 != 3 ? 2 - i % 4 : i % 4;
                if (channel != 3) expected[i / 4 * 3 + channel] = in[i];
            }
            std::vector<std::uint8_t> rgb(expected.size(), 0xEE);
            (bgra ? DropAlphaFromBGRA : DropAlpha)(in.data(), pixels, rgb.data());
            EXPECT_EQ(rgb, expected) << pixels << (bgra ? " BGRA" : " RGBA") << " pixels";
        }
    }
}
