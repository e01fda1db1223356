#pragma once
// OpenGL 1.x for code outside the platform's own GL files (the compositing's stencil calls).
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

#include <GL/gl.h>
