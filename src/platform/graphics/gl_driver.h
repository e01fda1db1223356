/*
 * Gives the batching base class its way into OpenGL 1.x. Outside code can call only ContextKind
 * here, since the hooks that touch OpenGL are protected and run through TGLBatchDriver.
 */
#pragma once
// The OpenGL 1.x drawing driver: fixed-function texturing and colour, the alpha test and
// client-side vertex arrays.

#include "platform/graphics/gl_batch_driver.h"

class TGLDraw2DDriver final : public TGLBatchDriver {
public:
    // OpenGraphics asks this before it opens the window, so the answer must not depend on a live
    // context.
    TGLContextKind ContextKind() const override;

protected:
    bool PrepareContext(int width, int height, std::string* reason) override;
    void ReleaseContext() override;
    unsigned CreateTexture(int width, int height, const std::uint8_t* rgba, bool filtered) override;
    void DeleteTexture(unsigned texture) override;
    void BindTexture(unsigned texture) override;
    void SetSampling(bool filtered, bool repeat) override;
    void ApplyBlend(TGLBlend blend) override;
    void ApplyScissor(bool on, int x, int y, int width, int height) override;
    void ClearColour(int r, int g, int b) override;
    void DrawTriangles(const TBatchVertex* first, std::size_t count) override;
    void ReadRows(int x, int y, int width, int height, bool rgb, std::uint8_t* out) override;
    void FlushCommands() override;
    unsigned CreateFramebuffer(unsigned texture, int width, int height) override;
    void DeleteFramebuffer(unsigned framebuffer) override;
    void BindFramebuffer(unsigned framebuffer) override;
    void SetViewport(int width, int height) override;
    void CopyToTexture(int width, int height) override;
    void SetPresenting(bool on) override;

private:
    // 0 means none, a name that OpenGL never gives to a renderbuffer.
    unsigned stencilBuffer = 0;
    bool stencilTestWas = false;
    // Red, green, blue and alpha in the order of glColorMask; all ones is OpenGL's own initial
    // mask.
    unsigned char colourMaskWas[4] = {1, 1, 1, 1};
};

// The single OpenGL 1.x driver instance.
TGLDraw2DDriver& GLDraw2DDriver();
