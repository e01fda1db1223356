#pragma once
// OpenGL's entry points, loaded through SDL from the context that the window makes: the programs
// link no OpenGL library, so that they start where none is installed and can say so. The drivers
// and the compositing's stencil calls reach OpenGL only through GL().
//
// Thread ownership: the table belongs to the main thread, on which the window's context is current;
// it is loaded with each context and emptied when the window closes.

// Windows' GL header needs <windows.h> first; it comes in lean, without the min/max macros.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// The prototypes only give the entry points their types; nothing is linked against them.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

// The OpenGL a context speaks: 1.x with its fixed functions, or the ES 2 subset (what WebGL speaks).
enum class TGLContextKind : int { GL1, GLES2 };

// Every entry point that the program calls, by its name without the gl prefix. OpenGL ES 2 is a
// subset of OpenGL 2.0 with the same signatures, so one table serves both kinds of context.
// clang-format off
// In OpenGL 1.x and ES 2 alike.
#define VX_GL_SHARED_FUNCTIONS(F) \
    F(BindTexture) F(BlendFunc) F(Clear) F(ClearColor) F(ColorMask) F(CopyTexSubImage2D) \
    F(DeleteTextures) F(Disable) F(DrawArrays) F(Enable) F(Flush) F(GenTextures) F(GetBooleanv) \
    F(GetError) F(GetIntegerv) F(GetString) F(IsEnabled) F(PixelStorei) F(ReadPixels) F(Scissor) \
    F(StencilFunc) F(StencilOp) F(TexImage2D) F(TexParameteri) F(Viewport)
// OpenGL 1.x's fixed functions and client arrays, which ES 2 has not.
#define VX_GL1_FUNCTIONS(F) \
    F(AlphaFunc) F(ColorPointer) F(EnableClientState) F(LoadIdentity) F(MatrixMode) F(Ortho) \
    F(ReadBuffer) F(ShadeModel) F(TexCoordPointer) F(TexEnvi) F(VertexPointer)
// Shaders and vertex buffers, for the ES 2 driver.
#define VX_GLES2_FUNCTIONS(F) \
    F(ActiveTexture) F(AttachShader) F(BindAttribLocation) F(BindBuffer) F(BufferData) \
    F(BufferSubData) F(CompileShader) F(CreateProgram) F(CreateShader) F(DeleteBuffers) \
    F(DeleteProgram) F(DeleteShader) F(EnableVertexAttribArray) F(GenBuffers) F(GetProgramInfoLog) \
    F(GetProgramiv) F(GetShaderInfoLog) F(GetShaderiv) F(GetUniformLocation) F(LinkProgram) F(ShaderSource) \
    F(Uniform1i) F(UniformMatrix4fv) F(UseProgram) F(VertexAttribPointer)
// Framebuffer objects: in ES 2, and in OpenGL 3.0 or its extension.
#define VX_GL_FRAMEBUFFER_FUNCTIONS(F) \
    F(BindFramebuffer) F(BindRenderbuffer) F(CheckFramebufferStatus) F(DeleteFramebuffers) \
    F(DeleteRenderbuffers) F(FramebufferRenderbuffer) F(FramebufferTexture2D) F(GenFramebuffers) \
    F(GenRenderbuffers) F(RenderbufferStorage)
// clang-format on

struct TGLFunctions {
#define VX_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
    VX_GL_SHARED_FUNCTIONS(VX_GL_MEMBER)
    VX_GL1_FUNCTIONS(VX_GL_MEMBER)
    VX_GLES2_FUNCTIONS(VX_GL_MEMBER)
    VX_GL_FRAMEBUFFER_FUNCTIONS(VX_GL_MEMBER)
#undef VX_GL_MEMBER
    // Whether the framebuffer functions are there: always in ES 2; in OpenGL 1.x where the
    // context offers them, else they stay null.
    bool framebuffers = false;
};

// Where an entry point comes from: SDL_GL_GetProcAddress, or a test's stand-in.
using TGLLookup = void* (*)(const char* name);

// Fills functions with what a context of the kind needs, from lookup, with the context current.
// On failure says which entry point is missing.
bool LoadGLFunctions(TGLFunctions& functions, TGLContextKind kind, TGLLookup lookup, std::string* reason);

// The table of the open window's context, loaded by the window as it makes the context.
const TGLFunctions& GL();
// Loads GL() from the current context through SDL; on failure says which entry point is missing.
bool LoadCurrentGLFunctions(TGLContextKind kind, std::string* reason);
// Empties GL(), once the context is gone.
void ForgetGLFunctions();
