#include "demo/command_line.h"
#include "demo/demo.h"
#include "demo/track_credits.h"
#include "platform/audio/audio.h"
#include "platform/audio/listening.h"
#include "platform/graphics/graphics.h"
#include "platform/system/app.h"
#include "platform/system/arguments.h"
#include "platform/system/display.h"
#include "platform/system/display_loop.h"
#include "platform/system/input.h"
#include "platform/system/process.h"
#include "platform/system/signals.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The one way out, whatever ended the run: the sound stops and the window closes before an
// error is shown (after the loss of the display the window is only let go).
int Finish(const std::string& error)
{
    SetTrackHandlers({}, {});
    ShutdownAudio();
    CloseGraphics();
    if (error.empty()) return 0;
    ShowError("Vornitrax: " + error);
    return 1;
}

// --list-sources: a line a source, its name and description, the default marked; 1 with the
// cause on stderr when no sound server answers.
int PrintSoundSources()
{
    std::string error;
    const std::vector<TSoundSource> sources = ListSoundSources(error);
    if (!error.empty()) {
        std::fprintf(stderr, "vornitrax: %s\n", error.c_str());
        return 1;
    }
    std::size_t width = 0;
    for (const TSoundSource& source : sources) width = std::max(width, source.name.size());
    for (const TSoundSource& source : sources) {
        std::printf("%-*s  %s%s\n", static_cast<int>(width), source.name.c_str(), source.description.c_str(),
                    source.isDefault ? " (default)" : "");
    }
    return 0;
}

// Drops come one path at a time; those of one frame play next together, in their order.
void KeepDroppedTracks(const std::string& utf8Path, std::vector<std::filesystem::path>& dropped)
{
    std::string error;
    if (!ExpandTrackPaths(std::span(&utf8Path, 1), dropped, error)) {
        std::fprintf(stderr, "Vornitrax: %s\n", error.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    SetUpProcess();
    std::string error;
    const auto line = ParseDemoCommandLine(ProgramArguments(argc, argv), error);
    if (!line) {
        std::fprintf(stderr, "vornitrax: %s\n%s", error.c_str(), DemoUsage().c_str());
        return 2;
    }
    if (line->shared.help || line->shared.version) {
        const std::string text = line->shared.help ? DemoUsage() : VersionLine("vornitrax") + "\n";
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (line->listSources) return PrintSoundSources();

    CatchStopSignals();
    TDemo demo;
    TDemoOptions options;
    options.paceWithTimer = !DisplayRunsLoop();
    if (!line->shared.credits.empty()) options.credits = GivenCredits(line->shared.credits);
    if (!ExpandTrackPaths(line->shared.music, options.tracks, error)) return Finish(error);
    // A source that is not there ends the run before the window opens. The credits say what is
    // listened to, unless given.
    if (line->listen) {
        options.listening = TListening::Start(*line->listen, error);
        if (!options.listening) return Finish("cannot listen: " + error);
        if (options.credits.empty()) options.credits = TrackCredits(options.listening->Description(), 1);
    }
    if (!demo.Startup(options, error)) return Finish(error);
    // Listening, there are no tracks to change.
    std::vector<std::filesystem::path> dropped;
    if (!options.listening) {
        SetTrackHandlers([&demo] { demo.NextTrack(); },
                         [&dropped](const std::string& path) { KeepDroppedTracks(path, dropped); });
    }
    const auto iterate = [&demo, &dropped] {
        if (!dropped.empty()) demo.PlayNext(std::exchange(dropped, {}));
        return demo.Iterate();
    };
    if (!HandLoopToDisplay(FRAME_RATE, iterate, [] { return Finish({}); })) {
        while (iterate()) {
        }
    }
    if (!demo.failure.empty()) return Finish(demo.failure);
    return Finish(DisplayLost() ? DisplayLossReason() : std::string());
}
