#include "support/offscreen_gl.h"

#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/opengl.h"
#include "platform/graphics/window.h"

#include <algorithm>
#include <cstdlib>

namespace vxtest {

namespace {

TGLBatchDriver* windowDriver = nullptr;  // whose window the suite opened

// OpenGL reads rows bottom up.
void TopRowFirst(std::vector<unsigned char>& bytes, std::size_t rowBytes)
{
    const std::size_t rows = bytes.size() / rowBytes;
    for (std::size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bytes.begin() + top * rowBytes, bytes.begin() + (top + 1) * rowBytes,
                         bytes.begin() + bottom * rowBytes);
    }
}

}  // namespace

TFrameBytes ReadFrame(int width, int height)
{
    FlushGraphics();
    TFrameBytes frame;
    frame.rgba.resize(std::size_t(width) * height * 4);
    frame.stencil.resize(std::size_t(width) * height);
    // Reads come from the back buffer of a double-buffered context and from the only one of any
    // other, in either OpenGL, without naming it (OpenGL ES 2 cannot).
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL().ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    GL().ReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, frame.stencil.data());
    TopRowFirst(frame.rgba, std::size_t(width) * 4);
    TopRowFirst(frame.stencil, std::size_t(width));
    return frame;
}

void PrintTo(const TGLDriverParam& param, std::ostream* os)
{
    *os << param.name;
}

TGLBatchDriver& GL1Driver()
{
    return GLDraw2DDriver();
}

TGLBatchDriver& GLES2Driver()
{
    return GLES2Draw2DDriver();
}

void TOffscreenGLTest::SetUpTestSuite()
{
    OpenWindowOf(GLDraw2DDriver());
}

void TOffscreenGLTest::TearDownTestSuite()
{
    CloseGraphics();
    windowDriver = nullptr;
}

void TOffscreenGLTest::OpenWindowOf(TGLBatchDriver& driver)
{
    SetGraphicsDriver(driver);
    if (windowDriver == &driver && GraphicsWindowOpen()) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    opened = OpenGraphics(W, H, 0, 60, 0, &openReason);
    windowDriver = &driver;
}

}  // namespace vxtest
