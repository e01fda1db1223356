#include "scroller/wavy_scrolling_text.h"

#include "platform/system/degrees.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/frame_size.h"

#include <stdexcept>

namespace {

// Single-precision constants, so the stored products round exactly as the timing expects.
constexpr float PHASE_MULTIPLIER = 7.2f;
constexpr float WAVE_MULTIPLIER = 0.45f;

// The one-byte string drawn for a character code; codes above 255 map to a byte the font
// does not draw, so their slot stays empty.
std::string_view GlyphString(char16_t code, char& storage)
{
    storage = code > 255 ? '\x01' : static_cast<char>(code);
    return std::string_view(&storage, 1);
}

}  // namespace

TWavyScrollingText& TWavyScrollingText::Init(std::u16string_view text, int y, int scale)
{
    if (scale < 1) {
        throw std::invalid_argument("TWavyScrollingText::Init: scale must be at least 1, got " +
                                    std::to_string(scale));
    }
    txt = std::u16string(text);
    this->y = y;
    this->scale = scale;
    strlength = static_cast<int>(txt.size());
    // The line always spans the frame's fixed width, whatever size the window has.
    maxchars = FRAME_WIDTH / (scale * CWIDTH) + 1;
    // A re-initialised scroller keeps its place, but never beyond the new text.
    offset = strlength == 0 ? 0 : offset % strlength;
    return *this;
}

void TWavyScrollingText::DefineMovement(float speed, float dtfreq, float sfreq, int amp)
{
    this->speed = speed;
    this->dtfreq = static_cast<float>(static_cast<double>(dtfreq) * PHASE_MULTIPLIER);
    this->sfreq = static_cast<float>(static_cast<double>(sfreq) * WAVE_MULTIPLIER);
    this->amp = amp;
}

void TWavyScrollingText::Update()
{
    foffset = static_cast<float>(static_cast<double>(foffset) + speed);
    if (foffset >= 1.0f) {
        foffset = static_cast<float>(static_cast<double>(foffset) - 1.0);
        offset = strlength == 0 ? 0 : (offset + 1) % strlength;
    }
    phase = static_cast<float>(static_cast<double>(phase) + dtfreq);
    if (phase >= 360.0f) {
        phase = static_cast<float>(static_cast<double>(phase) - 360.0);
    }
}

void TWavyScrollingText::Draw()
{
    TDraw2DDriver& driver = CurrentGraphicsDriver();
    driver.SetScale(static_cast<float>(scale), static_cast<float>(scale));
    if (strlength > 0) {
        int i = offset;
        char storage = 0;
        for (int k = 0; k <= maxchars; ++k) {
            const int x = static_cast<int>((k - static_cast<double>(foffset)) * CWIDTH * scale);
            const double wave = static_cast<double>(x) * sfreq - static_cast<double>(phase);
            const int v = static_cast<int>(y + amp * SinDegrees(wave));
            driver.DrawString(GlyphString(txt[i], storage), static_cast<float>(x), static_cast<float>(v));
            i = (i + 1) % strlength;
        }
    }
    driver.SetScale(1.0f, 1.0f);
}
