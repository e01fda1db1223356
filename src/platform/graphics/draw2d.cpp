/*
 * Stores the drawing state within its ranges and makes no OpenGL call; drivers apply the values
 * themselves.
 */
#include "platform/graphics/draw2d.h"

#include <algorithm>

void TDraw2DGraphics::SetBlend(int mode)
{
    // Kept unchecked: the batch driver draws numbers other than 3 and 4 as mode 1.
    blend = mode;
}

void TDraw2DGraphics::SetColor(int r, int g, int b)
{
    color_red = std::clamp(r, 0, 255);
    color_green = std::clamp(g, 0, 255);
    color_blue = std::clamp(b, 0, 255);
}

void TDraw2DGraphics::SetAlpha(float a)
{
    alpha = std::clamp(a, 0.0f, 1.0f);
}

void TDraw2DGraphics::SetOrigin(float x, float y)
{
    origin_x = x;
    origin_y = y;
}

void TDraw2DGraphics::SetScale(float sx, float sy)
{
    scale_x = sx;
    scale_y = sy;
}

void TDraw2DGraphics::SetClip(int x, int y, int width, int height)
{
    clipped = true;
    clip_x = x;
    clip_y = y;
    // A negative size becomes 0, an empty clip rather than none.
    clip_width = std::max(width, 0);
    clip_height = std::max(height, 0);
}

void TDraw2DGraphics::ResetClip()
{
    clipped = false;
    clip_x = clip_y = clip_width = clip_height = 0;
}

int TDraw2DGraphics::AlphaByte() const
{
    // For example, 0.5 gives 127.5, so 127; only 1.0 reaches 255.
    return static_cast<int>(alpha * 255.0f);
}
