#pragma once
// What the OpenGL drivers share: the drawing state, quads collected into batches, the quads of
// images, glyphs and tiles, and textures with their coverage boxes. Each driver adds only its
// OpenGL submission; the window they draw into is opened through graphics.h.
//
// Thread ownership: a driver, its batch and its textures belong to the main thread, on which its
// context is current; a texture is deleted only from there (the last TImage holding it goes).

#include "platform/graphics/draw2d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The kind of OpenGL context a window is made with (opengl.h).
enum class TGLContextKind : int;

// One corner of a batched triangle: window position, texture coordinate, colour and alpha.
struct TBatchVertex {
    float x, y, u, v;
    std::uint8_t r, g, b, a;
};

// A window rectangle and the texture rectangle it shows, in texture coordinates.
struct TQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

// How fragments reach the frame: the three blend modes, and the unblended copy of TileImage.
enum class TGLBlend { Solid, Alpha, Light, Copy };

// Consecutive draws that share a texture are collected into one array of triangles and drawn
// together; colour, alpha, origin and scale travel with each vertex. A texture change, a blend or
// clip change, Clear, Grab, Tile, Flip, ReadBackRGB or Flush draws what is collected first.
class TGLBatchDriver : public TDraw2DDriver {
public:
    ~TGLBatchDriver() override;

    void SetBlend(int mode) override;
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

    // On by default: in fullscreen the frame is drawn into a framebuffer object where there is
    // one. Off, it is drawn into a corner of the window's buffer, as where there is none.
    void SetFramebufferTarget(bool on);

    // On by default: images drawn 1:1 on exact positions, and glyphs drawn at whole scales on
    // whole pixels, skip their fully transparent margins, which changes no pixel. Off only to
    // compare against whole quads.
    void SetTransparencyCulling(bool on);

    // The context that the driver's window is opened with.
    virtual TGLContextKind ContextKind() const = 0;
    // Prepares a freshly made context of width x height pixels and resets the drawing state; on
    // failure says why.
    bool InitContext(int width, int height, std::string* reason);
    // Releases the driver's own OpenGL objects while their context still exists.
    void ShutdownContext();
    // Reads the frame drawn so far (what the next flip shows) as width x height RGB rows, top first.
    void ReadBack(std::vector<unsigned char>& rgb, int width, int height);
    // Flushes the batch and OpenGL itself, so that the frame drawn so far starts rendering.
    void Submit();

protected:
    // ---- The OpenGL submission, called with the driver's context current.

    virtual bool PrepareContext(int width, int height, std::string* reason) = 0;
    virtual void ReleaseContext() = 0;
    // Makes a texture of RGBA8 texels, clamped to its edges and filtered or nearest, and leaves it bound.
    virtual unsigned CreateTexture(int width, int height, const std::uint8_t* rgba, bool filtered) = 0;
    virtual void DeleteTexture(unsigned texture) = 0;
    virtual void BindTexture(unsigned texture) = 0;
    // The bound texture's filter and its edges: clamped, or repeated (power-of-two sizes only).
    virtual void SetSampling(bool filtered, bool repeat) = 0;
    virtual void ApplyBlend(TGLBlend blend) = 0;
    // The scissor box in OpenGL's window coordinates (y up), or none.
    virtual void ApplyScissor(bool on, int x, int y, int width, int height) = 0;
    // Clears the colour buffer (as far as the scissor box allows) to an RGB colour of bytes.
    virtual void ClearColour(int r, int g, int b) = 0;
    // Draws triangles from the bound texture.
    virtual void DrawTriangles(const TBatchVertex* first, std::size_t count) = 0;
    // Reads rows of RGBA or RGB bytes, top row first; x, y in OpenGL's coordinates (y up).
    virtual void ReadRows(int x, int y, int width, int height, bool rgb, std::uint8_t* out) = 0;
    virtual void FlushCommands() = 0;

    // ---- Showing the frame scaled, when the window's buffer is not the frame's size (fullscreen).

    // A framebuffer object drawing into the texture, with a stencil buffer of its own; 0 where
    // there are none or none is complete.
    virtual unsigned CreateFramebuffer(unsigned texture, int width, int height) = 0;
    virtual void DeleteFramebuffer(unsigned framebuffer) = 0;
    // 0: the window's buffer.
    virtual void BindFramebuffer(unsigned framebuffer) = 0;
    // Viewport and projection for drawing into width x height pixels, y down.
    virtual void SetViewport(int width, int height) = 0;
    // Copies width x height pixels from the lower left corner of the window's buffer into the
    // bound texture.
    virtual void CopyToTexture(int width, int height) = 0;
    // On: the stencil test is set aside and every colour channel written; off: both come back.
    virtual void SetPresenting(bool on) = 0;

    // OpenGL's rows run bottom up; swapped in place they run top down.
    static void FlipRows(std::uint8_t* rows, std::size_t rowBytes, int height);

    // Whether the frame is being drawn into a framebuffer object.
    bool DrawingIntoFramebuffer() const { return target == TFrameTarget::Framebuffer; }

private:
    friend struct TGLTexture;

    unsigned ImageTexture(TImage& image);
    unsigned FontTexture();
    void UseTexture(unsigned texture);
    void AddQuad(unsigned texture, const TQuad& quad);
    void UseBlend(TGLBlend blend);
    void ApplyStateBlend();
    void ApplyClip();
    void Bind(unsigned texture);
    void ForgetTexture(unsigned texture);
    void Present(int width, int height);
    void ChooseTarget(int width, int height);
    void ReleaseTargets();
    // Whether the open window's context is the one this driver was prepared on.
    bool ContextLive() const;

    // Where the frame is drawn: straight into the window's buffer of its own size, into a
    // framebuffer object, or into the lower left corner of a larger window buffer.
    enum class TFrameTarget { Window, Framebuffer, Corner };
    TFrameTarget target = TFrameTarget::Window;
    bool framebufferAllowed = true;
    int frameWidth = 0, frameHeight = 0;
    unsigned framebuffer = 0, framebufferTexture = 0;
    bool framebufferFailed = false;  // tried once per context
    unsigned cornerTexture = 0;      // the corner's copy, power-of-two sized for OpenGL 1.1
    int cornerWidth = 0, cornerHeight = 0;

    // The batch and what the context has applied, in one place.
    std::vector<TBatchVertex> vertices;
    unsigned batchTexture = 0;  // the texture of the collected vertices
    unsigned boundTexture = 0;
    bool blendApplied = false;  // false: not yet applied to this context
    TGLBlend appliedBlend = TGLBlend::Solid;
    int contextHeight = 0;  // for the scissor box, whose y runs up
    unsigned contextGeneration = 0;  // the window's generation it was prepared on, 0: none
    bool culling = true;
    std::shared_ptr<void> fontAtlas;
};
