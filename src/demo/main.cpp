#include "demo/demo.h"
#include "platform/audio/audio.h"
#include "platform/graphics/gl_batch_driver.h"
#include "platform/system/app.h"
#include "platform/system/display_loop.h"

namespace {

// The end of the process, after the loop or a failed start-up: the sound output shuts down and
// the window closes.
int Finish(int code)
{
    ShutdownAudio();
    CloseGraphics();
    return code;
}

}  // namespace

int main()
{
    TDemo demo;
    std::string error;
    if (!demo.Startup(TDemoOptions{}, error)) {
        ShowError("Vornitrax: " + error);
        return Finish(1);
    }
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    const auto pass = [&demo, &driver] {
        if (!demo.Iterate()) return false;
        driver.Flip(0);
        return true;
    };
    if (!HandLoopToDisplay(FRAME_RATE, pass, [] { return Finish(0); })) demo.Run();
    return Finish(0);
}
