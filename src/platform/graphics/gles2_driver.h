#pragma once
// The OpenGL ES 2 drawing driver, on nothing outside ES 2 and WebGL 1: one dynamic vertex buffer
// of batched quads, a small shader program with and one without the alpha test, and the textures.
// Where the context offers more (GLSL ES 3.00), it uses it for speed alone, never for a pixel.

#include "platform/graphics/gl_batch_driver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TGLES2Draw2DDriver final : public TGLBatchDriver {
public:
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
    // Without and with the alpha test: a shader that may discard has the stencil tested after it
    // runs, so only the solid mode pays for that, as under fixed-function OpenGL.
    unsigned programs[2] = {0, 0};
    unsigned usedProgram = 0;
    unsigned stencilBuffer = 0;
    bool stencilTestWas = false;
    unsigned char colourMaskWas[4] = {1, 1, 1, 1};
    unsigned buffer = 0;
    std::size_t bufferBytes = 0;
    std::vector<std::uint8_t> readRows;  // RGBA or BGRA as read, before the alpha is dropped
};

// The RGB bytes of RGBA pixels, the alpha dropped.
void DropAlpha(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb);
// The RGB bytes of BGRA pixels, the alpha dropped.
void DropAlphaFromBGRA(const std::uint8_t* bgra, std::size_t pixels, std::uint8_t* rgb);

// The single OpenGL ES 2 driver instance.
TGLES2Draw2DDriver& GLES2Draw2DDriver();
