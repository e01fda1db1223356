// A track's name in the credits: spelt in what the font draws, the number where nothing of it is,
// and a short line kept from running into itself.
#include "demo/track_credits.h"

#include "demo/demo.h"
#include "platform/graphics/font.h"
#include "scroller/wavy_scrolling_text.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TrackCredits, NamesAreSpeltInWhatTheFontDraws)
{
    struct TCase {
        const char* name;
        const char* spelt;
    };
    const TCase cases[] = {
        {"Bjork - Joga", "Bjork - Joga"},
        {"Bj\xC3\xB6rk - J\xC3\xB3ga", "Bjork - Joga"},
        {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9", "Unicode"},
        // Decomposed, as macOS writes file names: the marks are dropped.
        {"Bjo\xCC\x88rk", "Bjork"},
        {"Sigur R\xC3\xB3s - Hopp\xC3\xADpolla", "Sigur Ros - Hoppipolla"},
        {"Mot\xC3\xB6rhead", "Motorhead"},
        {"\xC3\x86ther \xC3\x98resund Stra\xC3\x9F" "e", "AEther Oresund Strasse"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x90or\xC4\x91" "e", "Lodz Dorde"},
        {"\xEF\xBC\xA1\xEF\xBC\xA2 \xEF\xAC\x81" "n", "AB fin"},
        {"It\xE2\x80\x99s \xE2\x80\x9C" "Done\xE2\x80\x9D \xE2\x80\x93 Live\xE2\x80\xA6", "It's \"Done\" - Live..."},
        {"\xD0\x97\xD0\xB5\xD0\xBC\xD1\x84\xD0\xB8\xD1\x80\xD0\xB0", "Zemfira"},
        {"Tab\there", "Tab here"},
        // Emoji and CJK have no spelling: dropped, and with them nothing is left.
        {"Snow \xE2\x98\x83 Man \xF0\x9F\x8E\xB5", "Snow  Man "},
        {"\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80", ""},
        {"   ", ""},
        {"", ""},
        // A byte that starts no UTF-8 sequence is read as Latin-1; a control character is dropped.
        {"Bj\xF6rk\x7F\x01", "Bjork"},
        {"\xE2\x98", "a"},  // a cut sequence: "\xE2" is "a" with a circumflex, 0x98 a control
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FontTransliteration(c.name), std::string(c.spelt)) << c.name;
        for (const char ch : FontTransliteration(c.name)) EXPECT_TRUE(BuiltinGlyph(static_cast<unsigned char>(ch)));
    }
}

TEST(TrackCredits, TheLineNamesTheTrackOrItsNumber)
{
    EXPECT_EQ(TrackCredits("Bj\xC3\xB6rk - J\xC3\xB3ga", 3), CreditsTextFor(u"Bjork - Joga"));
    EXPECT_EQ(TrackCredits("  \xE2\x98\x83 Snow  ", 3), CreditsTextFor(u"Snow"));
    EXPECT_EQ(TrackCredits("\xE5\x9D\x82\xE6\x9C\xAC", 12), CreditsTextFor(u"TRACK 12"));
    EXPECT_EQ(TrackCredits("", 1), CreditsTextFor(u"TRACK 1"));
}

// However short the line, no character of it is in view twice: the scroller shows each of its
// cells' characters, the one entering at the right edge too, from one place in the line.
TEST(TrackCredits, AShortLineGetsAGapBeforeItComesRound)
{
    const std::u16string line = GivenCredits("Bjork - Joga");
    ASSERT_EQ(line.substr(0, 12), u"Bjork - Joga");
    EXPECT_EQ(line.find_first_not_of(u' ', 12), std::u16string::npos);
    TWavyScrollingText scroller;
    scroller.Init(line, 554, CREDITS_SCALE);
    EXPECT_GE(scroller.strlength, scroller.maxchars + 1);

    EXPECT_EQ(GivenCredits("\xE2\x98\x83"), u"");
    const std::string longLine(200, 'A');
    EXPECT_EQ(GivenCredits(longLine), std::u16string(200, u'A'));
    EXPECT_EQ(GivenCredits("TEST * ").size(), line.size());
}

}  // namespace
