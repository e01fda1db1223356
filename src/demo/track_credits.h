#pragma once
// The one home of the credits line, used by the demo and the capture tool: the demo's own, the
// line beside another track with its name made drawable by the built-in font, and a line given.

#include <string>
#include <string_view>

// The credits scroller's scale: each character a cell of 16 pixels.
inline constexpr int CREDITS_SCALE = 2;

// The credits line, its 13 pieces joined.
std::u16string CreditsText();
// The credits line beside another music than the demo's own: the same pieces, but the track
// named where the demo's composer is, and nothing said of how the track was made.
std::u16string CreditsTextFor(std::u16string_view track);
// Transliterated into what the font draws ("Björk" -> "Bjork"); empty when nothing drawable is left.
std::string FontTransliteration(std::string_view utf8);
// The credits line beside a track: CreditsTextFor its name made drawable, or "TRACK <number>"
// when nothing of it is; with a gap after a short line, so it never runs into itself.
std::u16string TrackCredits(std::string_view utf8Name, int number);
// The credits line given in place of the demo's own (--credits), made drawable, with the same gap;
// empty when nothing of it is drawable.
std::u16string GivenCredits(std::string_view utf8);
