#pragma once
// A framebuffer object for the frame, made by the same calls in OpenGL with framebuffer objects and
// in OpenGL ES 2.

#include "platform/graphics/opengl.h"

// A framebuffer drawing into the texture of width x height, with a stencil buffer held in
// stencil; 0 when none is complete. Depth and stencil come packed where they can (then the
// compositing's clear of both clears the one buffer), else the stencil comes alone.
inline unsigned MakeFramebuffer(const TGLFunctions& gl, unsigned texture, int width, int height,
                                unsigned& stencil)
{
    constexpr GLenum DEPTH24_STENCIL8 = 0x88F0;
    GLuint framebuffer = 0, renderbuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.GenRenderbuffers(1, &renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    bool complete = false;
    for (const GLenum format : {DEPTH24_STENCIL8, GLenum(GL_STENCIL_INDEX8)}) {
        gl.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   format == DEPTH24_STENCIL8 ? renderbuffer : 0);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            break;
        }
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        gl.DeleteFramebuffers(1, &framebuffer);
        gl.DeleteRenderbuffers(1, &renderbuffer);
        return 0;
    }
    stencil = renderbuffer;
    return framebuffer;
}

inline void DeleteFramebufferAndStencil(const TGLFunctions& gl, unsigned framebuffer, unsigned& stencil)
{
    const GLuint framebuffers[1] = {framebuffer}, renderbuffers[1] = {stencil};
    gl.DeleteFramebuffers(1, framebuffers);
    gl.DeleteRenderbuffers(1, renderbuffers);
    stencil = 0;
}
