#include "platform/system/display_loop.h"

#include "platform/system/tick_gate.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <utility>

namespace {

struct TDisplayLoop {
    TTickGate gate;
    std::function<bool()> pass;
    std::function<int()> end;
};

// Ends the runtime as a desktop process ends, and the page learns the exit code. Exiting unwinds
// by a JavaScript exception, which only Emscripten's own callbacks catch; display frames are not
// among them, so the end comes in a callback of its own.
void End(void* data)
{
    emscripten_force_exit(static_cast<TDisplayLoop*>(data)->end());
}

// For checks that lengthen every frame as a slow device would: window.vxExtraFrameMs of busy
// work on the page's thread after each pass.
void ExtraFrameWork()
{
    EM_ASM({
        const ms = Number(window.vxExtraFrameMs) || 0;
        for (const end = performance.now() + ms; performance.now() < end;) {
        }
    });
}

EM_BOOL OnDisplayFrame(double nowMs, void* data)
{
    auto& loop = *static_cast<TDisplayLoop*>(data);
    // Some engines still show a hidden page a few frames (Firefox about one in two seconds); a
    // hidden page draws none, and the first frame back finds the music where it has got to.
    EmscriptenVisibilityChangeEvent visibility;
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS && visibility.hidden) {
        return EM_TRUE;
    }
    if (!loop.gate.Due(nowMs)) return EM_TRUE;
    const bool more = loop.pass();
    ExtraFrameWork();
    if (more) return EM_TRUE;
    emscripten_async_call(End, data, 0);
    return EM_FALSE;
}

}  // namespace

bool DisplayRunsLoop()
{
    return true;
}

bool HandLoopToDisplay(double hz, std::function<bool()> pass, std::function<int()> end)
{
    // The browser's frames hold it after this call has unwound.
    static TDisplayLoop loop{TTickGate(hz), std::move(pass), std::move(end)};
    emscripten_request_animation_frame_loop(OnDisplayFrame, &loop);
    // Unwinds to the browser without running destructors, keeping the runtime alive and the
    // caller's stack in place.
    emscripten_exit_with_live_runtime();
}
