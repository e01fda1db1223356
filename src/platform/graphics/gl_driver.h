#pragma once
// The OpenGL 1.x implementation of the drawing driver, and the window it draws into.

#include "platform/graphics/draw2d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Consecutive draws that share a texture and the blend mode are collected into one vertex
// array of triangles and drawn together; colour, alpha, origin and scale travel with each vertex, so only a
// texture or blend change, Clear, Flip, ReadBackRGB or Flush draws what is collected.
class TGLDraw2DDriver final : public TDraw2DDriver {
public:
    // Colour, alpha, origin and scale are only recorded (the base class does it); a blend change
    // applies to OpenGL and so ends the batch.
    void SetBlend(int mode) override;
    // The clip is OpenGL's scissor box, so a clip change ends the batch.
    void SetClip(int x, int y, int width, int height) override;
    void ResetClip() override;
    void Clear() override;
    void DrawImage(TImage& image, float x, float y, int frame = 0) override;
    void DrawString(std::string_view text, float x, float y) override;
    void GrabImage(TImage& image, int x, int y) override;
    void TileImage(TImage& image, int x, int y, int width, int height) override;
    void Flip(int sync) override;

    // Draws everything collected so far. Call it before any direct OpenGL call.
    void Flush() override;
    // On by default: images drawn 1:1 on exact positions, and glyphs drawn at whole scales on
    // whole pixels, skip their fully transparent margins, which changes no pixel. Off only to
    // compare against whole quads.
    void SetTransparencyCulling(bool on);

    // Prepares a freshly made context of width x height pixels and resets the drawing state.
    void InitContext(int width, int height);
    // Releases the driver's own OpenGL objects while their context still exists.
    void ShutdownContext();

private:
    friend struct TGLTexture;

    struct TVertex {
        float x, y, u, v;
        std::uint8_t r, g, b, a;
    };

    unsigned ImageTexture(TImage& image);
    unsigned FontTexture();
    TVertex Vertex(float x, float y, float u, float v) const;
    void UseTexture(unsigned texture);
    void AddQuad(unsigned texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                 float v1);
    void ApplyBlend();
    void ApplyClip();
    void DrawVertices(const TVertex* first, std::size_t count);
    void BindTexture(unsigned texture);
    void ForgetTexture(unsigned texture);

    std::vector<TVertex> vertices;
    unsigned batchTexture = 0;  // the texture of the collected vertices
    unsigned boundTexture = 0;
    int appliedBlend = 0;       // 0: not yet applied to this context
    int contextHeight = 0;      // for the scissor box, whose y runs up
    bool culling = true;
    std::shared_ptr<void> fontAtlas;
};

// The single OpenGL driver instance.
TGLDraw2DDriver& GLDraw2DDriver();
// Flushes the OpenGL driver: callers do this before their own OpenGL calls.
void FlushGraphics();
// Flushes the driver and OpenGL itself, so that the frame drawn so far starts rendering.
void SubmitGraphics();

// Opens the window of the current driver: width x height client pixels, depth 0 = windowed,
// hz ignored for a window, flags ORed with the driver's default flags. On failure returns
// false and says why in reason (no display, no OpenGL, no stencil bits, ...).
bool OpenGraphics(int width, int height, int depth, int hz, int flags, std::string* reason = nullptr);
// Closes the window and its context; safe to call when none is open.
void CloseGraphics();
bool GraphicsOpen();

// Reads the back buffer (what the next flip would show) as RGB rows, top row first.
bool ReadBackRGB(std::vector<unsigned char>& rgb, int& width, int& height);
