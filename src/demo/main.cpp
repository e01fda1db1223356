#include "demo/demo.h"
#include "platform/audio/audio.h"
#include "platform/graphics/gl_driver.h"
#include "platform/system/app.h"
#include "platform/system/display.h"
#include "platform/system/signals.h"

int main()
{
    CatchStopSignals();
    TDemo demo;
    std::string error;
    if (demo.Startup(TDemoOptions{}, error)) {
        demo.Run();
        if (DisplayLost()) error = DisplayLossReason();
    }
    // The one way out, whatever ended the run: the sound stops and the window closes before an
    // error is shown (after the loss of the display the window is only let go).
    ShutdownAudio();
    CloseGraphics();
    if (error.empty()) return 0;
    ShowError("Vornitrax: " + error);
    return 1;
}
