/*
 * Builds the logo's tiles from a text map and draws them in four passes that rise with the music.
 * Init turns each marked cell into a tile with a fixed screen position and a fixed mix of the two
 * channels. Draw then sets the blending of a layer and has every tile read the current amplitudes
 * through the static spans and lift itself by the layer's share. Init must therefore come before
 * Draw, and the spans and the picture are shared by all maps.
 */
#include "tilelogo/tile_map.h"

#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/system/stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

constexpr int LAYERS = 4;
constexpr double MAX_LIFT = 200.0;

struct TLayerState {
    int blend;
    int red, green, blue;
    float alpha;
};

constexpr std::array<TLayerState, LAYERS> LAYER_STATES{{
    {ALPHABLEND, 255, 128, 0, 1.0f},
    {ALPHABLEND, 96, 0, 255, 0.75f},
    {LIGHTBLEND, 128, 255, 240, 0.75f},
    {ALPHABLEND, 255, 0, 132, 0.5f},
}};

// The tiles index the amplitudes by column without a check, so every column up to WIDTH - 1 needs
// an entry.
void RequireBands(const std::vector<float>& amps, const char* which)
{
    if (amps.size() < static_cast<std::size_t>(TTileMap::WIDTH)) {
        throw std::invalid_argument(std::string("TTileMap::Init: the ") + which + " amplitude array holds " +
                                    std::to_string(amps.size()) + " entries, at least " +
                                    std::to_string(TTileMap::WIDTH) + " are needed");
    }
}

}  // namespace

std::shared_ptr<TImage> TTileMap::tileImage;
std::span<const float> TTileMap::lfAmps;
std::span<const float> TTileMap::rtAmps;

TTile& TTile::Init(int ix, int iy, float lf, float rt)
{
    this->ix = ix;
    this->iy = iy;
    // A step along the row goes right and up, a step to the next row right and down: column 3, row
    // 2 lies at x = 80, y = -8 from the map's origin.
    x = ix * XPERX + iy * XPERY;
    y = ix * YPERX + iy * YPERY;
    listensLf = lf;
    listensRt = rt;
    listensIdx = ix;
    return *this;
}

void TTile::Draw(float fraction)
{
    if (!TTileMap::tileImage) return;
    // With amplitudes 0.5 left and 0.25 right, a tile of row 3 (half of each channel) gets 0.375
    // and a lift of 75; the four layers then raise it by 18.75, 37.5, 56.25 and 75.
    const double bounce = static_cast<double>(TTileMap::lfAmps[listensIdx]) * listensLf +
                          static_cast<double>(TTileMap::rtAmps[listensIdx]) * listensRt;
    const int lift = static_cast<int>(MAX_LIFT * bounce);
    const double top = y - static_cast<double>(lift) * fraction;
    CurrentGraphicsDriver().DrawImage(*TTileMap::tileImage, static_cast<float>(x), static_cast<float>(top));
}

TTileMap& TTileMap::Init(std::string_view path, const std::vector<float>& lfAmpsArray,
                         const std::vector<float>& rtAmpsArray)
{
    std::string reason;
    std::unique_ptr<TStream> stream = TStream::ReadFile(path, &reason);
    if (!stream) {
        throw std::runtime_error("cannot open the logo map \"" + std::string(path) + "\": " + reason);
    }
    return Init(*stream, lfAmpsArray, rtAmpsArray);
}

TTileMap& TTileMap::Init(TStream& stream, const std::vector<float>& lfAmpsArray,
                         const std::vector<float>& rtAmpsArray)
{
    // Both checks come before anything is changed, so a throw leaves the earlier spans, the tiles
    // and the stream as they were.
    RequireBands(lfAmpsArray, "left");
    RequireBands(rtAmpsArray, "right");
    // The spans point into the caller's vectors, which must outlive the drawing and must not
    // reallocate meanwhile.
    lfAmps = lfAmpsArray;
    rtAmps = rtAmpsArray;
    for (int r = 0; r < HEIGHT; ++r) {
        const std::string line = stream.ReadLine();
        // The divisor is HEIGHT, not HEIGHT - 1: the last row still hears the right channel.
        const float lf = static_cast<float>(r / 6.0);
        const float rt = static_cast<float>(1.0 - lf);
        // A short or missing line just gives fewer tiles, and characters beyond WIDTH are ignored,
        // which keeps the column a valid amplitude index.
        const int columns = std::min(WIDTH, static_cast<int>(line.size()));
        for (int c = 0; c < columns; ++c) {
            if (line[c] != ' ') tiles.emplace_back().Init(c, r, lf, rt);
        }
    }
    stream.Close();
    return *this;
}

void TTileMap::Draw()
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    driver.SetOrigin(static_cast<float>(x), static_cast<float>(y));
    // The layers are the outer loop, so that each one is blended over all the tiles of those below
    // it.
    for (int layer = 0; layer < LAYERS; ++layer) {
        const float fraction = static_cast<float>((layer + 1) / 4.0);
        SetLayerBlendings(layer);
        for (TTile& tile : tiles) tile.Draw(fraction);
    }
    // Only the origin is put back; the last layer's blend, colour and alpha stay set.
    driver.SetOrigin(0.0f, 0.0f);
}

void TTileMap::SetLayerBlendings(int layer)
{
    // A layer out of range leaves the driver's state alone.
    if (layer < 0 || layer >= LAYERS) return;
    const TLayerState& s = LAYER_STATES[layer];
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    driver.SetBlend(s.blend);
    driver.SetColor(s.red, s.green, s.blue);
    driver.SetAlpha(s.alpha);
}
