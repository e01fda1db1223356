/*
 * Carries out in fixed-function OpenGL what the batch driver asks for: context setup, textures,
 * blending, vertex arrays, reading pixels back and showing a scaled frame. PrepareContext sets the
 * state that later calls rely on, such as the enabled vertex arrays, so it has to run before
 * anything is drawn. Sampling, uploads and copies act on whichever texture is bound, which makes
 * the order of binding matter. Little is kept between calls here: a stencil buffer for the
 * framebuffer, and the stencil test and colour mask saved while presenting.
 */
#include "platform/graphics/gl_driver.h"

#include "platform/graphics/gl_framebuffer.h"
#include "platform/graphics/opengl.h"

namespace {

// Reads from the window's buffer that the next flip shows.
void ReadTheNextFlip()
{
    GLboolean doubleBuffered = GL_FALSE;
    GL().GetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    // A single-buffered context has no back buffer to name, so its front buffer is read instead.
    GL().ReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
}

}  // namespace

TGLDraw2DDriver& GLDraw2DDriver()
{
    // Constructed on the first call; every caller shares this one instance.
    static TGLDraw2DDriver driver;
    return driver;
}

TGLContextKind TGLDraw2DDriver::ContextKind() const
{
    return TGLContextKind::GL1;
}

bool TGLDraw2DDriver::PrepareContext(int width, int height, std::string*)
{
    SetViewport(width, height);
    GL().MatrixMode(GL_MODELVIEW);
    GL().LoadIdentity();
    GL().Disable(GL_DEPTH_TEST);
    // The y-down projection mirrors the winding of triangles, so culling by facing could drop
    // quads.
    GL().Disable(GL_CULL_FACE);
    GL().Disable(GL_SCISSOR_TEST);
    GL().Enable(GL_TEXTURE_2D);
    // Texel and vertex colour are multiplied: an opaque texel under vertex alpha 128 gives about
    // 0.5.
    GL().TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Every vertex of a quad has the same colour; flat shading uses it exactly.
    GL().ShadeModel(GL_FLAT);
    // Takes effect only while ApplyBlend has the alpha test on. An alpha of 128 (0.502) passes,
    // 127 (0.498) is dropped.
    GL().AlphaFunc(GL_GEQUAL, 0.5f);
    GL().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL().EnableClientState(GL_VERTEX_ARRAY);
    GL().EnableClientState(GL_TEXTURE_COORD_ARRAY);
    GL().EnableClientState(GL_COLOR_ARRAY);
    return true;
}

void TGLDraw2DDriver::ReleaseContext() {}

unsigned TGLDraw2DDriver::CreateTexture(int width, int height, const std::uint8_t* rgba, bool filtered)
{
    GLuint id = 0;
    GL().GenTextures(1, &id);
    GL().BindTexture(GL_TEXTURE_2D, id);
    // Needs the texture bound just above. It also replaces the default minifying filter, which
    // expects mipmaps; with only level 0 uploaded, the texture would be incomplete.
    SetSampling(filtered, false);
    GL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

void TGLDraw2DDriver::DeleteTexture(unsigned texture)
{
    const GLuint id = texture;
    GL().DeleteTextures(1, &id);
}

void TGLDraw2DDriver::BindTexture(unsigned texture)
{
    GL().BindTexture(GL_TEXTURE_2D, texture);
}

void TGLDraw2DDriver::SetSampling(bool filtered, bool repeat)
{
    const GLint filter = filtered ? GL_LINEAR : GL_NEAREST, wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Solid drops fragments by alpha test and writes the rest unblended; Copy writes them all. For a
// source of 200 at alpha 0.5 over 100, Alpha gives 100 + 50 = 150 and Light gives 100 + 100 = 200,
// with sums capped at full brightness.
void TGLDraw2DDriver::ApplyBlend(TGLBlend blend)
{
    if (blend == TGLBlend::Solid) {
        GL().Enable(GL_ALPHA_TEST);
    } else {
        GL().Disable(GL_ALPHA_TEST);
    }
    if (blend == TGLBlend::Alpha || blend == TGLBlend::Light) {
        GL().Enable(GL_BLEND);
        GL().BlendFunc(GL_SRC_ALPHA, blend == TGLBlend::Light ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    } else {
        GL().Disable(GL_BLEND);
    }
}

void TGLDraw2DDriver::ApplyScissor(bool on, int x, int y, int width, int height)
{
    if (on) {
        GL().Enable(GL_SCISSOR_TEST);
        GL().Scissor(x, y, width, height);
    } else {
        GL().Disable(GL_SCISSOR_TEST);
    }
}

void TGLDraw2DDriver::ClearColour(int r, int g, int b)
{
    GL().ClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
    GL().Clear(GL_COLOR_BUFFER_BIT);
}

void TGLDraw2DDriver::DrawTriangles(const TBatchVertex* first, std::size_t count)
{
    const GLsizei stride = sizeof(TBatchVertex);
    // The three pointers address the same interleaved vertices in client memory, which must stay
    // in place until DrawArrays returns.
    GL().VertexPointer(2, GL_FLOAT, stride, &first->x);
    GL().TexCoordPointer(2, GL_FLOAT, stride, &first->u);
    GL().ColorPointer(4, GL_UNSIGNED_BYTE, stride, &first->r);
    GL().DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void TGLDraw2DDriver::ReadRows(int x, int y, int width, int height, bool rgb, std::uint8_t* out)
{
    // From the buffer that the next flip shows. Straight to RGB when asked: the driver's own
    // conversion is about twice as fast as reading RGBA and dropping alpha afterwards.
    if (!DrawingIntoFramebuffer()) {
        // Skipped for a framebuffer object, which has colour attachments and no front or back
        // buffer to select.
        ReadTheNextFlip();
    }
    // Rows are packed without padding, as FlipRows is told below: 3 RGB pixels take 9 bytes, where
    // the default alignment of 4 would take 12.
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL().ReadPixels(x, y, width, height, rgb ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, out);
    FlipRows(out, static_cast<std::size_t>(width) * (rgb ? 3 : 4), height);
}

void TGLDraw2DDriver::FlushCommands()
{
    GL().Flush();
}

unsigned TGLDraw2DDriver::CreateFramebuffer(unsigned texture, int width, int height)
{
    // The same stencilBuffer member goes to the matching delete, so there is room for one
    // framebuffer's stencil at a time.
    return GL().framebuffers ? MakeFramebuffer(GL(), texture, width, height, stencilBuffer) : 0;
}

void TGLDraw2DDriver::DeleteFramebuffer(unsigned framebuffer)
{
    DeleteFramebufferAndStencil(GL(), framebuffer, stencilBuffer);
}

void TGLDraw2DDriver::BindFramebuffer(unsigned framebuffer)
{
    GL().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void TGLDraw2DDriver::SetViewport(int width, int height)
{
    GL().Viewport(0, 0, width, height);
    GL().MatrixMode(GL_PROJECTION);
    GL().LoadIdentity();
    // Bottom is height and top is 0, so y runs down: at height 480, y = 0 maps to +1 and y = 480
    // to -1.
    GL().Ortho(0.0, width, height, 0.0, -1.0, 1.0);
    GL().MatrixMode(GL_MODELVIEW);
}

void TGLDraw2DDriver::CopyToTexture(int width, int height)
{
    ReadTheNextFlip();
    // Writes into storage the texture already has, so it must be at least width x height.
    GL().CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

// Calls must come in pairs, on then off: a second "on" would overwrite the saved state with the
// presenting state, and "off" restores whatever was saved last.
void TGLDraw2DDriver::SetPresenting(bool on)
{
    if (on) {
        stencilTestWas = GL().IsEnabled(GL_STENCIL_TEST) == GL_TRUE;
        GL().GetBooleanv(GL_COLOR_WRITEMASK, colourMaskWas);
        GL().Disable(GL_STENCIL_TEST);
        GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    GL().ColorMask(colourMaskWas[0], colourMaskWas[1], colourMaskWas[2], colourMaskWas[3]);
    if (stencilTestWas) {
        GL().Enable(GL_STENCIL_TEST);
    }
}
