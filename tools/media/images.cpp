#include "images.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace media {

namespace {

constexpr int SUPERSAMPLE = 8;

struct Shade {
    bool inside = false;
    double grey = 0.0;
};

// Averages a shading function over a grid of points inside each pixel: coverage becomes alpha.
RgbaImage Rasterise(int width, int height, const std::function<Shade(double, double)>& shade)
{
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double covered = 0.0, grey = 0.0;
            for (int sy = 0; sy < SUPERSAMPLE; ++sy) {
                for (int sx = 0; sx < SUPERSAMPLE; ++sx) {
                    const Shade s = shade(x + (sx + 0.5) / SUPERSAMPLE, y + (sy + 0.5) / SUPERSAMPLE);
                    if (!s.inside) continue;
                    covered += 1.0;
                    grey += s.grey;
                }
            }
            if (covered == 0.0) continue;
            const double g = grey / covered;
            image.Set(x, y, g, g, g, covered / (SUPERSAMPLE * SUPERSAMPLE));
        }
    }
    return image;
}

double Smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Distance-like measure inside a diamond centred at (cx, cy) with half-sizes (hx, hy): 1 at the
// centre, 0 on the edge, negative outside.
double DiamondDepth(double x, double y, double cx, double cy, double hx, double hy)
{
    return 1.0 - (std::abs(x - cx) / hx + std::abs(y - cy) / hy);
}

Shade LogoTileShade(double x, double y)
{
    const double top = DiamondDepth(x, y, 16.0, 8.0, 16.0, 8.0);
    if (top >= 0.0) {
        // A bevel: a bright rim on the two upper edges, a slightly darker one on the lower edges.
        const double rim = 1.0 - Smoothstep(0.0, 0.16, top);
        const double light = 0.93 + 0.07 * (1.0 - y / 16.0);
        return {true, y < 8.0 ? light + 0.07 * rim : light - 0.1 * rim};
    }
    if (x >= 0.0 && x <= 16.0 && y >= 8.0 + x / 2.0 && y <= 16.0 + x / 2.0) {
        const double down = (y - 8.0 - x / 2.0) / 8.0;
        const double edge = x > 15.0 ? 0.06 : 0.0;  // a highlight on the front corner
        return {true, 0.78 - 0.1 * down + edge};
    }
    if (x >= 16.0 && x <= 32.0 && y >= 16.0 - (x - 16.0) / 2.0 && y <= 24.0 - (x - 16.0) / 2.0) {
        const double down = (y - 16.0 + (x - 16.0) / 2.0) / 8.0;
        return {true, 0.58 - 0.08 * down};
    }
    return {};
}

Shade BackgroundShade(double x, double y)
{
    // A pixel larger than the lattice cell at its corners, so that neighbours overlap and leave no seam.
    const double depth = DiamondDepth(x, y, 32.0, 16.0, 33.0, 16.5);
    if (depth < 0.0) return {};
    const double towardsLight = 0.5 * (-(x - 32.0) / 32.0 - (y - 16.0) / 16.0);  // from the top left
    const double pillow = 0.82 + 0.12 * Smoothstep(0.0, 0.6, depth) + 0.06 * towardsLight;
    const double groove = 0.72 + 0.28 * Smoothstep(0.0, 0.1, depth);
    return {true, pillow * groove};
}

}  // namespace

// A power-of-two size (the block fills the top 32 x 24): the drawing driver then skips the
// transparent rows exactly.
RgbaImage MakeLogoTile()
{
    return Rasterise(32, 32, LogoTileShade);
}

RgbaImage MakeBackgroundTile()
{
    return Rasterise(64, 32, BackgroundShade);
}

RgbaImage MakeWaveformMark()
{
    // Four columns at the 2-pixel step of the marks: each column of the trace is covered twice,
    // and no wider than that, since every mark is drawn with all its rows.
    constexpr int WIDTH = 4, HEIGHT = 192, FADE_END = HEIGHT;
    constexpr double ACROSS[WIDTH] = {0.6, 1.0, 1.0, 0.6};
    RgbaImage image(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        const double d = y - WAVEFORM_HEAD_ROW;
        const double head = std::exp(-d * d / (2.0 * 1.6 * 1.6));
        const double band =
            d > 0.0 ? 0.5 * std::exp(-d / 28.0) * (1.0 - d / (FADE_END - WAVEFORM_HEAD_ROW)) : 0.0;
        const double alpha = std::min(1.0, head + band);
        if (alpha < 1.0 / 512.0) continue;
        const double grey = 0.78 + 0.22 * head;
        for (int x = 0; x < WIDTH; ++x) image.Set(x, y, grey, grey, grey, alpha * ACROSS[x]);
    }
    return image;
}

}  // namespace media
