#include "platform/graphics/window.h"

#include "platform/graphics/draw2d.h"
#include "platform/graphics/opengl.h"
#include "platform/graphics/window_icon.h"
#include "platform/system/app.h"
#include "platform/system/display.h"
#include "platform/system/fail.h"
#include "platform/system/input.h"
#include "platform/system/sdl_subsystem.h"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TWindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

struct TContextDeleter {
    void operator()(void* context) const
    {
        ForgetGLFunctions();
        SDL_GL_DeleteContext(context);
    }
};

// SDL's hold on the system's OpenGL library, which it opens at run time.
struct TGLLibrary {
    bool loaded = false;
    TGLLibrary() = default;
    TGLLibrary(const TGLLibrary&) = delete;
    TGLLibrary& operator=(const TGLLibrary&) = delete;
    ~TGLLibrary()
    {
        if (loaded) {
            SDL_GL_UnloadLibrary();
        }
    }
};

// Declared in this order so that the context goes first, then the window, the OpenGL library,
// and the watch of its display last.
struct TGraphicsWindow {
    std::unique_ptr<TDisplayWatch> watch;
    TGLLibrary library;
    std::unique_ptr<SDL_Window, TWindowDeleter> window;
    std::unique_ptr<void, TContextDeleter> context;
    int width = 0;
    int height = 0;
};

// SDL's video is held for as long as a window may exist.
struct TGraphics {
    std::unique_ptr<TSdlSubsystem> video;
    TGraphicsWindow surface;

    ~TGraphics()
    {
        if (DisplayLost()) {
            // SDL's teardown waits on the connection for answers that never come: it is left
            // to the end of the process.
            ForgetGLFunctions();
            surface.context.release();
            surface.window.release();
            surface.library.loaded = false;
            video.release();
        }
    }
};

// Main thread only.
std::unique_ptr<TGraphics> graphics;
unsigned generation = 0;

struct TGLRequest {
    SDL_GLattr attribute;
    const char* name;
    int asked;
};

std::vector<TGLRequest> Requests(int flags)
{
    // An alpha channel only for the offscreen driver's windows, which no one sees: a compositor
    // could show the frame's alpha through any other. Unseen, it costs nothing and lets OpenGL ES
    // read the frame back as a plain copy (see the ES 2 driver's read-back); no drawing reads the
    // frame's alpha.
    const char* const driver = SDL_GetCurrentVideoDriver();
    const bool offscreen = driver && SDL_strcasecmp(driver, "offscreen") == 0;
    const int alpha = offscreen ? 8 : 0;
    // The offscreen driver draws into a pbuffer, which has one buffer only: asking for two there
    // would only report, on every run, that it has one.
    const int doubleBuffer = (flags & GRAPHICS_BACKBUFFER) && !offscreen ? 1 : 0;
    return {
        {SDL_GL_RED_SIZE, "SDL_GL_RED_SIZE", 8},
        {SDL_GL_GREEN_SIZE, "SDL_GL_GREEN_SIZE", 8},
        {SDL_GL_BLUE_SIZE, "SDL_GL_BLUE_SIZE", 8},
        {SDL_GL_ALPHA_SIZE, "SDL_GL_ALPHA_SIZE", alpha},
        {SDL_GL_STENCIL_SIZE, "SDL_GL_STENCIL_SIZE", (flags & GRAPHICS_STENCILBUFFER) ? 8 : 0},
        {SDL_GL_DOUBLEBUFFER, "SDL_GL_DOUBLEBUFFER", doubleBuffer},
    };
}

void AskAttributes(const std::vector<TGLRequest>& requests, TGLContextKind kind)
{
    SDL_GL_ResetAttributes();
    // No depth buffer is needed, but a driver may give one anyway: no line for it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    for (const TGLRequest& request : requests) {
        SDL_GL_SetAttribute(request.attribute, request.asked);
    }
    if (kind == TGLContextKind::GLES2) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
}

// One line per attribute whose obtained value differs from the one asked for.
void LogAttributes(const std::vector<TGLRequest>& requests)
{
    for (const TGLRequest& request : requests) {
        int obtained = 0;
        if (SDL_GL_GetAttribute(request.attribute, &obtained) == 0 && obtained != request.asked) {
            std::fprintf(stderr, "OpenGL %s: asked for %d, got %d\n", request.name, request.asked, obtained);
        }
    }
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool MakeSurface(TGraphicsWindow& surface, int width, int height, int flags, TGLContextKind kind,
                 std::string* reason)
{
    const std::vector<TGLRequest> requests = Requests(flags);
    AskAttributes(requests, kind);
    const std::string api = kind == TGLContextKind::GLES2 ? "OpenGL ES 2" : "OpenGL";
    // Opened first, so that a system without OpenGL is told apart from one without a window.
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        return Fail(reason, "no " + api + " library can be loaded (" + SDL_GetError() +
                                "): install the system's OpenGL driver, such as Mesa's");
    }
    surface.library.loaded = true;
    const std::string title = AppTitle();
    surface.window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_OPENGL));
    if (!surface.window) {
        return Fail(reason, "cannot open an " + api + " window of " + SizeText(width, height) + " (no " +
                                api + "?): " + SDL_GetError());
    }
    SetWindowIcon(surface.window.get());
    surface.watch = std::make_unique<TDisplayWatch>(surface.window.get());
    surface.context.reset(SDL_GL_CreateContext(surface.window.get()));
    if (!surface.context) {
        return Fail(reason, "cannot create the " + api + " context: " + SDL_GetError());
    }
    if (!LoadCurrentGLFunctions(kind, reason)) {
        return false;
    }
    LogAttributes(requests);
    if (flags & GRAPHICS_STENCILBUFFER) {
        GLint stencilBits = 0;
        GL().GetIntegerv(GL_STENCIL_BITS, &stencilBits);
        if (stencilBits < 1) {
            return Fail(reason, "the " + api + " context has no stencil buffer (asked for 8 bits, got 0)");
        }
    }
    surface.width = width;
    surface.height = height;
    return true;
}

}  // namespace

bool GraphicsWindowRequestValid(int width, int height, int depth, std::string* reason)
{
    if (depth != 0) {
        return Fail(reason, "full-screen graphics are not supported (depth " + std::to_string(depth) + ")");
    }
    if (width <= 0 || height <= 0) {
        return Fail(reason, "invalid window size " + SizeText(width, height));
    }
    return true;
}

bool OpenGraphicsWindow(int width, int height, int flags, TGLContextKind kind, std::string* reason)
{
    CloseGraphicsWindow();
    auto opened = std::make_unique<TGraphics>();
    opened->video = StartVideo(reason);
    if (!opened->video) {
        return false;
    }
    if (!MakeSurface(opened->surface, width, height, flags, kind, reason)) {
        return false;
    }
    graphics = std::move(opened);
    ++generation;
    // In a browser the page toggles fullscreen itself.
    if constexpr (VX_WINDOW_TOGGLES_FULLSCREEN) {
        SetFullscreenToggle(ToggleGraphicsFullscreen);
    }
    return true;
}

void CloseGraphicsWindow()
{
    SetFullscreenToggle(nullptr);
    graphics.reset();
}

bool GraphicsWindowOpen()
{
    return graphics != nullptr;
}

void SwapGraphicsWindow(int sync)
{
    if (!graphics) {
        return;
    }
    SDL_GL_SetSwapInterval(sync ? 1 : 0);
    SDL_GL_SwapWindow(graphics->surface.window.get());
}

unsigned GraphicsGeneration()
{
    return generation;
}

void GraphicsSize(int& width, int& height)
{
    width = graphics ? graphics->surface.width : 0;
    height = graphics ? graphics->surface.height : 0;
}

void GraphicsDrawableSize(int& width, int& height)
{
    width = height = 0;
    if (graphics) {
        SDL_GL_GetDrawableSize(graphics->surface.window.get(), &width, &height);
    }
}

void ToggleGraphicsFullscreen()
{
    if (!graphics) {
        return;
    }
    SDL_Window* window = graphics->surface.window.get();
    const bool fullscreen =
        (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "cannot toggle fullscreen: %s\n", SDL_GetError());
        return;
    }
    SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
    if (fullscreen) {
        SDL_SetWindowSize(window, graphics->surface.width, graphics->surface.height);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}
