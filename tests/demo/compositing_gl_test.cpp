// The frame compositing on a real OpenGL context without a display, read back pixel by pixel.
#include "demo/compositing.h"
#include "demo/demo.h"
#include "platform/graphics/font.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/opengl.h"
#include "support/builders.h"
#include "support/offscreen_gl.h"
#include "support/recording.h"

#include <gtest/gtest.h>

namespace {

using namespace vxtest;

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

// Compares the bytes read back with geometry worked out on the CPU. A test changes demo, calls
// Compose, and only then reads At or StencilAt, which look at the last frame read.
class CompositingTest : public TOffscreenGLTest {
protected:
    void SetUp() override
    {
        if (!opened) GTEST_SKIP() << "no offscreen OpenGL context: " << openReason;
        SetGraphicsDriver(GLDraw2DDriver(), GRAPHICS_DEFAULT_FLAGS);
        GL().Enable(GL_STENCIL_TEST);
        // White images add no colour of their own, so a pixel shows the colour it was drawn with
        // and can be compared exactly. Covered and the lattice test repeat the sizes, 4 by 100 and
        // 64 by 32, as plain numbers; change them together.
        demo.waveformImage = SolidImage(4, 100, {255, 255, 255, 255}, IMAGE_DEFAULT_FLAGS);
        demo.tileBackgroundImage = SolidImage(64, 32, {255, 255, 255, 255}, IMAGE_DEFAULT_FLAGS);
        demo.maskScroller.Init(u"KYX#81*CRACKED*", 0, 10);
        demo.maskScroller.DefineMovement(0.02f, 2.0f, 1.0f, 10);
        demo.creditsScroller.Init(u"", 554, 2);
        demo.leftBands.sdata.assign(1024, 0.0f);
        demo.rightBands.sdata.assign(1024, 0.0f);
    }

    void Compose()
    {
        ComposeFrame(demo);
        frame = ReadFrame(W, H);
    }

    // Window coordinates, y down.
    Pixel At(int x, int y) const
    {
        // Four bytes a pixel: At(3, 0) starts at byte 12. Alpha is left out, and coordinates
        // outside the window are not checked.
        const std::size_t i = (std::size_t(y) * W + x) * 4;
        return {frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]};
    }
    int StencilAt(int x, int y) const { return frame.stencil[std::size_t(y) * W + x]; }

    // Where the mask scroller's glyph ink lands, from the text calls it makes.
    std::vector<unsigned char> ExpectedMask()
    {
        std::vector<unsigned char> mask(std::size_t(W) * H, 0);
        const int scale = demo.maskScroller.scale;
        // Records the scroller as it stands now, so this must run before the next Update for the
        // mask to match the composed frame.
        for (const TDrawCall& call : DrawAndRecord(demo.maskScroller).Only(TDrawCall::Text)) {
            const TGlyph* glyph = BuiltinGlyph(static_cast<unsigned char>(call.text[0]));
            if (!glyph) continue;
            for (int row = 0; row < FONT_HEIGHT; ++row) {
                for (int col = 0; col < FONT_WIDTH; ++col) {
                    if (!((*glyph)[row] & (0x80 >> col))) continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const int x = int(call.x) + col * scale + dx;
                            const int y = int(call.y) + row * scale + dy;
                            // Ink may hang over the window's edge; without this clip it would be
                            // written outside mask or into a neighbouring row.
                            if (x >= 0 && x < W && y >= 0 && y < H) mask[std::size_t(y) * W + x] = 1;
                        }
                    }
                }
            }
        }
        return mask;
    }

    TDemo demo;
    TFrameBytes frame;
};

// Which waveform images cover a window pixel: image j of a channel spans x 2j-8 .. 2j-5 and
// y 32s-62 .. 32s+37.
bool Covered(const std::vector<float>& samples, int x, int y)
{
    // At sample 1 the top is 32 - 62 = -30, so rows up to 69 are covered; at -1 it is -94 and they
    // end at row 5.
    for (int j = 0; j < 400; ++j) {
        const int left = 2 * j - 8;
        const int top = int(samples[j] * 32.0f) - 62;
        if (x >= left && x < left + 4 && y >= top && y < top + 100) return true;
    }
    return false;
}

TEST_F(CompositingTest, StencilIsSetExactlyOnTheMaskGlyphInk)
{
    for (int updates = 0; updates < 3; ++updates) {
        Compose();
        const auto expected = ExpectedMask();
        int mismatches = 0, inked = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                inked += expected[std::size_t(y) * W + x];
                mismatches += (StencilAt(x, y) != expected[std::size_t(y) * W + x]);
            }
        }
        // Without this floor, a blank mask and a blank stencil would agree and the test would
        // prove nothing.
        EXPECT_GT(inked, 10000);
        EXPECT_EQ(mismatches, 0) << "after " << updates << " updates";
        for (int i = 0; i < 37; ++i) demo.maskScroller.Update();
    }
}

TEST_F(CompositingTest, InsideTheLettersOnlyWaveformColoursOutsideOnlyTheBackground)
{
    // Left covers x below about 592, right from about 192: red, magenta, blue bands, black below.
    for (int j = 0; j < 400; ++j) {
        // With these samples, rows 6 to 69 are red up to x 191, magenta from 192 to 593 and blue
        // from there to 793; from row 70 down the letters stay black.
        demo.leftBands.sdata[j] = j < 300 ? 1.0f : -1.0f;
        demo.rightBands.sdata[j] = j >= 100 ? 1.0f : -1.0f;
    }
    Compose();
    const auto mask = ExpectedMask();
    int seen[4] = {0, 0, 0, 0};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const Pixel p = At(x, y);
            if (mask[std::size_t(y) * W + x]) {
                const bool l = Covered(demo.leftBands.sdata, x, y);
                const bool r = Covered(demo.rightBands.sdata, x, y);
                const Pixel want{l ? 255 : 0, 0, r ? 255 : 0};
                ASSERT_EQ(p, want) << "inside at " << x << "," << y;
                // Index 0 is black, 1 red (left only), 2 blue (right only) and 3 magenta; the
                // check after the loops makes sure that the letters really crossed all four.
                ++seen[(l ? 1 : 0) + (r ? 2 : 0)];
            } else {
                ASSERT_TRUE(p.r == p.g && p.g == p.b && p.r >= 32 && p.r <= 64)
                    << "outside at " << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
            }
        }
    }
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(seen[kind], 100) << "kind " << kind;
}

TEST_F(CompositingTest, BackgroundGreysFollowTheLatticeAndLaterTilesCoverEarlierOnes)
{
    demo.maskScroller.Init(u" ", 0, 10);  // no letters: the background fills the window
    Compose();
    for (int y = 0; y < H; y += 7) {
        for (int x = 0; x < W; x += 5) {
            // Tiles are 32 high but rows step by 16, so a later row covers the lower half of the
            // one before, and letting the last match win repeats that order. At (0, 0) rows -1 and
            // 0 both match, and row 0 gives the grey. A spot that no tile reaches keeps -1, which
            // no pixel equals.
            int grey = -1;
            for (int r = -1; r <= 38; ++r) {
                for (int c = -1; c <= 13; ++c) {
                    // For row -1, r % 2 is -1, which shifts the row left by 32 instead of right.
                    const int left = 64 * c + 32 * (r % 2) + 2;
                    const int top = 16 * r - 12;
                    if (x >= left && x < left + 64 && y >= top && y < top + 32) grey = BackgroundGrey(0, r, c);
                }
            }
            ASSERT_EQ(At(x, y), (Pixel{grey, grey, grey})) << x << "," << y;
            EXPECT_EQ(StencilAt(x, y), 0);
        }
    }
}

TEST_F(CompositingTest, CreditsCycleThroughClampedColours)
{
    demo.maskScroller.Init(u" ", 0, 10);
    demo.creditsScroller.Init(u"\x7f", 554, 2);  // the solid block glyph, repeated along the line
    demo.creditsScroller.DefineMovement(0.0f, 0.0f, 0.0f, 0);
    const struct {
        int clock;
        Pixel want;
    } cases[] = {{0, {255, 0, 0}}, {90, {127, 0, 255}}};
    for (const auto& c : cases) {
        demo.beatClock = c.clock;
        Compose();
        // Finds the glyph's first inked row, then the first inked column in it, so that the
        // sampled point lies on ink and not on background; at scale 2 both offsets double.
        const TGlyph* block = BuiltinGlyph(127);
        ASSERT_NE(block, nullptr);
        int row = 0;
        while (row < FONT_HEIGHT && (*block)[row] == 0) ++row;
        int col = 0;
        while (col < FONT_WIDTH && !((*block)[row] & (0x80 >> col))) ++col;
        // Slot 1 of the credits sits at x 16 with a flat wave at y 554.
        EXPECT_EQ(At(16 + col * 2, 554 + row * 2), c.want) << "beatClock " << c.clock;
    }
}

}  // namespace
