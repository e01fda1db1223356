#pragma once
// The 2D drawing module: a drawing state and a driver interface that the scene
// classes draw through, so that a test can put a recording driver in place of OpenGL.

#include <memory>
#include <string>
#include <string_view>

class TImage;

// Blend mode numbers of the drawing state.
inline constexpr int SOLIDBLEND = 1;  // no blending, alpha test passes alpha >= 0.5
inline constexpr int ALPHABLEND = 3;  // src alpha, one minus src alpha
inline constexpr int LIGHTBLEND = 4;  // additive: src alpha, one

// Buffer flags of driver selection and of opening graphics.
inline constexpr int GRAPHICS_BACKBUFFER = 2;
inline constexpr int GRAPHICS_STENCILBUFFER = 16;
inline constexpr int GRAPHICS_DEFAULT_FLAGS = GRAPHICS_BACKBUFFER | GRAPHICS_STENCILBUFFER;

// The current drawing state, already clamped. The values are those of a freshly opened window.
struct TDraw2DGraphics {
    int blend = SOLIDBLEND;
    int color_red = 255;
    int color_green = 255;
    int color_blue = 255;
    float alpha = 1.0f;
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    int clear_red = 0;
    int clear_green = 0;
    int clear_blue = 0;
    // The clip rectangle in window pixels; drawing and clearing outside it change nothing.
    bool clipped = false;
    int clip_x = 0;
    int clip_y = 0;
    int clip_width = 0;
    int clip_height = 0;

    // Clamp and store; shared by every driver so that all agree on the rules.
    void SetBlend(int mode);
    void SetColor(int r, int g, int b);
    void SetAlpha(float a);
    void SetOrigin(float x, float y);
    void SetScale(float sx, float sy);
    void SetClip(int x, int y, int width, int height);
    void ResetClip();
    // truncate(alpha * 255), the byte that alpha is applied as.
    int AlphaByte() const;
};

class TDraw2DDriver {
public:
    virtual ~TDraw2DDriver() = default;

    const TDraw2DGraphics& State() const { return state; }

    virtual void SetBlend(int mode) { state.SetBlend(mode); }
    virtual void SetColor(int r, int g, int b) { state.SetColor(r, g, b); }
    virtual void SetAlpha(float a) { state.SetAlpha(a); }
    virtual void SetOrigin(float x, float y) { state.SetOrigin(x, y); }
    virtual void SetScale(float sx, float sy) { state.SetScale(sx, sy); }
    // Limits later drawing and clearing to a window rectangle (whole pixels, y down) until ResetClip.
    virtual void SetClip(int x, int y, int width, int height) { state.SetClip(x, y, width, height); }
    virtual void ResetClip() { state.ResetClip(); }

    // Clears the colour buffer only, to the clear colour.
    virtual void Clear() = 0;
    // Draws frame 0 of an image with its handle at (x, y) + origin, sized by the scale.
    virtual void DrawImage(TImage& image, float x, float y, int frame = 0) = 0;
    // Draws text with the built-in 8 x 16 font, one quad per character.
    virtual void DrawString(std::string_view text, float x, float y) = 0;
    // Copies the window pixels under the rectangle (x, y, image.width, image.height) into the
    // image's pixels, which then draw as any loaded image; pixels outside the window become
    // transparent black.
    virtual void GrabImage(TImage& image, int x, int y) = 0;
    // Copies the image's pixels unchanged into the window rectangle (x, y, width, height), in copies
    // laid edge to edge from its top-left corner. Blend mode, colour, alpha, origin and scale do not
    // apply; the clip and the stencil test do.
    virtual void TileImage(TImage& image, int x, int y, int width, int height) = 0;
    // Shows the back buffer; sync 0 = do not wait for the vertical blank.
    virtual void Flip(int sync) = 0;
    // Sends queued draws to the frame buffer; callers that touch OpenGL directly call it first.
    virtual void Flush() {}

protected:
    TDraw2DGraphics state;
};
