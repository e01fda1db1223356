// The entry point table against a stand-in for SDL_GL_GetProcAddress: which entry points each kind
// of context must have, the message naming a missing one, and when the OpenGL 1.x driver gets
// framebuffer objects.
#include "platform/graphics/opengl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What the stand-in context offers: every entry point but one, and its version and extensions.
struct TContext {
    const char* missing = "";
    const char* version = "";
    const char* extensions = "";
};

// A global because the entry points are plain function pointers with no argument to carry it;
// Lookup and GetString both read it at call time.
TContext context;

// APIENTRY must match the calling convention of the table's pointer type, since this one is really
// called through it.
const GLubyte* APIENTRY GetString(GLenum name)
{
    // Any name but GL_VERSION is answered with the extension list.
    return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? context.version : context.extensions);
}

// Only its address matters, as a non-null pointer. Its type is not that of the entry points it
// fills in for, so a call through one of them would be undefined.
void APIENTRY NotCalled() {}

void* Lookup(const char* name)
{
    // Tested first, so that a case could withhold glGetString as well.
    if (std::strcmp(name, context.missing) == 0) return nullptr;
    if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void*>(&GetString);
    // Unknown names are found too, so a misspelt name in the table would not show here.
    return reinterpret_cast<void*>(&NotCalled);
}

struct TLoadCase {
    const char* name;
    TGLContextKind kind;
    TContext context;
    bool loads;
    const char* reason;  // when it does not
    bool framebuffers;   // when it does
};

// Must stay in the namespace of TLoadCase, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const TLoadCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr TGLContextKind GL1 = TGLContextKind::GL1, GLES2 = TGLContextKind::GLES2;

class LoadTest : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(LoadTest, LoadsWhatTheContextNeedsOrNamesTheMissingEntryPoint)
{
    const TLoadCase& c = GetParam();
    // Has to come before the load, which reads it through Lookup.
    context = c.context;
    TGLFunctions functions;
    std::string reason;
    ASSERT_EQ(LoadGLFunctions(functions, c.kind, Lookup, &reason), c.loads) << reason;
    if (!c.loads) {
        EXPECT_EQ(reason, c.reason);
        return;
    }
    EXPECT_EQ(functions.framebuffers, c.framebuffers);
    // All or nothing: with only glRenderbufferStorage missing, Lookup still finds
    // glGenFramebuffers, yet the pointer must be null like the flag is false.
    EXPECT_EQ(functions.GenFramebuffers != nullptr, c.framebuffers);
    EXPECT_NE(functions.StencilOp, nullptr);
    // Lookup offers shader and fixed-function calls to both kinds, so a null here comes from the
    // loader's choice by kind.
    EXPECT_EQ(functions.UseProgram != nullptr, c.kind == GLES2);
    EXPECT_EQ(functions.AlphaFunc != nullptr, c.kind == GL1);
}

// The extension must match as a whole word: GL_ARB_framebuffer_object_x contains the wanted name,
// but on 2.1 must not enable framebuffers. Case names become test names, so they must be unique
// and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Contexts, LoadTest,
    ::testing::Values(
        TLoadCase{"GL1_3_0", GL1, {"", "3.0 Mesa", ""}, true, "", true},
        TLoadCase{"GL1_2_1_WithTheExtension",
                  GL1,
                  {"", "2.1", "GL_EXT_x GL_ARB_framebuffer_object"},
                  true,
                  "",
                  true},
        TLoadCase{
            "GL1_2_1_WithALongerName", GL1, {"", "2.1", "GL_ARB_framebuffer_object_x"}, true, "", false},
        TLoadCase{"GL1_1_1", GL1, {"", "1.1", ""}, true, "", false},
        TLoadCase{
            "GL1_WithoutOneFramebufferFunction", GL1, {"glRenderbufferStorage", "4.5", ""}, true, "", false},
        TLoadCase{"GL1_WithoutAStencilCall",
                  GL1,
                  {"glStencilOp", "4.5", ""},
                  false,
                  "the OpenGL context has no glStencilOp",
                  false},
        TLoadCase{"GL1_WithoutAFixedFunction",
                  GL1,
                  {"glAlphaFunc", "4.5", ""},
                  false,
                  "the OpenGL context has no glAlphaFunc",
                  false},
        TLoadCase{"GL1_WithoutShaders", GL1, {"glCreateShader", "1.1", ""}, true, "", false},
        TLoadCase{"GLES2", GLES2, {"", "OpenGL ES 2.0", ""}, true, "", true},
        TLoadCase{"GLES2_WithoutFixedFunctions", GLES2, {"glAlphaFunc", "OpenGL ES 2.0", ""}, true, "", true},
        TLoadCase{"GLES2_WithoutAShaderCall",
                  GLES2,
                  {"glUseProgram", "OpenGL ES 2.0", ""},
                  false,
                  "the OpenGL ES 2 context has no glUseProgram",
                  false},
        TLoadCase{"GLES2_WithoutAFramebufferFunction",
                  GLES2,
                  {"glGenFramebuffers", "OpenGL ES 2.0", ""},
                  false,
                  "the OpenGL ES 2 context has no glGenFramebuffers",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
