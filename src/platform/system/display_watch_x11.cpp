// The display watch where SDL can run on X11: Xlib's failure handlers and the guard thread.
#include "platform/system/display.h"

#include <SDL.h>
// Last: it brings Xlib and its macros.
#include <SDL_syswm.h>

#if !defined(SDL_VIDEO_DRIVER_X11)
#error "this SDL has no X11 driver: build display_watch_none.cpp instead"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// What Xlib's handlers record, which take no parameter of ours: set on the main thread, where
// the window's connection is used, and read on any.
std::atomic<bool> connectionLost{false};
std::atomic<int> refusedError{0};  // the X error code of the first refused request
std::atomic<int> refusedRequest{0};
// The watched window's, set before the handlers can run.
std::string displayName;

// How long main may take to end the run once the display is lost, before the guard ends it.
constexpr std::chrono::seconds LOSS_GRACE{1};

std::string ConnectionLostText(const std::string& display)
{
    return "lost the connection to the X server of display " + display;
}

// The one line that ends the process for a loss, begun by the window's title where there is one.
[[noreturn]] void EndWithLine(const std::string& title, const std::string& reason)
{
    const std::string line = (title.empty() ? "" : title + ": ") + reason + "\n";
    std::fputs(line.c_str(), stderr);
    std::_Exit(1);
}

}  // namespace

// Ends the process with the line of the loss when main has not let the watch go in time. Mesa's
// software GLX sizes a frame from a geometry request whose failure leaves the size unset, so
// the frame under way when the display goes may be cleared at any size, for seconds.
// Owned by the watch, so that it outlives every wake-up from the watched connection's handlers,
// which run on the main thread as the watch's end does.
class TLossGuard {
public:
    explicit TLossGuard(std::string name) : title(std::move(name)), thread([this] { Run(); }) {}
    ~TLossGuard()
    {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }
    TLossGuard(const TLossGuard&) = delete;
    TLossGuard& operator=(const TLossGuard&) = delete;

    // After the loss is recorded: the lock keeps the wake-up from falling between the guard's
    // look at the flags and its wait.
    void Wake()
    {
        {
            const std::lock_guard lock(mutex);
        }
        changed.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return released || DisplayLost(); });
        if (changed.wait_for(lock, LOSS_GRACE, [this] { return released; })) {
            return;
        }
        EndWithLine(title, DisplayLossReason());
    }

    const std::string title;  // begins the line
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;  // main got out
    std::thread thread;     // last: it starts on the members above
};

namespace {

// The guard of the live watch, for the handlers, which take no parameter of ours.
std::atomic<TLossGuard*> lossGuard{nullptr};

void WakeLossGuard()
{
    if (TLossGuard* guard = lossGuard.load()) {
        guard->Wake();
    }
}

// The connection whose failure main handles, and whether Xlib lets its loss return.
std::atomic<Display*> watched{nullptr};
bool lossReturns = false;
// The window's title, to begin the line of a loss that ends the process in the handler.
std::string windowTitle;
// Whoever handled protocol errors before (SDL, which restores the video mode, then Xlib's default,
// which exits), for the connections that are not watched.
XErrorHandler earlierErrorHandler = nullptr;

int OnConnectionLost(Display* display)
{
    connectionLost.store(true);
    if (display == watched.load() && lossReturns) {
        WakeLossGuard();
        return 0;  // on to OnWatchedConnectionLost
    }
    // After a return here Xlib would exit() from inside the call, and the exit handlers would
    // wait on the dead connection: the process ends without them.
    EndWithLine(windowTitle, ConnectionLostText(DisplayString(display)));
}

// Returning is what keeps the process: Xlib has marked the connection dead, and every call on it
// returns at once from now on.
void OnWatchedConnectionLost(Display*, void*) {}

// A server that is going away frees the window before it closes the connection, and refuses the
// requests that still come for it.
int OnRequestRefused(Display* display, XErrorEvent* error)
{
    if (display != watched.load()) {
        return earlierErrorHandler ? earlierErrorHandler(display, error) : 0;
    }
    int none = 0;
    if (refusedError.compare_exchange_strong(none, error->error_code)) {
        refusedRequest.store(error->request_code << 8 | error->minor_code);
        WakeLossGuard();
    }
    return 0;
}

struct TLibraryCloser {
    void operator()(void* library) const { SDL_UnloadObject(library); }
};

template <class TFunction>
TFunction* Function(void* library, const char* name)
{
    return reinterpret_cast<TFunction*>(SDL_LoadFunction(library, name));
}

}  // namespace

TDisplayWatch::TDisplayWatch(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    // The copy of libX11 that SDL has loaded, which a static SDL opens at run time: linking one
    // would make every program need it.
    const std::unique_ptr<void, TLibraryCloser> x11(SDL_LoadObject("libX11.so.6"));
    const auto setIOHandler = Function<decltype(XSetIOErrorHandler)>(x11.get(), "XSetIOErrorHandler");
    const auto setErrorHandler = Function<decltype(XSetErrorHandler)>(x11.get(), "XSetErrorHandler");
    // Since libX11 1.7; before it, a lost connection ends the process in the handler.
    const auto setExitHandler =
        Function<decltype(XSetIOErrorExitHandler)>(x11.get(), "XSetIOErrorExitHandler");
    if (!setIOHandler || !setErrorHandler) {
        return;
    }
    Display* display = info.info.x11.display;
    windowTitle = SDL_GetWindowTitle(window);
    displayName = DisplayString(display);
    lossReturns = setExitHandler != nullptr;
    if (lossReturns) {
        setExitHandler(display, OnWatchedConnectionLost, nullptr);
    }
    watched.store(display);
    setIOHandler(OnConnectionLost);
    const XErrorHandler earlier = setErrorHandler(OnRequestRefused);
    if (earlier != OnRequestRefused) {
        earlierErrorHandler = earlier;
    }
    guard = std::make_unique<TLossGuard>(windowTitle);
    lossGuard.store(guard.get());
}

TDisplayWatch::~TDisplayWatch()
{
    // Closed after this: another connection may come to the same address.
    watched.store(nullptr);
    lossGuard.store(nullptr);
}

bool DisplayLost()
{
    return connectionLost.load() || refusedError.load() != 0;
}

std::string DisplayLossReason()
{
    if (connectionLost.load()) {
        return ConnectionLostText(displayName);
    }
    if (const int error = refusedError.load()) {
        const int request = refusedRequest.load();
        return "the X server of display " + displayName + " refused a request (X error " +
               std::to_string(error) + " on request " + std::to_string(request >> 8) + "." +
               std::to_string(request & 0xFF) + ")";
    }
    return {};
}
