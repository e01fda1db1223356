/*
 * Decodes the PNG bytes compiled into the program and hands them to SDL as a window's icon.
 */
#include "platform/graphics/window_icon.h"

#include "platform/graphics/image.h"

#include <SDL.h>

#include <memory>

namespace {

constexpr std::uint8_t WINDOW_ICON_PNG[] = {
#include "platform/graphics/window_icon_png.inc"
};

struct TSurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}  // namespace

std::span<const std::uint8_t> WindowIconPng()
{
    return WINDOW_ICON_PNG;
}

bool SetWindowIcon(SDL_Window* window)
{
    // Flags 0 leave out IMAGE_MASKED, so black pixels stay opaque even without alpha.
    const auto icon = LoadImageFromMemory(WINDOW_ICON_PNG, sizeof WINDOW_ICON_PNG, 0);
    if (!icon) return false;
    // The surface borrows the pixels of icon, which must therefore outlive it.
    const std::unique_ptr<SDL_Surface, TSurfaceFree> surface(SDL_CreateRGBSurfaceWithFormatFrom(
        icon->pixels.data(), icon->width, icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!surface) return false;
    SDL_SetWindowIcon(window, surface.get());
    return true;
}
