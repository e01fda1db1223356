#include "platform/graphics/gl_driver.h"

#include "platform/graphics/font.h"
#include "platform/graphics/glyph_layout.h"
#include "platform/graphics/image.h"
#include "platform/graphics/window.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstddef>
#include <optional>

namespace {

constexpr int ATLAS_COLUMNS = 16;
constexpr int ATLAS_ROWS = (FONT_LAST_CODE - FONT_FIRST_CODE + ATLAS_COLUMNS) / ATLAS_COLUMNS;
constexpr int ATLAS_WIDTH = ATLAS_COLUMNS * FONT_WIDTH;
constexpr int ATLAS_HEIGHT = ATLAS_ROWS * FONT_HEIGHT;
constexpr std::size_t BATCH_RESERVE = 6 * 2048;

// The box around every texel with alpha above 0, grown by one texel on each side: a pixel outside
// it samples only fully transparent texels, nearest or linear, so every blend mode would leave it
// unchanged. Drawing just the box then changes no pixel and skips the transparent margins that
// dominate software rendering. Empty when the box is the whole texture.
struct TCoverage {
    bool blank = true;  // every texel fully transparent
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

TCoverage CoverageBox(int width, int height, const std::uint8_t* rgba)
{
    TCoverage box{true, width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] == 0) {
                continue;
            }
            box.blank = false;
            box.x0 = std::min(box.x0, std::max(x - 1, 0));
            box.y0 = std::min(box.y0, std::max(y - 1, 0));
            box.x1 = std::max(box.x1, std::min(x + 2, width));
            box.y1 = std::max(box.y1, std::min(y + 2, height));
        }
    }
    return box;
}

// A box samples exactly like the whole quad only when texel fractions and positions are exact
// binary fractions: power-of-two sizes, scale 1 and positions on a quarter-pixel grid (the tile
// logo and the background lattice are; finer positions, such as the waveform's, are not exact).
bool ExactPosition(float v)
{
    const float scaled = v * 4.0f;
    return std::fabs(v) < 4096.0f && scaled == std::floor(scaled);
}

bool WholePixels(float v)
{
    return std::fabs(v) < 4096.0f && v == std::floor(v);
}

// The bound texture's filter and edge rule, both directions alike.
void SetSampling(GLint filter, GLint wrap)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Reads come from the buffer that the next flip shows.
void SelectReadBuffer()
{
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
}

}  // namespace

// A texture owned through TImage::texture; deleting a texture of a context that is gone would
// call OpenGL without a context, so only the generation that made it deletes it.
struct TGLTexture {
    GLuint id = 0;
    unsigned generation = 0;
    // Where the texture is not fully transparent, in texels; known for power-of-two sizes only.
    std::optional<TCoverage> coverage;

    TGLTexture(int width, int height, const std::uint8_t* rgba, bool filtered)
        : generation(GraphicsGeneration())
    {
        glGenTextures(1, &id);
        GLDraw2DDriver().BindTexture(id);
        SetSampling(filtered ? GL_LINEAR : GL_NEAREST, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (PowerOfTwo(width) && PowerOfTwo(height)) {
            coverage = CoverageBox(width, height, rgba);
        }
    }
    ~TGLTexture()
    {
        if (Alive()) {
            GLDraw2DDriver().ForgetTexture(id);
            glDeleteTextures(1, &id);
        }
    }
    TGLTexture(const TGLTexture&) = delete;
    TGLTexture& operator=(const TGLTexture&) = delete;

    bool Alive() const { return GraphicsOpen() && generation == GraphicsGeneration(); }
};

namespace {

std::vector<std::uint8_t> FontAtlasPixels()
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(ATLAS_WIDTH) * ATLAS_HEIGHT * 4, 255);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 0;
    }
    for (int code = FONT_FIRST_CODE; code <= FONT_LAST_CODE; ++code) {
        const TGlyph* glyph = BuiltinGlyph(code);
        if (!glyph) {
            continue;
        }
        const int cellX = (code - FONT_FIRST_CODE) % ATLAS_COLUMNS * FONT_WIDTH;
        const int cellY = (code - FONT_FIRST_CODE) / ATLAS_COLUMNS * FONT_HEIGHT;
        for (int row = 0; row < FONT_HEIGHT; ++row) {
            for (int column = 0; column < FONT_WIDTH; ++column) {
                if ((*glyph)[row] & (0x80 >> column)) {
                    rgba[(static_cast<std::size_t>(cellY + row) * ATLAS_WIDTH + cellX + column) * 4 + 3] = 255;
                }
            }
        }
    }
    return rgba;
}

GLuint TextureId(const std::shared_ptr<void>& texture)
{
    const auto* record = static_cast<const TGLTexture*>(texture.get());
    return record && record->Alive() ? record->id : 0;
}

}  // namespace

TGLDraw2DDriver& GLDraw2DDriver()
{
    static TGLDraw2DDriver driver;
    return driver;
}

bool OpenGraphics(int width, int height, int depth, int hz, int flags, std::string* reason)
{
    (void)hz;  // a window takes the desktop's refresh rate
    if (!GraphicsWindowRequestValid(width, height, depth, reason)) {
        return false;
    }
    CloseGraphics();
    TGLDraw2DDriver& driver = GLDraw2DDriver();
    if (!OpenGraphicsWindow(width, height, flags | GraphicsDefaultFlags(), reason)) {
        return false;
    }
    driver.InitContext(width, height);
    static const bool closesAtExit = std::atexit(CloseGraphics) == 0;
    (void)closesAtExit;
    return true;
}

void CloseGraphics()
{
    if (!GraphicsWindowOpen()) {
        return;
    }
    GLDraw2DDriver().ShutdownContext();
    CloseGraphicsWindow();
}

bool GraphicsOpen()
{
    return GraphicsWindowOpen();
}

void FlushGraphics()
{
    GLDraw2DDriver().Flush();
}

void SubmitGraphics()
{
    if (GraphicsOpen()) {
        GLDraw2DDriver().Flush();
        glFlush();
    }
}

void TGLDraw2DDriver::SetBlend(int mode)
{
    state.SetBlend(mode);
    ApplyBlend();
}

void TGLDraw2DDriver::SetClip(int x, int y, int width, int height)
{
    state.SetClip(x, y, width, height);
    ApplyClip();
}

void TGLDraw2DDriver::ResetClip()
{
    state.ResetClip();
    ApplyClip();
}

void TGLDraw2DDriver::Clear()
{
    if (!GraphicsOpen()) {
        return;
    }
    Flush();
    glClearColor(state.clear_red / 255.0f, state.clear_green / 255.0f, state.clear_blue / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void TGLDraw2DDriver::DrawImage(TImage& image, float x, float y, int frame)
{
    if (frame != 0 || !GraphicsOpen()) {
        return;  // an image holds a single frame
    }
    const unsigned texture = ImageTexture(image);
    if (texture == 0) {
        return;
    }
    const float x0 = x + state.origin_x - image.handle_x * state.scale_x;
    const float y0 = y + state.origin_y - image.handle_y * state.scale_y;
    const auto* record = static_cast<const TGLTexture*>(image.texture.get());
    if (culling && record->coverage && state.scale_x == 1.0f && state.scale_y == 1.0f && ExactPosition(x0) &&
        ExactPosition(y0)) {
        const TCoverage& box = *record->coverage;
        if (!box.blank) {
            const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
            AddQuad(texture, x0 + box.x0, y0 + box.y0, x0 + box.x1, y0 + box.y1, box.x0 / w, box.y0 / h,
                    box.x1 / w, box.y1 / h);
        }
        return;
    }
    AddQuad(texture, x0, y0, x0 + image.width * state.scale_x, y0 + image.height * state.scale_y, 0.0f, 0.0f,
            1.0f, 1.0f);
}

void TGLDraw2DDriver::SetTransparencyCulling(bool on)
{
    culling = on;
}

void TGLDraw2DDriver::DrawString(std::string_view text, float x, float y)
{
    if (!GraphicsOpen()) {
        return;
    }
    const unsigned texture = FontTexture();
    const float sx = state.scale_x, sy = state.scale_y;
    const bool wholeCells = culling && WholePixels(sx) && WholePixels(sy) && sx >= 1.0f && sy >= 1.0f &&
                            WholePixels(y + state.origin_y);
    LayOutText(text, x, y, state, [&](const TGlyphCell& glyph) {
        const int cell = glyph.code - FONT_FIRST_CODE;
        const int cellX = cell % ATLAS_COLUMNS * FONT_WIDTH, cellY = cell / ATLAS_COLUMNS * FONT_HEIGHT;
        TGlyphBox box{0, 0, FONT_WIDTH, FONT_HEIGHT};
        if (wholeCells && WholePixels(glyph.x)) {
            // Texels drawn whole at whole pixels put no pixel centre near a texel edge, so the
            // quad can shrink to the glyph's ink and sample exactly as before.
            box = GlyphInk(glyph.code);
            if (box.x0 == box.x1) {
                return;
            }
        }
        AddQuad(texture, glyph.x + box.x0 * sx, glyph.y + box.y0 * sy, glyph.x + box.x1 * sx, glyph.y + box.y1 * sy,
                static_cast<float>(cellX + box.x0) / ATLAS_WIDTH, static_cast<float>(cellY + box.y0) / ATLAS_HEIGHT,
                static_cast<float>(cellX + box.x1) / ATLAS_WIDTH, static_cast<float>(cellY + box.y1) / ATLAS_HEIGHT);
    });
}

void TGLDraw2DDriver::GrabImage(TImage& image, int x, int y)
{
    if (!GraphicsOpen() || image.width <= 0 || image.height <= 0) {
        return;
    }
    Flush();
    int windowWidth = 0, windowHeight = 0;
    GraphicsSize(windowWidth, windowHeight);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    const int x0 = std::max(x, 0), x1 = std::min(x + image.width, windowWidth);
    const int y0 = std::max(y, 0), y1 = std::min(y + image.height, windowHeight);
    if (x0 < x1 && y0 < y1) {
        const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
        std::vector<std::uint8_t> rows(rowBytes * (y1 - y0));
        SelectReadBuffer();
        glReadPixels(x0, windowHeight - y1, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        for (int row = y0; row < y1; ++row) {
            const std::uint8_t* in = rows.data() + static_cast<std::size_t>(y1 - 1 - row) * rowBytes;
            std::uint8_t* out =
                image.pixels.data() + (static_cast<std::size_t>(row - y) * image.width + (x0 - x)) * 4;
            std::copy(in, in + rowBytes, out);
        }
    }
    image.texture.reset();  // made afresh from the new pixels at the next draw
}

void TGLDraw2DDriver::TileImage(TImage& image, int x, int y, int width, int height)
{
    if (!GraphicsOpen() || width <= 0 || height <= 0) {
        return;
    }
    const unsigned texture = ImageTexture(image);
    if (texture == 0) {
        return;
    }
    Flush();
    BindTexture(texture);
    // Nearest texels repeated, replacing the colour, unblended: pixel centres fall on texel centres,
    // so every pixel is one texel exactly.
    SetSampling(GL_NEAREST, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    appliedBlend = 0;

    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
    const float u1 = static_cast<float>(width) / image.width, v1 = static_cast<float>(height) / image.height;
    const TVertex quad[6] = {{x0, y0, 0, 0, 255, 255, 255, 255},   {x1, y0, u1, 0, 255, 255, 255, 255},
                             {x1, y1, u1, v1, 255, 255, 255, 255}, {x0, y0, 0, 0, 255, 255, 255, 255},
                             {x1, y1, u1, v1, 255, 255, 255, 255}, {x0, y1, 0, v1, 255, 255, 255, 255}};
    DrawVertices(quad, 6);

    SetSampling((image.flags & IMAGE_FILTERED) != 0 ? GL_LINEAR : GL_NEAREST, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ApplyBlend();
}

void TGLDraw2DDriver::Flip(int sync)
{
    Flush();
    SwapGraphicsWindow(sync);
}

void TGLDraw2DDriver::Flush()
{
    if (vertices.empty()) {
        return;
    }
    BindTexture(batchTexture);
    DrawVertices(vertices.data(), vertices.size());
    vertices.clear();
}

void TGLDraw2DDriver::DrawVertices(const TVertex* first, std::size_t count)
{
    const GLsizei stride = sizeof(TVertex);
    glVertexPointer(2, GL_FLOAT, stride, &first->x);
    glTexCoordPointer(2, GL_FLOAT, stride, &first->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, &first->r);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void TGLDraw2DDriver::InitContext(int width, int height)
{
    vertices.clear();
    vertices.reserve(BATCH_RESERVE);
    batchTexture = 0;
    boundTexture = 0;
    appliedBlend = 0;
    contextHeight = height;
    fontAtlas.reset();
    state = TDraw2DGraphics{};

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Every vertex of a quad has the same colour; flat shading uses it exactly.
    glShadeModel(GL_FLAT);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    ApplyBlend();
}

void TGLDraw2DDriver::ShutdownContext()
{
    vertices.clear();
    fontAtlas.reset();
    batchTexture = 0;
    boundTexture = 0;
    appliedBlend = 0;
}

unsigned TGLDraw2DDriver::ImageTexture(TImage& image)
{
    if (const GLuint id = TextureId(image.texture)) {
        return id;
    }
    const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < bytes) {
        return 0;
    }
    auto texture = std::make_shared<TGLTexture>(image.width, image.height, image.pixels.data(),
                                                (image.flags & IMAGE_FILTERED) != 0);
    const GLuint id = texture->id;
    image.texture = std::move(texture);
    return id;
}

unsigned TGLDraw2DDriver::FontTexture()
{
    if (const GLuint id = TextureId(fontAtlas)) {
        return id;
    }
    const std::vector<std::uint8_t> rgba = FontAtlasPixels();
    auto texture = std::make_shared<TGLTexture>(ATLAS_WIDTH, ATLAS_HEIGHT, rgba.data(), false);
    const GLuint id = texture->id;
    fontAtlas = std::move(texture);
    return id;
}

TGLDraw2DDriver::TVertex TGLDraw2DDriver::Vertex(float x, float y, float u, float v) const
{
    return {x, y, u, v, static_cast<std::uint8_t>(state.color_red), static_cast<std::uint8_t>(state.color_green),
            static_cast<std::uint8_t>(state.color_blue), static_cast<std::uint8_t>(state.AlphaByte())};
}

void TGLDraw2DDriver::UseTexture(unsigned texture)
{
    if (texture != batchTexture) {
        Flush();
        batchTexture = texture;
    }
}

void TGLDraw2DDriver::AddQuad(unsigned texture, float x0, float y0, float x1, float y1, float u0, float v0,
                              float u1, float v1)
{
    UseTexture(texture);
    const TVertex corners[4] = {Vertex(x0, y0, u0, v0), Vertex(x1, y0, u1, v0), Vertex(x1, y1, u1, v1),
                                Vertex(x0, y1, u0, v1)};
    vertices.insert(vertices.end(), {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]});
}

void TGLDraw2DDriver::ApplyBlend()
{
    // Modes other than 3 and 4 draw as mode 1.
    const int mode = state.blend == ALPHABLEND || state.blend == LIGHTBLEND ? state.blend : SOLIDBLEND;
    if (!GraphicsOpen() || mode == appliedBlend) {
        return;
    }
    Flush();
    if (mode == SOLIDBLEND) {
        glDisable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, mode == LIGHTBLEND ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    }
    appliedBlend = mode;
}

void TGLDraw2DDriver::ApplyClip()
{
    if (!GraphicsOpen()) {
        return;
    }
    Flush();
    if (state.clipped) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(state.clip_x, contextHeight - state.clip_y - state.clip_height, state.clip_width,
                  state.clip_height);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void TGLDraw2DDriver::BindTexture(unsigned texture)
{
    if (texture != boundTexture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        boundTexture = texture;
    }
}

void TGLDraw2DDriver::ForgetTexture(unsigned texture)
{
    if (texture == batchTexture) {
        Flush();
        batchTexture = 0;
    }
    if (texture == boundTexture) {
        boundTexture = 0;  // deleting a bound texture binds 0
    }
}

bool ReadBackRGB(std::vector<unsigned char>& rgb, int& width, int& height)
{
    if (!GraphicsOpen()) {
        return false;
    }
    FlushGraphics();
    GraphicsSize(width, height);
    SelectReadBuffer();
    // Straight to RGB: the driver's own conversion is about twice as fast as reading BGRA and
    // reordering here. OpenGL's rows run bottom up, so they are swapped in place afterwards.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    rgb.resize(rowBytes * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(rgb.begin() + top * rowBytes, rgb.begin() + (top + 1) * rowBytes,
                         rgb.begin() + bottom * rowBytes);
    }
    return true;
}
