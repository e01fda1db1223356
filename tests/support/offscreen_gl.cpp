#include "support/offscreen_gl.h"

#include "platform/graphics/gl_driver.h"
#include "platform/graphics/opengl.h"

#include <algorithm>
#include <cstdlib>

namespace vxtest {

namespace {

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
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, frame.stencil.data());
    TopRowFirst(frame.rgba, std::size_t(width) * 4);
    TopRowFirst(frame.stencil, std::size_t(width));
    return frame;
}

void TOffscreenGLTest::SetUpTestSuite()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SetGraphicsDriver(GLDraw2DDriver());
    opened = OpenGraphics(W, H, 0, 60, 0, &openReason);
}

void TOffscreenGLTest::TearDownTestSuite()
{
    CloseGraphics();
}

}  // namespace vxtest
