#pragma once
// The tile logo as a window on an X server shows it: the pixels of a band of the window clear of
// both scrollers that are not grey. Only the band strengths at the play position lift the logo,
// over a background of greys, so two looks differ where the sound did.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vxtest {

// Empty when the window cannot be read.
inline std::vector<bool> LogoPixels(Display* connection, const std::string& window)
{
    constexpr int TOP = 180;
    constexpr int HEIGHT = 360;
    constexpr int WIDTH = 800;
    std::vector<bool> logo;
    XImage* image = XGetImage(connection, std::stoul(window), 0, TOP, WIDTH, HEIGHT, AllPlanes, ZPixmap);
    if (!image) return logo;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            logo.push_back(std::max({r, g, b}) - std::min({r, g, b}) > 24);
        }
    }
    XDestroyImage(image);
    return logo;
}

// How many pixels two looks differ in; 0 when either is missing.
inline int ChangedPixels(const std::vector<bool>& a, const std::vector<bool>& b)
{
    if (a.size() != b.size()) return 0;
    int changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    return changed;
}

}  // namespace vxtest
