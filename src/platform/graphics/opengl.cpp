/*
 * Fills a table of OpenGL entry points by name and keeps one such table, which GL() hands out, for
 * the current context. The plain functions are looked up first, because the test for framebuffer
 * support already calls GetString through the new table. A failed load or ForgetGLFunctions leaves
 * the kept table with null pointers, so calls through GL() need a successful
 * LoadCurrentGLFunctions before them.
 */
#include "platform/graphics/opengl.h"

#include "platform/system/fail.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// Main thread only.
TGLFunctions loaded;

// Whether the space-separated extension list names extension.
bool Lists(const char* extensions, const char* extension)
{
    const std::size_t length = std::strlen(extension);
    for (const char* at = extensions; at && (at = std::strstr(at, extension)); at += length) {
        // A hit counts only as a whole word: looking for GL_EXT_a in "GL_EXT_ab GL_EXT_a" rejects
        // the first hit, since a b follows it, and accepts the second. A null list gives false.
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

// OpenGL 3.0 has framebuffer objects, older versions through the extension.
bool OffersFramebuffers(const TGLFunctions& gl)
{
    const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    // atoi stops at the dot, so "3.1" gives 3 and passes, while "2.1" gives 2 and leaves the
    // answer to the extension list.
    return (version && std::atoi(version) >= 3) ||
           Lists(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), "GL_ARB_framebuffer_object");
}

}  // namespace

bool LoadGLFunctions(TGLFunctions& functions, TGLContextKind kind, TGLLookup lookup, std::string* reason)
{
    const bool gles2 = kind == TGLContextKind::GLES2;
    const std::string api = gles2 ? "OpenGL ES 2" : "OpenGL";
    // Clearing first keeps the functions of the other context kind null.
    functions = {};
#define VX_GL_LOAD(name)                                                                                     \
    functions.name = reinterpret_cast<decltype(functions.name)>(lookup("gl" #name));                         \
    if (!functions.name) {                                                                                   \
        return Fail(reason, "the " + api + " context has no gl" #name);                                      \
    }
    VX_GL_SHARED_FUNCTIONS(VX_GL_LOAD)
    if (gles2) {
        VX_GLES2_FUNCTIONS(VX_GL_LOAD)
    } else {
        VX_GL1_FUNCTIONS(VX_GL_LOAD)
    }
#undef VX_GL_LOAD
    // The OpenGL 1.x driver draws without them where the context lacks any.
    TGLFunctions withFramebuffers = functions;
    if (gles2 || OffersFramebuffers(functions)) {
// Lookups go into the copy, so in OpenGL 1.x a missing name returns true with functions still free
// of framebuffer pointers: it gets all of them or none. In ES 2 a missing name fails the load.
#define VX_GL_LOAD_FRAMEBUFFER(name)                                                                         \
    withFramebuffers.name = reinterpret_cast<decltype(functions.name)>(lookup("gl" #name));                  \
    if (!withFramebuffers.name) {                                                                            \
        return gles2 ? Fail(reason, "the " + api + " context has no gl" #name) : true;                       \
    }
        VX_GL_FRAMEBUFFER_FUNCTIONS(VX_GL_LOAD_FRAMEBUFFER)
#undef VX_GL_LOAD_FRAMEBUFFER
        withFramebuffers.framebuffers = true;
        functions = withFramebuffers;
    }
    return true;
}

// The reference stays valid across loads and shows whatever the table holds at the time.
const TGLFunctions& GL()
{
    return loaded;
}

bool LoadCurrentGLFunctions(TGLContextKind kind, std::string* reason)
{
    if (!LoadGLFunctions(loaded, kind, SDL_GL_GetProcAddress, reason)) {
        // A failed load may have filled part of the table.
        loaded = {};
        return false;
    }
    return true;
}

void ForgetGLFunctions()
{
    loaded = {};
}
