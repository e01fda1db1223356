#include "demo/compositing.h"

#include "platform/system/degrees.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/font.h"
#include "platform/graphics/glyph_layout.h"
#include "platform/graphics/opengl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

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
    GL().Clear(GL_STENCIL_BUFFER_BIT);
}

// The depth buffer is never used, and with it the combined depth and stencil buffer clears
// as a whole instead of bit by bit.
void ClearFrameWithDepth(TDraw2DDriver& driver)
{
    driver.Clear();
    driver.Flush();
    GL().Clear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void MaskPass(TDraw2DDriver& driver, const TFrameScene& scene)
{
    driver.Flush();
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GL().StencilFunc(GL_ALWAYS, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    driver.SetBlend(SOLIDBLEND);
    driver.SetAlpha(1.0f);
    scene.maskScroller.Draw();
}

void WaveformPassSetup(TDraw2DDriver& driver)
{
    driver.Flush();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL().StencilFunc(GL_EQUAL, 1, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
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
    GL().ColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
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
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL().StencilFunc(GL_EQUAL, 0, 0xFF);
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

struct TLatticeTile {
    int row, column, grey;
};

// The background pattern's tiles that can reach a window rectangle, in their order and with
// their greys; the others would draw nothing there.
std::vector<TLatticeTile> BackgroundTilesWithin(const TFrameScene& scene, const TRect& area)
{
    const TImage& image = scene.tileBackgroundImage;
    std::vector<TLatticeTile> tiles;
    for (int r = LATTICE_FIRST_ROW; r <= LATTICE_LAST_ROW; ++r) {
        for (int c = LATTICE_FIRST_COLUMN; c <= LATTICE_LAST_COLUMN; ++c) {
            const float x0 = LatticeX(r, c) + LATTICE_ORIGIN_X - image.handle_x;
            const float y0 = LatticeY(r) + LATTICE_ORIGIN_Y - image.handle_y;
            if (area.Overlaps({x0, y0, x0 + image.width, y0 + image.height})) {
                tiles.push_back({r, c, BackgroundGrey(scene.beatClock, r, c)});
            }
        }
    }
    return tiles;
}

void DrawBackgroundTiles(TDraw2DDriver& driver, const TFrameScene& scene, const std::vector<TLatticeTile>& tiles)
{
    for (const TLatticeTile& tile : tiles) {
        driver.SetColor(tile.grey, tile.grey, tile.grey);
        driver.DrawImage(scene.tileBackgroundImage, LatticeX(tile.row, tile.column), LatticeY(tile.row), 0);
    }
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

// Draws one period of the background at the top-left of its repeating part, on that part of the
// window cleared as a frame starts, where every pixel is outside the letters, and takes it into
// cell. Only this corner is drawn before the grab waits for it; the frame is cleared afterwards.
// The drawing state is left as the previous frame left it, which the passes rely on.
void GrabBackgroundCell(TDraw2DDriver& driver, const TFrameScene& scene, int top,
                        const std::vector<TLatticeTile>& tiles, TImage& cell)
{
    const TDraw2DGraphics saved = driver.State();
    driver.SetClip(0, top, LATTICE_PERIOD_X, LATTICE_PERIOD_Y);
    driver.Flush();
    GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ClearFrameWithDepth(driver);
    GL().StencilFunc(GL_EQUAL, 0, 0xFF);
    GL().StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    driver.SetBlend(ALPHABLEND);
    driver.SetAlpha(1.0f);
    driver.SetScale(1.0f, 1.0f);
    driver.SetOrigin(LATTICE_ORIGIN_X, LATTICE_ORIGIN_Y);
    DrawBackgroundTiles(driver, scene, tiles);
    cell.width = LATTICE_PERIOD_X;
    cell.height = LATTICE_PERIOD_Y;
    cell.flags = 0;
    driver.GrabImage(cell, 0, top);
    driver.ResetClip();
    RestoreDrawingState(driver, saved);
}

TRect CellArea(int top)
{
    return {0.0f, float(top), float(LATTICE_PERIOD_X), float(top + LATTICE_PERIOD_Y)};
}

bool SameImage(const TImage& a, const TImage& b)
{
    return a.width == b.width && a.height == b.height && a.flags == b.flags && a.handle_x == b.handle_x &&
           a.handle_y == b.handle_y && a.pixels == b.pixels;
}

// Starts the cache afresh unless its cells were drawn from this image, clear colour and place.
void ValidateCache(TFrameCache& cache, const TImage& background, const std::array<int, 3>& clear, int top)
{
    if (SameImage(cache.background, background) && cache.clear == clear && cache.top == top &&
        cache.cells.size() < TFrameCache::MAX_CELLS) {
        return;
    }
    cache.cells.clear();
    cache.background = background;
    cache.background.texture.reset();  // only compared, never drawn
    cache.clear = clear;
    cache.top = top;
}

// The period of the background for this frame: the cell an earlier frame drew with the same
// greys when the cache holds one, else drawn and grabbed now (and kept when there is a cache).
TImage& BackgroundCell(TDraw2DDriver& driver, const TFrameScene& scene, int top, TImage& uncached)
{
    const std::vector<TLatticeTile> tiles = BackgroundTilesWithin(scene, CellArea(top));
    TFrameCache* cache = scene.cache;
    if (!cache) {
        GrabBackgroundCell(driver, scene, top, tiles, uncached);
        return uncached;
    }
    const TDraw2DGraphics& state = driver.State();
    ValidateCache(*cache, scene.tileBackgroundImage, {state.clear_red, state.clear_green, state.clear_blue}, top);
    std::vector<int> greys;
    for (const TLatticeTile& tile : tiles) greys.push_back(tile.grey);
    for (TFrameCache::TCell& cell : cache->cells) {
        if (cell.greys == greys) return cell.image;
    }
    TFrameCache::TCell& cell = cache->cells.emplace_back();
    cell.greys = std::move(greys);
    GrabBackgroundCell(driver, scene, top, tiles, cell.image);
    return cell.image;
}

// The rows above the repeating part as the pattern draws them, the rest copied from the cell.
void TiledBackground(TDraw2DDriver& driver, const TFrameScene& scene, int top, TImage& cell)
{
    if (top > 0) {
        driver.SetClip(0, 0, FRAME_WIDTH, top);
        DrawBackgroundTiles(driver, scene, BackgroundTilesWithin(scene, {0.0f, 0.0f, float(FRAME_WIDTH), float(top)}));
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
    const std::size_t bytes = std::size_t(image.width) * image.height * 4;
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < bytes) {
        return std::nullopt;
    }
    const std::optional<TPixelBox> box = VisibleBox(image.width, image.height, image.pixels.data());
    if (!box) return std::nullopt;
    return TRows{box->y0, box->y1 - 1};
}

// Window rows, column by column, where the mask pass can set the stencil: the ink of every glyph
// it draws, a pixel wider all round. Nothing of the waveforms shows outside them.
class TMaskInk {
public:
    TMaskInk()
    {
        top.fill(FRAME_HEIGHT);
        bottom.fill(0);
    }

    void AddBlock(float x0, float y0, float x1, float y1)
    {
        const int left = std::max(static_cast<int>(std::floor(std::min(x0, x1))) - 1, 0);
        const int right = std::min(static_cast<int>(std::ceil(std::max(x0, x1))) + 1, FRAME_WIDTH);
        const int up = static_cast<int>(std::floor(std::min(y0, y1))) - 1;
        const int down = static_cast<int>(std::ceil(std::max(y0, y1))) + 1;
        for (int x = left; x < right; ++x) {
            top[x] = std::min(top[x], up);
            bottom[x] = std::max(bottom[x], down);
        }
    }
    void AddEverything() { AddBlock(0.0f, 0.0f, float(FRAME_WIDTH), float(FRAME_HEIGHT)); }

    // The rows [first, second) that may hold ink in window columns [x0, x1); empty when first >= second.
    std::pair<int, int> Rows(int x0, int x1) const
    {
        std::pair<int, int> rows{FRAME_HEIGHT, 0};
        for (int x = std::max(x0, 0); x < std::min(x1, FRAME_WIDTH); ++x) {
            rows = {std::min(rows.first, top[x]), std::max(rows.second, bottom[x])};
        }
        return rows;
    }

private:
    std::array<int, FRAME_WIDTH> top, bottom;
};

// Draws nothing and notes where the ink of the text drawn through it would land, laid out as the
// drivers lay out text.
class TInkProbeDriver final : public TDraw2DDriver {
public:
    TMaskInk ink;

    void Clear() override {}
    void DrawImage(TImage&, float, float, int) override { ink.AddEverything(); }
    void DrawString(std::string_view text, float x, float y) override
    {
        const float sx = state.scale_x, sy = state.scale_y;
        LayOutText(text, x, y, state, [&](const TGlyphCell& cell) {
            const TGlyph& glyph = *BuiltinGlyph(cell.code);
            for (int column = 0; column < FONT_WIDTH; ++column) {
                int first = FONT_HEIGHT, last = -1;
                for (int row = 0; row < FONT_HEIGHT; ++row) {
                    if (!(glyph[row] & (0x80 >> column))) continue;
                    first = std::min(first, row);
                    last = row;
                }
                if (last >= first) {
                    ink.AddBlock(cell.x + column * sx, cell.y + first * sy, cell.x + (column + 1) * sx,
                                 cell.y + (last + 1) * sy);
                }
            }
        });
    }
    void GrabImage(TImage&, int, int) override {}
    void TileImage(TImage&, int, int, int, int) override { ink.AddEverything(); }
    void Flip(int) override {}
};

// Where the mask scroller's ink will land, from a rehearsal of its drawing in the state that the
// mask pass draws it in.
TMaskInk RehearseMask(const TFrameScene& scene, const TDraw2DGraphics& state)
{
    TInkProbeDriver probe;
    probe.SetOrigin(state.origin_x, state.origin_y);
    probe.SetScale(state.scale_x, state.scale_y);
    TDraw2DDriver& previous = CurrentGraphicsDriver();
    const int flags = GraphicsDefaultFlags();
    SetGraphicsDriver(probe, flags);
    scene.maskScroller.Draw();
    SetGraphicsDriver(previous, flags);
    return probe.ink;
}

// A new clip once the edges of the rows that a run of marks can change spread further than this.
constexpr int WAVEFORM_BAND_SPREAD = 16;

// The marks of one channel in runs of neighbours, each run clipped to the window rows its marks
// can change: rows that their visible image rows reach (a pixel of margin either side for the
// filter and for rounding), inside the letters. Marks that can change nothing are left out.
void DrawWaveformInBands(TDraw2DDriver& driver, TImage& image, const TRows& rows, const TMaskInk& ink,
                         const std::vector<float>& samples)
{
    const TDraw2DGraphics& state = driver.State();
    const int marks = WaveformMarks(samples);
    std::vector<std::pair<int, int>> reach(marks);
    for (int j = 0; j < marks; ++j) {
        const float x0 = float(2 * j - 8) + state.origin_x - image.handle_x;
        const float top = WaveformMarkY(samples, j) + state.origin_y - image.handle_y;
        const auto letters =
            ink.Rows(static_cast<int>(std::floor(x0)), static_cast<int>(std::ceil(x0 + image.width)));
        reach[j] = letters;
        if (std::fabs(top) < 1e6f) {  // else (not a number, say) the mark may reach any row
            reach[j] = {std::max(static_cast<int>(std::floor(top)) + rows.first - 2, letters.first),
                        std::min(static_cast<int>(std::ceil(top)) + rows.last + 2, letters.second)};
        }
    }
    const auto empty = [&](int j) { return reach[j].first >= reach[j].second; };
    for (int start = 0; start < marks;) {
        if (empty(start)) {
            ++start;
            continue;
        }
        std::pair<int, int> low = reach[start], high = reach[start];
        int end = start + 1;
        for (; end < marks && !empty(end); ++end) {
            const std::pair<int, int> r = reach[end];
            if (std::max(high.first, r.first) - std::min(low.first, r.first) > WAVEFORM_BAND_SPREAD ||
                std::max(high.second, r.second) - std::min(low.second, r.second) > WAVEFORM_BAND_SPREAD) {
                break;
            }
            low = {std::min(low.first, r.first), std::min(low.second, r.second)};
            high = {std::max(high.first, r.first), std::max(high.second, r.second)};
        }
        driver.SetClip(0, low.first, FRAME_WIDTH, high.second - low.first);
        for (int j = start; j < end; ++j) {
            driver.DrawImage(image, float(2 * j - 8), WaveformMarkY(samples, j), 0);
        }
        start = end;
    }
}

void WaveformPassInBands(TDraw2DDriver& driver, const TFrameScene& scene, const TMaskInk& ink)
{
    const std::optional<TRows> rows = VisibleRows(scene.waveformImage);
    WaveformPassSetup(driver);
    if (rows) DrawWaveformInBands(driver, scene.waveformImage, *rows, ink, scene.leftSamples);
    SecondWaveformChannel(driver);
    if (rows) DrawWaveformInBands(driver, scene.waveformImage, *rows, ink, scene.rightSamples);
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
    const std::optional<int> repeatsFrom = BackgroundRepeatsFrom(scene.tileBackgroundImage);
    TImage uncached;
    TImage* cell = repeatsFrom ? &BackgroundCell(driver, scene, *repeatsFrom, uncached) : nullptr;
    ClearFrameWithDepth(driver);
    const TMaskInk ink = RehearseMask(scene, driver.State());
    MaskPass(driver, scene);
    WaveformPassInBands(driver, scene, ink);
    OutsidePassSetup(driver);
    if (cell) {
        TiledBackground(driver, scene, *repeatsFrom, *cell);
    } else {
        BackgroundPattern(driver, scene);
    }
    driver.SetOrigin(0.0f, 0.0f);
    scene.tileMap.Draw();
    Credits(driver, scene);
}
