#include "icon.h"

#include "platform/graphics/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace media {

namespace {

constexpr char LETTER = 'V';
constexpr int SUPERSAMPLE = 4;

struct Rgb {
    double r, g, b;
};

constexpr Rgb TOP{1.0, 0.42, 0.78};
constexpr Rgb TOP_LIT{1.0, 0.74, 0.91};
constexpr Rgb TOP_SHADED{0.80, 0.26, 0.60};
constexpr Rgb SIDE_NEAR{0.36, 0.44, 1.0};
constexpr Rgb SIDE_FAR{0.96, 0.55, 0.12};

// The ink of the letter: rows and columns of the glyph, trimmed to what is drawn.
struct Letter {
    int left = FONT_WIDTH, top = FONT_HEIGHT, right = -1, bottom = -1;
    const TGlyph* glyph = BuiltinGlyph(LETTER);

    Letter()
    {
        for (int y = 0; y < FONT_HEIGHT; ++y)
            for (int x = 0; x < FONT_WIDTH; ++x)
                if (Ink(x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
    }
    bool Ink(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < FONT_WIDTH && y < FONT_HEIGHT && ((*glyph)[y] >> (7 - x) & 1);
    }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Coverage of the rounded square at a point: corners of radius r.
bool InRoundedSquare(double x, double y, int size, double r)
{
    const double cx = std::clamp(x, r, size - r), cy = std::clamp(y, r, size - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

}  // namespace

RgbaImage MakeIcon(int size)
{
    const Letter letter;
    const int cell = std::max(1, size * 3 / 32);  // one glyph pixel
    // The blocks' sides, down and to the right; none below 32 px, where they would fill the gap.
    const int depth = cell / 3;
    const int rim = cell >= 4 ? std::max(1, cell / 6) : 0;
    const int x0 = (size - letter.Width() * cell - depth) / 2;
    const int y0 = (size - letter.Height() * cell - depth) / 2;
    const double radius = size / 6.0;

    // Which glyph pixel covers an icon pixel at a shift of k down and right, if any.
    auto inkAt = [&](int x, int y, int k, int& gx, int& gy) {
        const int dx = x - x0 - k, dy = y - y0 - k;
        if (dx < 0 || dy < 0) return false;
        gx = dx / cell, gy = dy / cell;
        return letter.Ink(letter.left + gx, letter.top + gy);
    };

    RgbaImage image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < SUPERSAMPLE; ++sy)
                for (int sx = 0; sx < SUPERSAMPLE; ++sx)
                    covered += InRoundedSquare(x + (sx + 0.5) / SUPERSAMPLE, y + (sy + 0.5) / SUPERSAMPLE, size, radius);
            if (covered == 0) continue;
            const double alpha = covered / double(SUPERSAMPLE * SUPERSAMPLE);
            // Dark, a little lighter at the top, as the background pattern is lit from above.
            const double v = 1.0 - double(y) / size;
            Rgb colour{0.07 + 0.07 * v, 0.06 + 0.06 * v, 0.10 + 0.09 * v};
            int gx = 0, gy = 0;
            if (inkAt(x, y, 0, gx, gy)) {
                const int ix = x - x0 - gx * cell, iy = y - y0 - gy * cell;
                colour = TOP;
                if (ix < rim || iy < rim) colour = TOP_LIT;
                else if (ix >= cell - rim || iy >= cell - rim) colour = TOP_SHADED;
            } else {
                for (int k = 1; k <= depth; ++k) {
                    if (!inkAt(x, y, k, gx, gy)) continue;
                    colour = 2 * k <= depth ? SIDE_NEAR : SIDE_FAR;
                    break;
                }
            }
            image.Set(x, y, colour.r, colour.g, colour.b, alpha);
        }
    }
    return image;
}

std::vector<std::uint8_t> IconFile()
{
    std::vector<std::vector<std::uint8_t>> entries;
    for (int size : ICON_SIZES) entries.push_back(EncodePng(MakeIcon(size)));
    std::vector<std::uint8_t> ico;
    auto put16 = [&ico](unsigned v) {
        ico.push_back(std::uint8_t(v));
        ico.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&put16](std::size_t v) {
        put16(unsigned(v & 0xFFFF));
        put16(unsigned(v >> 16));
    };
    put16(0);  // reserved
    put16(1);  // an icon, not a cursor
    put16(unsigned(entries.size()));
    std::size_t offset = 6 + 16 * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int size = ICON_SIZES[i];
        ico.push_back(std::uint8_t(size == 256 ? 0 : size));  // 0 stands for 256
        ico.push_back(std::uint8_t(size == 256 ? 0 : size));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16(1);   // colour planes
        put16(32);  // bits per pixel
        put32(entries[i].size());
        put32(offset);
        offset += entries[i].size();
    }
    for (const auto& entry : entries) ico.insert(ico.end(), entry.begin(), entry.end());
    return ico;
}

std::string ByteArraySource(std::span<const std::uint8_t> bytes)
{
    std::string text = "// Made by vx_make_icon (tools/media), which `make media` runs; not edited by hand.\n";
    char hex[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        text += hex;
        text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return text;
}

}  // namespace media
