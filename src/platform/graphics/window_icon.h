#pragma once
// The program's icon, built in: drawn by tools/media (vx_make_icon) and kept as PNG bytes here.

#include <cstdint>
#include <span>

struct SDL_Window;

// The window icon's PNG file.
std::span<const std::uint8_t> WindowIconPng();
// Gives the window the icon (on X11 its _NET_WM_ICON). Without one the window is still usable, so
// a failure is only reported by the result.
bool SetWindowIcon(SDL_Window* window);
