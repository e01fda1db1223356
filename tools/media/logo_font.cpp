/*
 * Spells a word in block letters from a small table of glyphs. LogoMapText works across the word
 * row by row, asking GlyphOf for each letter again on each row, so one line of text holds the same
 * row of all the letters.
 */
#include "logo_font.h"

#include <array>
#include <stdexcept>

namespace media {

namespace {

struct Glyph {
    char letter;
    std::array<std::string_view, LOGO_ROWS> rows;  // all rows of one glyph have the same width
};

constexpr Glyph FONT[] = {
    {'A', {" ## ", "#  #", "#  #", "####", "#  #", "#  #"}},
    {'E', {"####", "#   ", "### ", "#   ", "#   ", "####"}},
    {'L', {"#   ", "#   ", "#   ", "#   ", "#   ", "####"}},
    {'N', {"#  #", "## #", "## #", "# ##", "# ##", "#  #"}},
    {'R', {"### ", "#  #", "#  #", "### ", "# # ", "#  #"}},
    {'T', {"####", " ## ", " ## ", " ## ", " ## ", " ## "}},
    {'W', {"#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
};

const Glyph& GlyphOf(char letter)
{
    // The match is exact, so a lower-case letter throws as well.
    for (const Glyph& g : FONT)
        if (g.letter == letter) return g;
    throw std::invalid_argument(std::string("no logo glyph for '") + letter + "'");
}

}  // namespace

std::string LogoMapText(std::string_view word)
{
    std::string text;
    for (int row = 0; row < LOGO_ROWS; ++row) {
        std::string line;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (i > 0) line += ' ';
            line += GlyphOf(word[i]).rows[row];
        }
        // Trailing spaces make no tiles; leaving them out keeps the map tidy.
        line.erase(line.find_last_not_of(' ') + 1);
        // A row without tiles still gets its LF: npos + 1 wraps to 0, so the erase empties the
        // line. An empty word gives six bare line ends.
        text += line + '\n';
    }
    return text;
}

}  // namespace media
