#pragma once
// The OpenGL 1.x implementation of the drawing driver, and the window it draws into.

#include "platform/draw2d.h"

#include <string>

class TGLDraw2DDriver final : public TDraw2DDriver {
public:
    void SetBlend(int mode) override;
    void SetColor(int r, int g, int b) override;
    void SetAlpha(float a) override;
    void SetOrigin(float x, float y) override;
    void SetScale(float sx, float sy) override;
    void Clear() override;
    void DrawImage(TImage& image, float x, float y, int frame = 0) override;
    void DrawText(std::string_view text, float x, float y) override;
    void Flip(int sync) override;
};

// The single OpenGL driver instance.
TGLDraw2DDriver& GLDraw2DDriver();

// Opens the window of the current driver: width x height client pixels, depth 0 = windowed,
// hz ignored for a window, flags ORed with the driver's default flags. On failure returns
// false and says why in reason (no display, no OpenGL, no stencil bits, ...).
bool OpenGraphics(int width, int height, int depth, int hz, int flags, std::string* reason = nullptr);
// Closes the window and its context; safe to call when none is open.
void CloseGraphics();
bool GraphicsOpen();

// Reads the back buffer (what the next flip would show) as RGB rows, top row first.
bool ReadBackRGB(std::vector<unsigned char>& rgb, int& width, int& height);
