#include "platform/graphics/gl_driver.h"

#include "platform/graphics/window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include "platform/graphics/gl_framebuffer.h"

#include <cstdlib>

// clang-format off
#define VX_GL_FRAMEBUFFER_FUNCTIONS(F) \
    F(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    F(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    F(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    F(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    F(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    F(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
    F(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
    F(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
    F(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
    F(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)
// clang-format on

struct TGLFramebufferFunctions {
#define VX_GL_MEMBER(name, type) type name = nullptr;
    VX_GL_FRAMEBUFFER_FUNCTIONS(VX_GL_MEMBER)
#undef VX_GL_MEMBER

    // False when the context lacks any of them.
    bool Load()
    {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!(version && std::atoi(version) >= 3) &&
            !SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object")) {
            return false;
        }
#define VX_GL_LOAD(name, type) name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));
        VX_GL_FRAMEBUFFER_FUNCTIONS(VX_GL_LOAD)
#undef VX_GL_LOAD
#define VX_GL_LOADED(name, type) &&name
        return true VX_GL_FRAMEBUFFER_FUNCTIONS(VX_GL_LOADED);
#undef VX_GL_LOADED
    }
};

namespace {

// Reads from the window's buffer that the next flip shows.
void ReadTheNextFlip()
{
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
}

}  // namespace

TGLDraw2DDriver& GLDraw2DDriver()
{
    static TGLDraw2DDriver driver;
    return driver;
}

TGLDraw2DDriver::TGLDraw2DDriver() = default;

TGLDraw2DDriver::~TGLDraw2DDriver() = default;

TGLContextKind TGLDraw2DDriver::ContextKind() const
{
    return TGLContextKind::GL1;
}

bool TGLDraw2DDriver::PrepareContext(int width, int height, std::string*)
{
    SetViewport(width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Every vertex of a quad has the same colour; flat shading uses it exactly.
    glShadeModel(GL_FLAT);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    framebuffers = std::make_unique<TGLFramebufferFunctions>();
    if (!framebuffers->Load()) {
        framebuffers.reset();
    }
    return true;
}

void TGLDraw2DDriver::ReleaseContext()
{
    framebuffers.reset();
}

unsigned TGLDraw2DDriver::CreateTexture(int width, int height, const std::uint8_t* rgba, bool filtered)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    SetSampling(filtered, false);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

void TGLDraw2DDriver::DeleteTexture(unsigned texture)
{
    const GLuint id = texture;
    glDeleteTextures(1, &id);
}

void TGLDraw2DDriver::BindTexture(unsigned texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
}

void TGLDraw2DDriver::SetSampling(bool filtered, bool repeat)
{
    const GLint filter = filtered ? GL_LINEAR : GL_NEAREST, wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void TGLDraw2DDriver::ApplyBlend(TGLBlend blend)
{
    if (blend == TGLBlend::Solid) {
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (blend == TGLBlend::Alpha || blend == TGLBlend::Light) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, blend == TGLBlend::Light ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void TGLDraw2DDriver::ApplyScissor(bool on, int x, int y, int width, int height)
{
    if (on) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, width, height);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void TGLDraw2DDriver::ClearColour(int r, int g, int b)
{
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void TGLDraw2DDriver::DrawTriangles(const TBatchVertex* first, std::size_t count)
{
    const GLsizei stride = sizeof(TBatchVertex);
    glVertexPointer(2, GL_FLOAT, stride, &first->x);
    glTexCoordPointer(2, GL_FLOAT, stride, &first->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, &first->r);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void TGLDraw2DDriver::ReadRows(int x, int y, int width, int height, bool rgb, std::uint8_t* out)
{
    // From the buffer that the next flip shows. Straight to RGB when asked: the driver's own
    // conversion is about twice as fast as reading RGBA and dropping alpha afterwards.
    if (!DrawingIntoFramebuffer()) {
        ReadTheNextFlip();
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, rgb ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, out);
    FlipRows(out, static_cast<std::size_t>(width) * (rgb ? 3 : 4), height);
}

void TGLDraw2DDriver::FlushCommands()
{
    glFlush();
}

unsigned TGLDraw2DDriver::CreateFramebuffer(unsigned texture, int width, int height)
{
    return framebuffers ? MakeFramebuffer(*framebuffers, texture, width, height, stencilBuffer) : 0;
}

void TGLDraw2DDriver::DeleteFramebuffer(unsigned framebuffer)
{
    DeleteFramebufferAndStencil(*framebuffers, framebuffer, stencilBuffer);
}

void TGLDraw2DDriver::BindFramebuffer(unsigned framebuffer)
{
    framebuffers->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void TGLDraw2DDriver::SetViewport(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void TGLDraw2DDriver::CopyToTexture(int width, int height)
{
    ReadTheNextFlip();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

void TGLDraw2DDriver::SetPresenting(bool on)
{
    if (on) {
        stencilTestWas = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMaskWas);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    glColorMask(colourMaskWas[0], colourMaskWas[1], colourMaskWas[2], colourMaskWas[3]);
    if (stencilTestWas) {
        glEnable(GL_STENCIL_TEST);
    }
}
