#include "demo/compositing.h"

#include "platform/system/degrees.h"
#include "platform/graphics/draw2d.h"
#include "platform/graphics/opengl.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int WAVEFORM_POINTS = 400;
constexpr float WAVEFORM_ORIGIN_Y = -62.0f;

constexpr int LATTICE_FIRST_ROW = -1;
constexpr int LATTICE_LAST_ROW = 38;
constexpr int LATTICE_FIRST_COLUMN = -1;
constexpr int LATTICE_LAST_COLUMN = 13;
constexpr float LATTICE_ORIGIN_X = 2.0f;
constexpr float LATTICE_ORIGIN_Y = -12.0f;
// From row 0 on, four rows down or two columns right is the same tile in the same grey class.
constexpr int LATTICE_PERIOD_X = 128;
constexpr int LATTICE_PERIOD_Y = 64;

struct TRect {
    float x0, y0, x1, y1;
    bool Overlaps(const TRect& other) const
    {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

void ClearFrame(TDraw2DDriver& driver)
{
    driver.Clear();
    driver.Flush();
    glClear(GL_STENCIL_BUFFER_BIT);
}

// The depth buffer is never used, and with it the combined depth and stencil buffer clears
// as a whole instead of bit by bit.
void ClearFrameWithDepth(TDraw2DDriver& driver)
{
    driver.Clear();
    driver.Flush();
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void MaskPass(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.Flush();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver.SetBlend(SOLIDBLEND);
    driver.SetAlpha(1.0f);
    scene.maskScroller.Draw();
}

void WaveformPassSetup(TDraw2DDriver& driver)
{
    driver.Flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    driver.SetBlend(ALPHABLEND);
    driver.SetOrigin(0.0f, WAVEFORM_ORIGIN_Y);
    driver.SetScale(1.0f, 1.0f);
    driver.SetColor(255, 0, 0);
}

// Blue and alpha only, so that the red of the left channel stays where both overlap.
void SecondWaveformChannel(TDraw2DDriver& driver)
{
    driver.SetColor(0, 0, 255);
    driver.Flush();
    glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
}

int WaveformMarks(const std::vector<float>& samples)
{
    return std::min(WAVEFORM_POINTS, static_cast<int>(samples.size()));
}

float WaveformMarkY(const std::vector<float>& samples, int j)
{
    return samples[j] * 32.0f;
}

void DrawWaveform(TDraw2DDriver& driver, TImage& image, const std::vector<float>& samples)
{
    for (int j = 0; j < WaveformMarks(samples); ++j) {
        driver.DrawImage(image, float(2 * j - 8), WaveformMarkY(samples, j), 0);
    }
}

void WaveformPass(TDraw2DDriver& driver, const TFrameScene& scene)
{
    WaveformPassSetup(driver);
    DrawWaveform(driver, scene.waveformImage, scene.leftSamples);
    SecondWaveformChannel(driver);
    DrawWaveform(driver, scene.waveformImage, scene.rightSamples);
}

void OutsidePassSetup(TDraw2DDriver& driver)
{
    driver.Flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    driver.SetBlend(ALPHABLEND);
    driver.SetScale(1.0f, 1.0f);
    driver.SetOrigin(LATTICE_ORIGIN_X, LATTICE_ORIGIN_Y);
}

float LatticeX(int row, int column)
{
    return float(64 * column + 32 * (row % 2));
}

float LatticeY(int row)
{
    return float(16 * row);
}

void BackgroundPattern(TDraw2DDriver& driver, const TFrameScene& scene)
{
    for (int r = LATTICE_FIRST_ROW; r <= LATTICE_LAST_ROW; ++r) {
        for (int c = LATTICE_FIRST_COLUMN; c <= LATTICE_LAST_COLUMN; ++c) {
            const int grey = BackgroundGrey(scene.beatClock, r, c);
            driver.SetColor(grey, grey, grey);
            driver.DrawImage(scene.tileBackgroundImage, LatticeX(r, c), LatticeY(r), 0);
        }
    }
}

void Credits(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.SetBlend(ALPHABLEND);
    driver.SetAlpha(1.0f);
    const TRGB color = CreditsColor(scene.beatClock);
    driver.SetColor(color.r, color.g, color.b);
    scene.creditsScroller.Draw();
}

// ---- The fast path: the same pixels from fewer fragments.

// The background pattern's tiles that can reach a window rectangle, in their order and colours;
// the others would draw nothing there.
void BackgroundPatternWithin(TDraw2DDriver& driver, const TFrameScene& scene, const TRect& area)
{
    const TImage& image = scene.tileBackgroundImage;
    for (int r = LATTICE_FIRST_ROW; r <= LATTICE_LAST_ROW; ++r) {
        for (int c = LATTICE_FIRST_COLUMN; c <= LATTICE_LAST_COLUMN; ++c) {
            const float x0 = LatticeX(r, c) + LATTICE_ORIGIN_X - image.handle_x;
            const float y0 = LatticeY(r) + LATTICE_ORIGIN_Y - image.handle_y;
            if (!area.Overlaps({x0, y0, x0 + image.width, y0 + image.height})) continue;
            const int grey = BackgroundGrey(scene.beatClock, r, c);
            driver.SetColor(grey, grey, grey);
            driver.DrawImage(scene.tileBackgroundImage, LatticeX(r, c), LatticeY(r), 0);
        }
    }
}

bool PowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The first window row from which the background repeats every 128 x 64 pixels, if it does: the
// tiles sample exactly (power-of-two sizes on whole pixels), the tiles the loops leave out would
// not reach the window, and row -1 (where r / 2 rounds toward zero) ends above it.
std::optional<int> BackgroundRepeatsFrom(const TImage& image)
{
    const int width = image.width, height = image.height;
    if (!PowerOfTwo(width) || !PowerOfTwo(height) || image.pixels.size() < std::size_t(width) * height * 4 ||
        image.handle_x != std::floor(image.handle_x) || image.handle_y != std::floor(image.handle_y)) {
        return std::nullopt;
    }
    const int hx = static_cast<int>(image.handle_x), hy = static_cast<int>(image.handle_y);
    const int ox = static_cast<int>(LATTICE_ORIGIN_X), oy = static_cast<int>(LATTICE_ORIGIN_Y);
    const int leftOut = 64 * (LATTICE_FIRST_COLUMN - 1) + 32 + ox - hx;   // odd rows reach furthest right
    const int rightOut = 64 * (LATTICE_LAST_COLUMN + 1) + ox - hx;        // even rows start furthest left
    const int belowOut = 16 * (LATTICE_LAST_ROW + 1) + oy - hy;
    if (leftOut + width > 0 || rightOut < FRAME_WIDTH || belowOut < FRAME_HEIGHT) return std::nullopt;
    const int top = std::max(0, 16 * LATTICE_FIRST_ROW + oy - hy + height);
    if (top + LATTICE_PERIOD_Y > FRAME_HEIGHT) return std::nullopt;
    return top;
}

void RestoreDrawingState(TDraw2DDriver& driver, const TDraw2DGraphics& saved)
{
    driver.SetBlend(saved.blend);
    driver.SetColor(saved.color_red, saved.color_green, saved.color_blue);
    driver.SetAlpha(saved.alpha);
    driver.SetOrigin(saved.origin_x, saved.origin_y);
    driver.SetScale(saved.scale_x, saved.scale_y);
}

// Draws one period of the background at the top-left of its repeating part, on the freshly
// cleared frame where every pixel is still outside the letters, takes it into cell and clears it
// again. The drawing state is left as the previous frame left it, which the passes rely on.
void GrabBackgroundCell(TDraw2DDriver& driver, const TFrameScene& scene, int top, TImage& cell)
{
    const TDraw2DGraphics saved = driver.State();
    driver.Flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    driver.SetBlend(ALPHABLEND);
    driver.SetAlpha(1.0f);
    driver.SetScale(1.0f, 1.0f);
    driver.SetOrigin(LATTICE_ORIGIN_X, LATTICE_ORIGIN_Y);
    driver.SetClip(0, top, LATTICE_PERIOD_X, LATTICE_PERIOD_Y);
    BackgroundPatternWithin(driver, scene, {0.0f, float(top), float(LATTICE_PERIOD_X), float(top + LATTICE_PERIOD_Y)});
    cell.width = LATTICE_PERIOD_X;
    cell.height = LATTICE_PERIOD_Y;
    cell.flags = 0;
    driver.GrabImage(cell, 0, top);
    driver.Clear();
    driver.ResetClip();
    RestoreDrawingState(driver, saved);
}

// The rows above the repeating part as the pattern draws them, the rest copied from the cell.
void TiledBackground(TDraw2DDriver& driver, const TFrameScene& scene, int top, TImage& cell)
{
    if (top > 0) {
        driver.SetClip(0, 0, FRAME_WIDTH, top);
        BackgroundPatternWithin(driver, scene, {0.0f, 0.0f, float(FRAME_WIDTH), float(top)});
        driver.ResetClip();
    }
    driver.TileImage(cell, 0, top, FRAME_WIDTH, FRAME_HEIGHT - top);
}

// Rows of the image with any alpha above 0; none when it is blank.
struct TRows {
    int first, last;
};

std::optional<TRows> VisibleRows(const TImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4) {
        return std::nullopt;
    }
    std::optional<TRows> rows;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.width * 4;
        for (int x = 0; x < image.width; ++x) {
            if (row[x * 4 + 3] == 0) continue;
            if (!rows) rows = TRows{y, y};
            rows->last = y;
            break;
        }
    }
    return rows;
}

// A new clip band once the marks of a band spread over more rows than this.
constexpr float WAVEFORM_BAND_SPREAD = 8.0f;

// The marks of one channel in runs of neighbours, each run clipped to the window rows that its
// visible image rows can reach (one pixel of margin either side for the filter and for rounding):
// the rows above, transparent in the image, are most of each mark.
void DrawWaveformInBands(TDraw2DDriver& driver, TImage& image, const TRows& rows, const std::vector<float>& samples)
{
    const float handle = image.handle_y;
    const auto top = [&](int j) { return WaveformMarkY(samples, j) + WAVEFORM_ORIGIN_Y - handle; };
    const int marks = WaveformMarks(samples);
    for (int start = 0; start < marks;) {
        float low = top(start), high = low;
        int end = start + 1;
        for (; end < marks; ++end) {
            const float t = top(end);
            if (std::max(high, t) - std::min(low, t) > WAVEFORM_BAND_SPREAD) break;
            low = std::min(low, t);
            high = std::max(high, t);
        }
        const int y0 = static_cast<int>(std::floor(low)) + rows.first - 2;
        const int y1 = static_cast<int>(std::ceil(high)) + rows.last + 2;
        driver.SetClip(0, y0, FRAME_WIDTH, y1 - y0);
        for (int j = start; j < end; ++j) {
            driver.DrawImage(image, float(2 * j - 8), WaveformMarkY(samples, j), 0);
        }
        start = end;
    }
}

void WaveformPassInBands(TDraw2DDriver& driver, const TFrameScene& scene)
{
    const std::optional<TRows> rows = VisibleRows(scene.waveformImage);
    WaveformPassSetup(driver);
    if (rows) DrawWaveformInBands(driver, scene.waveformImage, *rows, scene.leftSamples);
    SecondWaveformChannel(driver);
    if (rows) DrawWaveformInBands(driver, scene.waveformImage, *rows, scene.rightSamples);
    driver.ResetClip();
}

}  // namespace

int BackgroundGrey(int beatClock, int row, int column)
{
    const int a = column - row / 2 + 20;
    const int b = row + a + 1;
    // In double: 4 * beatClock would overflow 32 bits long before the clock itself does.
    const double phase = 4.0 * beatClock + 90 * (a % 2) + 180 * (b % 2);
    return static_cast<int>(48.0 + 16.0 * SinDegrees(phase));
}

TRGB CreditsColor(int beatClock)
{
    const double angle = beatClock;
    return TRGB{
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle)),
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle + 120.0)),
        static_cast<int>(127.0 + 256.0 * CosDegrees(angle + 240.0)),
    };
}

void ComposeFrameReference(const TFrameScene& scene)
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    ClearFrame(driver);
    MaskPass(driver, scene);
    WaveformPass(driver, scene);
    OutsidePassSetup(driver);
    BackgroundPattern(driver, scene);
    driver.SetOrigin(0.0f, 0.0f);
    scene.tileMap.Draw();
    Credits(driver, scene);
}

void ComposeFrame(const TFrameScene& scene)
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    ClearFrameWithDepth(driver);
    const std::optional<int> repeatsFrom = BackgroundRepeatsFrom(scene.tileBackgroundImage);
    TImage cell;
    if (repeatsFrom) GrabBackgroundCell(driver, scene, *repeatsFrom, cell);
    MaskPass(driver, scene);
    WaveformPassInBands(driver, scene);
    OutsidePassSetup(driver);
    if (repeatsFrom) {
        TiledBackground(driver, scene, *repeatsFrom, cell);
    } else {
        BackgroundPattern(driver, scene);
    }
    driver.SetOrigin(0.0f, 0.0f);
    scene.tileMap.Draw();
    Credits(driver, scene);
}
