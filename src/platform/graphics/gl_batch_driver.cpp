#include "platform/graphics/gl_batch_driver.h"

#include "platform/graphics/font.h"
#include "platform/graphics/glyph_layout.h"
#include "platform/graphics/image.h"
#include "platform/graphics/window.h"

#include <algorithm>
#include <cmath>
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
// dominate software rendering.
struct TCoverage {
    bool blank = true;  // every texel fully transparent
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

TCoverage CoverageBox(int width, int height, const std::uint8_t* rgba)
{
    const std::optional<TPixelBox> visible = VisibleBox(width, height, rgba);
    if (!visible) {
        return TCoverage{};
    }
    return TCoverage{false, std::max(visible->x0 - 1, 0), std::max(visible->y0 - 1, 0),
                     std::min(visible->x1 + 1, width), std::min(visible->y1 + 1, height)};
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
                    rgba[(static_cast<std::size_t>(cellY + row) * ATLAS_WIDTH + cellX + column) * 4 + 3] =
                        255;
                }
            }
        }
    }
    return rgba;
}

// Two triangles, the corners in the order that both drivers draw them in.
void AppendQuad(std::vector<TBatchVertex>& vertices, const TQuad& q, std::uint8_t r, std::uint8_t g,
                std::uint8_t b, std::uint8_t a)
{
    const TBatchVertex corners[4] = {{q.x0, q.y0, q.u0, q.v0, r, g, b, a},
                                     {q.x1, q.y0, q.u1, q.v0, r, g, b, a},
                                     {q.x1, q.y1, q.u1, q.v1, r, g, b, a},
                                     {q.x0, q.y1, q.u0, q.v1, r, g, b, a}};
    vertices.insert(vertices.end(), {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]});
}

}  // namespace

void TGLBatchDriver::FlipRows(std::uint8_t* rows, std::size_t rowBytes, int height)
{
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(rows + top * rowBytes, rows + (top + 1) * rowBytes, rows + bottom * rowBytes);
    }
}

// A texture owned through TImage::texture; deleting a texture of a context that is gone would
// call OpenGL without a context, so only the generation that made it deletes it.
struct TGLTexture {
    TGLBatchDriver& owner;
    unsigned id = 0;
    unsigned generation = 0;
    // Where the texture is not fully transparent, in texels; known for power-of-two sizes only.
    std::optional<TCoverage> coverage;

    TGLTexture(TGLBatchDriver& driver, int width, int height, const std::uint8_t* rgba, bool filtered)
        : owner(driver), generation(GraphicsGeneration())
    {
        id = owner.CreateTexture(width, height, rgba, filtered);
        owner.boundTexture = id;
        if (PowerOfTwo(width) && PowerOfTwo(height)) {
            coverage = CoverageBox(width, height, rgba);
        }
    }
    ~TGLTexture()
    {
        if (Alive()) {
            owner.ForgetTexture(id);
            owner.DeleteTexture(id);
        }
    }
    TGLTexture(const TGLTexture&) = delete;
    TGLTexture& operator=(const TGLTexture&) = delete;

    bool Alive() const { return GraphicsWindowOpen() && generation == GraphicsGeneration(); }
};

namespace {

unsigned TextureId(const std::shared_ptr<void>& texture, const TGLBatchDriver& driver)
{
    const auto* record = static_cast<const TGLTexture*>(texture.get());
    return record && record->Alive() && &record->owner == &driver ? record->id : 0;
}

}  // namespace

// As at the exit of a program whose window is still open. The submission has gone already, so
// nothing here may reach it: the window that the driver draws into closes with it, its context
// taking the driver's OpenGL objects along, and the textures that the driver or its images still
// hold then find their context gone.
TGLBatchDriver::~TGLBatchDriver()
{
    if (ContextLive()) {
        CloseGraphicsWindow();
    }
}

bool TGLBatchDriver::ContextLive() const
{
    return contextGeneration != 0 && GraphicsWindowOpen() && contextGeneration == GraphicsGeneration();
}

void TGLBatchDriver::SetBlend(int mode)
{
    state.SetBlend(mode);
    ApplyStateBlend();
}

void TGLBatchDriver::SetClip(int x, int y, int width, int height)
{
    state.SetClip(x, y, width, height);
    ApplyClip();
}

void TGLBatchDriver::ResetClip()
{
    state.ResetClip();
    ApplyClip();
}

void TGLBatchDriver::Clear()
{
    if (!GraphicsWindowOpen()) {
        return;
    }
    Flush();
    ClearColour(state.clear_red, state.clear_green, state.clear_blue);
}

void TGLBatchDriver::DrawImage(TImage& image, float x, float y, int frame)
{
    if (frame != 0 || !GraphicsWindowOpen()) {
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
            AddQuad(texture, {x0 + box.x0, y0 + box.y0, x0 + box.x1, y0 + box.y1, box.x0 / w, box.y0 / h,
                              box.x1 / w, box.y1 / h});
        }
        return;
    }
    AddQuad(texture, {x0, y0, x0 + image.width * state.scale_x, y0 + image.height * state.scale_y, 0.0f, 0.0f,
                      1.0f, 1.0f});
}

void TGLBatchDriver::SetTransparencyCulling(bool on)
{
    culling = on;
}

void TGLBatchDriver::DrawString(std::string_view text, float x, float y)
{
    if (!GraphicsWindowOpen()) {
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
        AddQuad(texture, {glyph.x + box.x0 * sx, glyph.y + box.y0 * sy, glyph.x + box.x1 * sx,
                          glyph.y + box.y1 * sy, static_cast<float>(cellX + box.x0) / ATLAS_WIDTH,
                          static_cast<float>(cellY + box.y0) / ATLAS_HEIGHT,
                          static_cast<float>(cellX + box.x1) / ATLAS_WIDTH,
                          static_cast<float>(cellY + box.y1) / ATLAS_HEIGHT});
    });
}

void TGLBatchDriver::GrabImage(TImage& image, int x, int y)
{
    if (!GraphicsWindowOpen() || image.width <= 0 || image.height <= 0) {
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
        ReadRows(x0, windowHeight - y1, x1 - x0, y1 - y0, false, rows.data());
        for (int row = y0; row < y1; ++row) {
            const std::uint8_t* in = rows.data() + static_cast<std::size_t>(row - y0) * rowBytes;
            std::uint8_t* out =
                image.pixels.data() + (static_cast<std::size_t>(row - y) * image.width + (x0 - x)) * 4;
            std::copy(in, in + rowBytes, out);
        }
    }
    image.texture.reset();  // made afresh from the new pixels at the next draw
}

void TGLBatchDriver::TileImage(TImage& image, int x, int y, int width, int height)
{
    if (!GraphicsWindowOpen() || width <= 0 || height <= 0) {
        return;
    }
    // Only the part inside the window can change a pixel; the copies stay laid from (x, y).
    int windowWidth = 0, windowHeight = 0;
    GraphicsSize(windowWidth, windowHeight);
    const long long left = std::max<long long>(x, 0),
                    right = std::min<long long>(0LL + x + width, windowWidth);
    const long long top = std::max<long long>(y, 0),
                    bottom = std::min<long long>(0LL + y + height, windowHeight);
    const unsigned texture = ImageTexture(image);
    if (texture == 0 || left >= right || top >= bottom) {
        return;
    }
    // Nearest texels, unblended and unmodulated: pixel centres fall on texel centres, so every
    // pixel is one texel exactly. A power-of-two image repeats across one quad; any other is laid
    // copy by copy, since OpenGL ES repeats power-of-two textures only.
    Flush();
    UseBlend(TGLBlend::Copy);
    Bind(texture);
    const bool repeats = PowerOfTwo(image.width) && PowerOfTwo(image.height);
    SetSampling(false, repeats);
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    // The window rectangle [x0, x1) x [y0, y1), showing the texels from (u, v) on, white and opaque.
    const auto copy = [&](long long x0, long long y0, long long x1, long long y1, long long u, long long v) {
        const float u0 = static_cast<float>(u), v0 = static_cast<float>(v);
        const float u1 = u0 + static_cast<float>(x1 - x0), v1 = v0 + static_cast<float>(y1 - y0);
        AppendQuad(vertices, {float(x0), float(y0), float(x1), float(y1), u0 / w, v0 / h, u1 / w, v1 / h},
                   255, 255, 255, 255);
    };
    if (repeats) {
        copy(left, top, right, bottom, left - x, top - y);
    } else {
        for (long long y0 = top - (top - y) % image.height; y0 < bottom; y0 += image.height) {
            for (long long x0 = left - (left - x) % image.width; x0 < right; x0 += image.width) {
                const long long cx = std::max(x0, left), cy = std::max(y0, top);
                copy(cx, cy, std::min(x0 + image.width, right), std::min(y0 + image.height, bottom), cx - x0,
                     cy - y0);
            }
        }
    }
    DrawTriangles(vertices.data(), vertices.size());
    vertices.clear();
    SetSampling((image.flags & IMAGE_FILTERED) != 0, false);
    ApplyStateBlend();
}

void TGLBatchDriver::Flip(int sync)
{
    Flush();
    int width = 0, height = 0;
    GraphicsDrawableSize(width, height);
    const bool resized = width != frameWidth || height != frameHeight;
    if (width > 0 && height > 0 && (target != TFrameTarget::Window || resized)) {
        if (target == TFrameTarget::Window) {
            target = TFrameTarget::Corner;  // the buffer grew under this frame, which stayed at its origin
        }
        Present(width, height);
    }
    SwapGraphicsWindow(sync);
    if (width > 0 && height > 0) {
        ChooseTarget(width, height);
    }
}

void TGLBatchDriver::SetFramebufferTarget(bool on)
{
    framebufferAllowed = on;
}

// The frame scaled to fit the window's buffer at its own aspect, with whole-pixel edges and
// nearest texels, so that every frame pixel is a sharp block; black around it.
void TGLBatchDriver::Present(int width, int height)
{
    unsigned texture = framebufferTexture;
    int textureWidth = frameWidth, textureHeight = frameHeight;
    if (target == TFrameTarget::Framebuffer) {
        BindFramebuffer(0);
    } else {
        if (cornerTexture == 0) {
            cornerWidth = cornerHeight = 1;
            while (cornerWidth < frameWidth) cornerWidth *= 2;
            while (cornerHeight < frameHeight) cornerHeight *= 2;
            cornerTexture = CreateTexture(cornerWidth, cornerHeight, nullptr, false);
            boundTexture = cornerTexture;
        }
        Bind(cornerTexture);
        CopyToTexture(frameWidth, frameHeight);
        texture = cornerTexture;
        textureWidth = cornerWidth;
        textureHeight = cornerHeight;
    }
    SetPresenting(true);
    ApplyScissor(false, 0, 0, 0, 0);
    SetViewport(width, height);
    UseBlend(TGLBlend::Copy);
    ClearColour(0, 0, 0);
    const double scale = std::min(double(width) / frameWidth, double(height) / frameHeight);
    const int shownWidth = static_cast<int>(frameWidth * scale + 0.5);
    const int shownHeight = static_cast<int>(frameHeight * scale + 0.5);
    const float x0 = float((width - shownWidth) / 2), y0 = float((height - shownHeight) / 2);
    Bind(texture);
    SetSampling(false, false);
    // Texture rows run bottom up, as the frame's rows were read into it.
    AppendQuad(vertices,
               {x0, y0, x0 + shownWidth, y0 + shownHeight, 0.0f, float(frameHeight) / textureHeight,
                float(frameWidth) / textureWidth, 0.0f},
               255, 255, 255, 255);
    DrawTriangles(vertices.data(), vertices.size());
    vertices.clear();
    SetViewport(frameWidth, frameHeight);
    SetPresenting(false);
    ApplyClip();
    ApplyStateBlend();
}

// Where the next frame is drawn, for a window buffer of width x height.
void TGLBatchDriver::ChooseTarget(int width, int height)
{
    if (width == frameWidth && height == frameHeight) {
        target = TFrameTarget::Window;
        return;
    }
    if (framebufferAllowed && framebuffer == 0 && !framebufferFailed) {
        framebufferTexture = CreateTexture(frameWidth, frameHeight, nullptr, false);
        boundTexture = framebufferTexture;
        framebuffer = CreateFramebuffer(framebufferTexture, frameWidth, frameHeight);
        if (framebuffer == 0) {
            framebufferFailed = true;
            ForgetTexture(framebufferTexture);
            DeleteTexture(framebufferTexture);
            framebufferTexture = 0;
        }
    }
    if (framebufferAllowed && framebuffer != 0) {
        BindFramebuffer(framebuffer);
        target = TFrameTarget::Framebuffer;
    } else {
        target = TFrameTarget::Corner;
    }
}

void TGLBatchDriver::ReleaseTargets()
{
    if (target == TFrameTarget::Framebuffer) {
        BindFramebuffer(0);
    }
    if (framebuffer != 0) {
        DeleteFramebuffer(framebuffer);
    }
    for (unsigned texture : {framebufferTexture, cornerTexture}) {
        if (texture != 0) {
            ForgetTexture(texture);
            DeleteTexture(texture);
        }
    }
    target = TFrameTarget::Window;
    framebuffer = framebufferTexture = cornerTexture = 0;
    framebufferFailed = false;
}

void TGLBatchDriver::Flush()
{
    if (vertices.empty()) {
        return;
    }
    Bind(batchTexture);
    DrawTriangles(vertices.data(), vertices.size());
    vertices.clear();
}

bool TGLBatchDriver::InitContext(int width, int height, std::string* reason)
{
    vertices.clear();
    vertices.reserve(BATCH_RESERVE);
    batchTexture = 0;
    boundTexture = 0;
    blendApplied = false;
    contextHeight = height;
    frameWidth = width;
    frameHeight = height;
    target = TFrameTarget::Window;
    framebuffer = framebufferTexture = cornerTexture = 0;
    framebufferFailed = false;
    fontAtlas.reset();
    state = TDraw2DGraphics{};
    if (!PrepareContext(width, height, reason)) {
        return false;
    }
    contextGeneration = GraphicsGeneration();
    ApplyStateBlend();
    return true;
}

void TGLBatchDriver::ShutdownContext()
{
    vertices.clear();
    fontAtlas.reset();
    ReleaseTargets();
    ReleaseContext();
    contextGeneration = 0;
    batchTexture = 0;
    boundTexture = 0;
    blendApplied = false;
}

void TGLBatchDriver::ReadBack(std::vector<unsigned char>& rgb, int width, int height)
{
    Flush();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    rgb.resize(rowBytes * height);
    ReadRows(0, 0, width, height, true, rgb.data());
}

void TGLBatchDriver::Submit()
{
    Flush();
    FlushCommands();
}

unsigned TGLBatchDriver::ImageTexture(TImage& image)
{
    if (const unsigned id = TextureId(image.texture, *this)) {
        return id;
    }
    const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < bytes) {
        return 0;
    }
    auto texture = std::make_shared<TGLTexture>(*this, image.width, image.height, image.pixels.data(),
                                                (image.flags & IMAGE_FILTERED) != 0);
    const unsigned id = texture->id;
    image.texture = std::move(texture);
    return id;
}

unsigned TGLBatchDriver::FontTexture()
{
    if (const unsigned id = TextureId(fontAtlas, *this)) {
        return id;
    }
    const std::vector<std::uint8_t> rgba = FontAtlasPixels();
    auto texture = std::make_shared<TGLTexture>(*this, ATLAS_WIDTH, ATLAS_HEIGHT, rgba.data(), false);
    const unsigned id = texture->id;
    fontAtlas = std::move(texture);
    return id;
}

void TGLBatchDriver::UseTexture(unsigned texture)
{
    if (texture != batchTexture) {
        Flush();
        batchTexture = texture;
    }
}

void TGLBatchDriver::AddQuad(unsigned texture, const TQuad& quad)
{
    UseTexture(texture);
    AppendQuad(vertices, quad, static_cast<std::uint8_t>(state.color_red),
               static_cast<std::uint8_t>(state.color_green), static_cast<std::uint8_t>(state.color_blue),
               static_cast<std::uint8_t>(state.AlphaByte()));
}

void TGLBatchDriver::UseBlend(TGLBlend blend)
{
    if (blendApplied && blend == appliedBlend) {
        return;
    }
    Flush();
    ApplyBlend(blend);
    appliedBlend = blend;
    blendApplied = true;
}

void TGLBatchDriver::ApplyStateBlend()
{
    if (!GraphicsWindowOpen()) {
        return;
    }
    // Modes other than 3 and 4 draw as mode 1.
    UseBlend(state.blend == ALPHABLEND   ? TGLBlend::Alpha
             : state.blend == LIGHTBLEND ? TGLBlend::Light
                                         : TGLBlend::Solid);
}

void TGLBatchDriver::ApplyClip()
{
    if (!GraphicsWindowOpen()) {
        return;
    }
    Flush();
    ApplyScissor(state.clipped, state.clip_x, contextHeight - state.clip_y - state.clip_height,
                 state.clip_width, state.clip_height);
}

void TGLBatchDriver::Bind(unsigned texture)
{
    if (texture != boundTexture) {
        BindTexture(texture);
        boundTexture = texture;
    }
}

void TGLBatchDriver::ForgetTexture(unsigned texture)
{
    if (texture == batchTexture) {
        Flush();
        batchTexture = 0;
    }
    if (texture == boundTexture) {
        boundTexture = 0;  // deleting a bound texture binds 0
    }
}
