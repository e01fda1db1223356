#include "demo/command_line.h"
#include "demo/demo.h"
#include "demo/track_credits.h"
#include "platform/audio/audio.h"
#include "platform/graphics/graphics.h"
#include "platform/system/app.h"
#include "platform/system/display.h"
#include "platform/system/display_loop.h"
#include "platform/system/process.h"
#include "platform/system/signals.h"

#include <cstdio>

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

int main(int argc, char** argv)
{
    SetUpProcess();
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto line = ParseDemoCommandLine(args, error);
    if (!line) {
        std::fprintf(stderr, "vornitrax: %s\n%s", error.c_str(), DemoUsage().c_str());
        return 2;
    }
    if (line->shared.help || line->shared.version) {
        std::fputs(line->shared.help ? DemoUsage().c_str() : (VersionLine("vornitrax") + "\n").c_str(), stdout);
        return 0;
    }

    CatchStopSignals();
    TDemo demo;
    TDemoOptions options;
    options.paceWithTimer = !DisplayRunsLoop();
    if (!line->shared.credits.empty()) options.credits = GivenCredits(line->shared.credits);
    if (!ExpandTrackPaths(line->shared.music, options.tracks, error)) return Finish(error);
    if (!demo.Startup(options, error)) return Finish(error);
    if (!HandLoopToDisplay(FRAME_RATE, [&demo] { return demo.Iterate(); }, [] { return Finish({}); })) demo.Run();
    return Finish(DisplayLost() ? DisplayLossReason() : std::string());
}
