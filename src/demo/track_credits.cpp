#include "demo/track_credits.h"

#include "demo/demo.h"
#include "platform/graphics/font.h"
#include "platform/graphics/frame_size.h"
#include "scroller/wavy_scrolling_text.h"

#include <algorithm>

namespace {

struct TSpelling {
    char32_t code;
    const char* ascii;
};
struct TCodeRange {
    char32_t first, last;
};
#include "demo/font_transliteration.inc"

// The cells that the credits scroller draws at once, the one entering at the right edge too.
constexpr std::size_t CREDITS_ROW = FRAME_WIDTH / (CREDITS_SCALE * TWavyScrollingText::CWIDTH) + 2;

// The code point at text[at], moving at past it. A byte that starts no UTF-8 sequence is taken
// as Latin-1, as in a file name written on an old system.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at++]);
    const int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (more <= 0) return lead;
    char32_t code = lead & (0x3F >> more);
    std::size_t next = at;
    for (int i = 0; i < more; ++i, ++next) {
        if (next >= text.size() || (static_cast<unsigned char>(text[next]) >> 6) != 2) return lead;
        code = code << 6 | (static_cast<unsigned char>(text[next]) & 0x3F);
    }
    at = next;
    return code;
}

bool IsCombiningMark(char32_t code)
{
    const auto range = std::upper_bound(std::begin(COMBINING_MARKS), std::end(COMBINING_MARKS), code,
                                        [](char32_t c, const TCodeRange& r) { return c < r.first; });
    return range != std::begin(COMBINING_MARKS) && code <= std::prev(range)->last;
}

// What the font draws for code: the character itself, its ASCII spelling, or nothing. White space
// of any kind is a space; other control characters and the marks over a letter are dropped.
std::string_view Drawable(char32_t code, char& storage)
{
    if (code == '\t' || code == '\n' || code == '\r') code = ' ';
    if (code < 0x80) {
        storage = static_cast<char>(code);
        return BuiltinGlyph(int(code)) && code != 0x7F ? std::string_view(&storage, 1) : std::string_view();
    }
    const auto spelling = std::lower_bound(std::begin(SPELLINGS), std::end(SPELLINGS), code,
                                           [](const TSpelling& s, char32_t c) { return s.code < c; });
    if (spelling != std::end(SPELLINGS) && spelling->code == code) return spelling->ascii;
    return {};
}

std::u16string Wide(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// A line shorter than the scroller's row comes round again before it has left: spaces up to a
// whole row let its end leave at the left edge as its start enters at the right.
std::u16string WithGap(std::u16string line)
{
    if (line.size() < CREDITS_ROW) line.resize(CREDITS_ROW, u' ');
    return line;
}

}  // namespace

std::string FontTransliteration(std::string_view utf8)
{
    std::string text;
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t code = NextCodePoint(utf8, at);
        if (IsCombiningMark(code)) continue;
        char storage = 0;
        text += Drawable(code, storage);
    }
    if (text.find_first_not_of(' ') == std::string::npos) text.clear();
    return text;
}

std::u16string TrackCredits(std::string_view utf8Name, int number)
{
    std::string name = FontTransliteration(utf8Name);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) name = "TRACK " + std::to_string(number);
    return WithGap(CreditsTextFor(Wide(name)));
}

std::u16string GivenCredits(std::string_view utf8)
{
    const std::string line = FontTransliteration(utf8);
    return line.empty() ? std::u16string() : WithGap(Wide(line));
}
