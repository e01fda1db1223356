#pragma once
// The one home of a track's credits, used by the demo and the capture tool: the track's name made
// drawable by the built-in font, and the credits line beside it.

#include <string>
#include <string_view>

// The credits scroller's scale: each character a cell of 16 pixels.
inline constexpr int CREDITS_SCALE = 2;

// Transliterated into what the font draws ("Björk" -> "Bjork"); empty when nothing drawable is left.
std::string FontTransliteration(std::string_view utf8);
// The credits line beside a track: CreditsTextFor its name made drawable, or "TRACK <number>"
// when nothing of it is; with a gap after a short line, so it never runs into itself.
std::u16string TrackCredits(std::string_view utf8Name, int number);
// The credits line given in place of the demo's own (--credits), made drawable, with the same gap;
// empty when nothing of it is drawable.
std::u16string GivenCredits(std::string_view utf8);
