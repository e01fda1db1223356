#include "platform/graphics/graphics.h"

#include "platform/graphics/gl_batch_driver.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/window.h"
#include "platform/system/fail.h"

namespace {

// Stands in until a driver is selected, so that drawing before then is harmless.
class TNullDraw2DDriver final : public TDraw2DDriver {
public:
    void Clear() override {}
    void DrawImage(TImage&, float, float, int) override {}
    void DrawString(std::string_view, float, float) override {}
    void GrabImage(TImage&, int, int) override {}
    void TileImage(TImage&, int, int, int, int) override {}
    void Flip(int) override {}
};

TNullDraw2DDriver nullDriver;

// Main thread only.
struct TFrontDoor {
    TDraw2DDriver* current = &nullDriver;
    int defaultFlags = GRAPHICS_DEFAULT_FLAGS;
    TGLBatchDriver* open = nullptr;  // the driver whose window is open
};

TFrontDoor door;

// The driver whose window is open; none once the window has gone, as it does with its driver.
TGLBatchDriver* OpenDriver()
{
    return GraphicsWindowOpen() ? door.open : nullptr;
}

}  // namespace

TDraw2DDriver& CurrentGraphicsDriver()
{
    return *door.current;
}

void SetGraphicsDriver(TDraw2DDriver& driver, int flags)
{
    door.current = &driver;
    door.defaultFlags = flags;
}

int GraphicsDefaultFlags()
{
    return door.defaultFlags;
}

TDraw2DDriver& DefaultGLDriver()
{
    // The build says which drivers it has: the browser's lacks the OpenGL 1.x one.
    if constexpr (VX_DEFAULT_GLES2) {
        return GLES2Draw2DDriver();
    } else {
        return GLDraw2DDriver();
    }
}

bool OpenGraphics(int width, int height, int depth, int hz, int flags, std::string* reason)
{
    (void)hz;  // a window takes the desktop's refresh rate
    if (!GraphicsWindowRequestValid(width, height, depth, reason)) {
        return false;
    }
    auto* driver = dynamic_cast<TGLBatchDriver*>(door.current);
    if (!driver) {
        return Fail(reason, "the current graphics driver does not draw with OpenGL");
    }
    CloseGraphics();
    if (!OpenGraphicsWindow(width, height, flags | door.defaultFlags, driver->ContextKind(), reason)) {
        return false;
    }
    if (!driver->InitContext(width, height, reason)) {
        CloseGraphicsWindow();
        return false;
    }
    door.open = driver;
    return true;
}

void CloseGraphics()
{
    if (!GraphicsWindowOpen()) {
        return;
    }
    if (door.open) {
        door.open->ShutdownContext();
        door.open = nullptr;
    }
    CloseGraphicsWindow();
}

void FlushGraphics()
{
    if (TGLBatchDriver* driver = OpenDriver()) {
        driver->Flush();
    }
}

void SubmitGraphics()
{
    if (TGLBatchDriver* driver = OpenDriver()) {
        driver->Submit();
    }
}

bool ReadBackRGB(std::vector<unsigned char>& rgb, int& width, int& height)
{
    TGLBatchDriver* driver = OpenDriver();
    if (!driver) {
        return false;
    }
    GraphicsSize(width, height);
    driver->ReadBack(rgb, width, height);
    return true;
}
