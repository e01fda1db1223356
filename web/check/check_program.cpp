// The browser check's program, never released: the demo started as the capture tool starts it,
// silent and on a clock of its own, and one call for the check to draw a frame of that clock and
// read it back, so that the frame can be set beside the capture tool's.
#include "demo/demo.h"
#include "platform/graphics/graphics.h"
#include "platform/system/app.h"

#include <string>
#include <vector>

namespace {

// From main to the check's last call: the runtime stays after main has returned.
TDemo demo;
bool started = false;
bool drawn = false;
std::vector<unsigned char> rgb;

}  // namespace

int main()
{
    std::string error;
    if (!demo.Startup(TDemoOptions::Headless(), error)) {
        ShowError("Vornitrax: " + error);
        return 1;
    }
    started = true;
    return 0;
}

// Moves the scene to frame n, draws it and returns its 800 x 600 RGB rows, top row first; null
// before a successful start-up or on a second call, as the scene has moved on.
extern "C" const unsigned char* vx_check_frame(int n)
{
    if (!started || drawn || n < 0) return nullptr;
    drawn = true;
    demo.SeekOnClock(n);
    demo.Frame(ClockPlayPosition(n, *demo.musicSample));
    int width = 0, height = 0;
    if (!ReadBackRGB(rgb, width, height)) return nullptr;
    return rgb.data();
}
