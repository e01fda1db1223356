#include "demo/demo.h"
#include "platform/audio/audio.h"
#include "platform/graphics/graphics.h"
#include "platform/system/app.h"
#include "platform/system/display.h"
#include "platform/system/display_loop.h"
#include "platform/system/signals.h"

namespace {

// The one way out, whatever ended the run: the sound stops and the window closes before an
// error is shown (after the loss of the display the window is only let go).
int Finish(const std::string& error)
{
    ShutdownAudio();
    CloseGraphics();
    if (error.empty()) return 0;
    ShowError("Vornitrax: " + error);
    return 1;
}

}  // namespace

int main()
{
    CatchStopSignals();
    TDemo demo;
    std::string error;
    TDemoOptions options;
    options.paceWithTimer = !DisplayRunsLoop();
    if (!demo.Startup(options, error)) return Finish(error);
    if (!HandLoopToDisplay(FRAME_RATE, [&demo] { return demo.Iterate(); }, [] { return Finish({}); })) demo.Run();
    return Finish(DisplayLost() ? DisplayLossReason() : std::string());
}
