#include "platform/graphics/gles2_driver.h"

#include "platform/graphics/gl_framebuffer.h"
#include "platform/graphics/opengl.h"
#include "platform/system/fail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr GLuint POSITION = 0, TEXCOORD = 1, COLOR = 2;

// Fixed-function OpenGL's arithmetic, step for step, so that both drivers draw the same pixels:
// the position goes through the orthographic projection matrix, the texel is multiplied by the
// colour, and the solid mode's alpha test passes alpha 0.5 and more. The texels are sampled in
// high precision where there is any: a default (low precision) sampler may return half floats,
// which no longer hold the bytes' exact fractions.
//
// The sources are written once for GLSL ES 1.00 and 3.00. Where 3.00 is there, the colour is flat,
// as fixed-function OpenGL shades it: a quad's corners share one colour anyway, and the rasteriser
// then has one value less to interpolate at every pixel.
const char* const DIALECT = R"(
#if __VERSION__ >= 300
#define VX_ATTRIBUTE in
#define VX_VARYING_OUT out
#define VX_VARYING_IN in
#define VX_FLAT flat
#define VX_TEXTURE texture
#else
#define VX_ATTRIBUTE attribute
#define VX_VARYING_OUT varying
#define VX_VARYING_IN varying
#define VX_FLAT
#define VX_TEXTURE texture2D
#endif
)";

const char* const VERTEX_SHADER = R"(
VX_ATTRIBUTE vec2 position;
VX_ATTRIBUTE vec2 texcoord;
VX_ATTRIBUTE vec4 color;
uniform mat4 projection;
VX_VARYING_OUT vec2 fragmentTexcoord;
VX_FLAT VX_VARYING_OUT vec4 fragmentColor;
void main()
{
    fragmentTexcoord = texcoord;
    fragmentColor = color;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

const char* const FRAGMENT_SHADER = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
#if __VERSION__ >= 300
out vec4 fragmentOut;
#define VX_FRAGMENT_COLOR fragmentOut
#else
#define VX_FRAGMENT_COLOR gl_FragColor
#endif
uniform sampler2D image;
VX_VARYING_IN vec2 fragmentTexcoord;
VX_FLAT VX_VARYING_IN vec4 fragmentColor;
void main()
{
    vec4 color = VX_TEXTURE(image, fragmentTexcoord) * fragmentColor;
#ifdef ALPHA_TEST
    if (color.a < 0.5) {
        discard;
    }
#endif
    VX_FRAGMENT_COLOR = color;
}
)";

// Whether the context compiles GLSL ES 3.00: its version string reads "... GLSL ES 3.20 ...",
// a browser's "WebGL GLSL ES 3.00 ..." or "... GLSL ES 1.0 ...".
bool HasGLSLES3(const TGLFunctions& gl)
{
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_SHADING_LANGUAGE_VERSION));
    const char* const mark = version ? std::strstr(version, "GLSL ES ") : nullptr;
    return mark && mark[8] >= '3' && mark[8] <= '9';
}

bool Compile(const TGLFunctions& gl, GLuint shader, const char* version, const char* defines,
             const char* source, std::string* reason)
{
    const char* const sources[4] = {version, DIALECT, defines, source};
    gl.ShaderSource(shader, 4, sources, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return true;
    }
    char log[1024] = "";
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    return Fail(reason, std::string("cannot compile the drawing shader: ") + log);
}

// The program of both shaders, with or without the alpha test; 0 with the reason when it cannot
// be made.
GLuint MakeProgram(const TGLFunctions& gl, bool alphaTest, bool glslES3, std::string* reason)
{
    const char* const version = glslES3 ? "#version 300 es\n" : "";
    const GLuint vertex = gl.CreateShader(GL_VERTEX_SHADER), fragment = gl.CreateShader(GL_FRAGMENT_SHADER);
    const GLuint program = gl.CreateProgram();
    const char* const defines = alphaTest ? "#define ALPHA_TEST\n" : "";
    bool made = Compile(gl, vertex, version, "", VERTEX_SHADER, reason) &&
                Compile(gl, fragment, version, defines, FRAGMENT_SHADER, reason);
    if (made) {
        gl.AttachShader(program, vertex);
        gl.AttachShader(program, fragment);
        gl.BindAttribLocation(program, POSITION, "position");
        gl.BindAttribLocation(program, TEXCOORD, "texcoord");
        gl.BindAttribLocation(program, COLOR, "color");
        gl.LinkProgram(program);
        GLint linked = GL_FALSE;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = "";
            gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
            made = Fail(reason, std::string("cannot link the drawing shaders: ") + log);
        }
    }
    // Attached shaders live on with the program; deleting them now frees them with it.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    if (!made) {
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

void DropAlpha(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb)
{
    if (pixels == 0) {
        return;
    }
    // Four bytes a pixel, each copy's alpha overwritten by the next pixel: about half the time of
    // three single bytes. The last pixel keeps within the row.
    for (std::size_t i = 1; i < pixels; ++i, rgba += 4, rgb += 3) {
        std::memcpy(rgb, rgba, 4);
    }
    std::memcpy(rgb, rgba, 3);
}

void DropAlphaFromBGRA(const std::uint8_t* bgra, std::size_t pixels, std::uint8_t* rgb)
{
    // Byte by byte was the fastest of the plain forms measured; word shuffles were slower.
    for (std::size_t i = 0; i < pixels; ++i, bgra += 4, rgb += 3) {
        const std::uint8_t r = bgra[2], g = bgra[1], b = bgra[0];
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
    }
}

TGLES2Draw2DDriver& GLES2Draw2DDriver()
{
    static TGLES2Draw2DDriver driver;
    return driver;
}

TGLContextKind TGLES2Draw2DDriver::ContextKind() const
{
    return TGLContextKind::GLES2;
}

bool TGLES2Draw2DDriver::PrepareContext(int width, int height, std::string* reason)
{
    const bool glslES3 = HasGLSLES3(GL());
    for (int alphaTest = 0; alphaTest < 2; ++alphaTest) {
        programs[alphaTest] = MakeProgram(GL(), alphaTest == 1, glslES3, reason);
        if (programs[alphaTest] == 0) {
            return false;
        }
    }
    GL().Disable(GL_DEPTH_TEST);
    GL().Disable(GL_CULL_FACE);
    GL().Disable(GL_SCISSOR_TEST);
    GL().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);

    for (const GLuint program : programs) {
        GL().UseProgram(program);
        GL().Uniform1i(GL().GetUniformLocation(program, "image"), 0);
    }
    usedProgram = programs[1];
    SetViewport(width, height);
    GL().ActiveTexture(GL_TEXTURE0);

    GLuint id = 0;
    GL().GenBuffers(1, &id);
    buffer = id;
    bufferBytes = 0;
    GL().BindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = sizeof(TBatchVertex);
    GL().VertexAttribPointer(POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(offsetof(TBatchVertex, x)));
    GL().VertexAttribPointer(TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(offsetof(TBatchVertex, u)));
    GL().VertexAttribPointer(COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                             reinterpret_cast<const void*>(offsetof(TBatchVertex, r)));
    GL().EnableVertexAttribArray(POSITION);
    GL().EnableVertexAttribArray(TEXCOORD);
    GL().EnableVertexAttribArray(COLOR);
    return true;
}

void TGLES2Draw2DDriver::ReleaseContext()
{
    if (buffer != 0) {
        const GLuint id = buffer;
        GL().DeleteBuffers(1, &id);
    }
    for (unsigned& program : programs) {
        if (program != 0) {
            GL().DeleteProgram(program);
        }
        program = 0;
    }
    buffer = 0;
    bufferBytes = 0;
}

unsigned TGLES2Draw2DDriver::CreateTexture(int width, int height, const std::uint8_t* rgba, bool filtered)
{
    GLuint id = 0;
    GL().GenTextures(1, &id);
    GL().BindTexture(GL_TEXTURE_2D, id);
    SetSampling(filtered, false);
    GL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

void TGLES2Draw2DDriver::DeleteTexture(unsigned texture)
{
    const GLuint id = texture;
    GL().DeleteTextures(1, &id);
}

void TGLES2Draw2DDriver::BindTexture(unsigned texture)
{
    GL().BindTexture(GL_TEXTURE_2D, texture);
}

void TGLES2Draw2DDriver::SetSampling(bool filtered, bool repeat)
{
    const GLint filter = filtered ? GL_LINEAR : GL_NEAREST, wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void TGLES2Draw2DDriver::ApplyBlend(TGLBlend blend)
{
    // The blended modes share a program; a call saved is a crossing into WebGL saved on the web.
    if (const unsigned program = programs[blend == TGLBlend::Solid ? 1 : 0]; program != usedProgram) {
        usedProgram = program;
        GL().UseProgram(program);
    }
    if (blend == TGLBlend::Alpha || blend == TGLBlend::Light) {
        GL().Enable(GL_BLEND);
        GL().BlendFunc(GL_SRC_ALPHA, blend == TGLBlend::Light ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    } else {
        GL().Disable(GL_BLEND);
    }
}

void TGLES2Draw2DDriver::ApplyScissor(bool on, int x, int y, int width, int height)
{
    if (on) {
        GL().Enable(GL_SCISSOR_TEST);
        GL().Scissor(x, y, width, height);
    } else {
        GL().Disable(GL_SCISSOR_TEST);
    }
}

void TGLES2Draw2DDriver::ClearColour(int r, int g, int b)
{
    GL().ClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
    GL().Clear(GL_COLOR_BUFFER_BIT);
}

void TGLES2Draw2DDriver::DrawTriangles(const TBatchVertex* first, std::size_t count)
{
    // The buffer only grows, and is refilled from its start for each batch.
    const std::size_t bytes = count * sizeof(TBatchVertex);
    if (bytes > bufferBytes) {
        bufferBytes = std::max(bytes, 2 * bufferBytes);
        GL().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bufferBytes), nullptr, GL_STREAM_DRAW);
    }
    GL().BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), first);
    GL().DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void TGLES2Draw2DDriver::ReadRows(int x, int y, int width, int height, bool rgb, std::uint8_t* out)
{
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!rgb) {
        GL().ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        FlipRows(out, static_cast<std::size_t>(width) * 4, height);
        return;
    }
    // OpenGL ES reads no RGB. Besides RGBA it reads the order that the implementation names as
    // its own, BGRA where the frame is stored so (llvmpipe's surfaces with alpha): that read is a
    // plain copy where RGBA would be converted pixel by pixel. The alpha is dropped as each row is
    // written into its flipped place, the one pass over the frame that the other driver's flip
    // costs it.
    GLint format = 0, type = 0;
    GL().GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    GL().GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    const bool bgra = format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE;
    const std::size_t pixels = static_cast<std::size_t>(width), inRow = pixels * 4, outRow = pixels * 3;
    readRows.resize(inRow * height);
    GL().ReadPixels(x, y, width, height, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, readRows.data());
    const auto drop = bgra ? DropAlphaFromBGRA : DropAlpha;
    for (int row = 0; row < height; ++row) {
        drop(readRows.data() + (height - 1 - row) * inRow, pixels, out + row * outRow);
    }
}

void TGLES2Draw2DDriver::FlushCommands()
{
    GL().Flush();
}

unsigned TGLES2Draw2DDriver::CreateFramebuffer(unsigned texture, int width, int height)
{
    return MakeFramebuffer(GL(), texture, width, height, stencilBuffer);
}

void TGLES2Draw2DDriver::DeleteFramebuffer(unsigned framebuffer)
{
    DeleteFramebufferAndStencil(GL(), framebuffer, stencilBuffer);
}

void TGLES2Draw2DDriver::BindFramebuffer(unsigned framebuffer)
{
    GL().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void TGLES2Draw2DDriver::SetViewport(int width, int height)
{
    GL().Viewport(0, 0, width, height);
    // What glOrtho(0, width, height, 0, -1, 1) makes, in its own float arithmetic, column by
    // column: what x, y, z and w of a vertex add to its position.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const GLfloat projection[16] = {
        2.0f / w, 0.0f,      0.0f,  0.0f,  // x
        0.0f,     2.0f / -h, 0.0f,  0.0f,  // y
        0.0f,     0.0f,      -1.0f, 0.0f,  // z
        -(w / w), -(h / -h), -0.0f, 1.0f,  // w
    };
    for (const GLuint program : programs) {
        GL().UseProgram(program);
        GL().UniformMatrix4fv(GL().GetUniformLocation(program, "projection"), 1, GL_FALSE, projection);
    }
    GL().UseProgram(usedProgram);
}

void TGLES2Draw2DDriver::CopyToTexture(int width, int height)
{
    GL().CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

void TGLES2Draw2DDriver::SetPresenting(bool on)
{
    if (on) {
        stencilTestWas = GL().IsEnabled(GL_STENCIL_TEST) == GL_TRUE;
        GL().GetBooleanv(GL_COLOR_WRITEMASK, colourMaskWas);
        GL().Disable(GL_STENCIL_TEST);
        GL().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    GL().ColorMask(colourMaskWas[0], colourMaskWas[1], colourMaskWas[2], colourMaskWas[3]);
    if (stencilTestWas) {
        GL().Enable(GL_STENCIL_TEST);
    }
}
