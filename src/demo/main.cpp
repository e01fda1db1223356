#include "demo/demo.h"
#include "platform/system/app.h"
#include "platform/audio/audio.h"
#include "platform/graphics/gl_driver.h"
#include "platform/system/signals.h"

int main()
{
    CatchStopSignals();
    TDemo demo;
    std::string error;
    if (!demo.Startup(TDemoOptions{}, error)) {
        ShowError("Vornitrax: " + error);
        ShutdownAudio();
        CloseGraphics();
        return 1;
    }
    demo.Run();
    ShutdownAudio();
    CloseGraphics();
    return 0;
}
