/*
 * Pins the demo's plain calculations to worked values, without composing a frame: the band
 * frequencies, the credits text, the advance of the beat clock, and the greys and colours derived
 * from a clock value. The clock is an int that grows with loudness, so its advance and the
 * background greys are also tried near the top of its range.
 */
#include "demo/compositing.h"
#include "demo/demo.h"

#include <gtest/gtest.h>

#include <climits>

TEST(DemoStartupData, BandFrequenciesRunFrom50To910InSteps)
{
    const auto freqs = BuildBandFrequencies();
    ASSERT_EQ(freqs.size(), 44u);
    EXPECT_EQ(freqs.front(), 50);
    EXPECT_EQ(freqs.back(), 910);
    for (std::size_t i = 1; i < freqs.size(); ++i) EXPECT_EQ(freqs[i] - freqs[i - 1], 20);
}

TEST(DemoStartupData, CreditsTextJoinsItsPieces)
{
    const std::u16string credits = CreditsText();
    EXPECT_EQ(credits.substr(0, 8), u"CODE BY ");
    EXPECT_EQ(credits.substr(credits.size() - 9), u"ALIVE! * ");
    EXPECT_NE(credits.find(u"TARNWELL * GRAPHICS BY"), std::u16string::npos);
    // One term for each of the thirteen pieces, 486 characters in all.
    EXPECT_EQ(credits.size(), 19u + 23 + 38 + 24 + 22 + 26 + 47 + 31 + 50 + 66 + 48 + 67 + 25);
}

// Beside another track, the demo's own credits stay, but none claims the track for its composer.
TEST(DemoStartupData, CreditsForAnotherTrackNameItInsteadOfTheComposer)
{
    std::u16string expected = CreditsText();
    const std::u16string composer = u"MUSIC BY QUILLFEN (A.K.A. TARNWELL) * ", tool = u"MUSIC CREATED WITH FL STUDIO * ";
    // If a piece were missing, find would give npos and replace or erase would throw, so the test
    // fails instead of comparing an unchanged text.
    expected.replace(expected.find(composer), composer.size(), u"MUSIC: Ann Example - First Light * ");
    expected.erase(expected.find(tool), tool.size());
    EXPECT_EQ(CreditsTextFor(u"Ann Example - First Light"), expected);
}

TEST(BeatClock, AdvancesByTheWholePartOfTheCubedLoudness)
{
    struct Case {
        int clock;
        float left, right;
        int expected;
    };
    // The expected steps fit 100 times the cube of sqrt(left * left + right * right), cut to a
    // whole number: two channels at 1 give 282.84 and add 282, and the 0.84 is dropped.
    const Case cases[] = {
        {0, 0.1f, 0.1f, 0},         // 0.28: below one unit, the clock holds
        {0, 1.0f, 1.0f, 282},       // 282.84
        {1000, 1.0f, 1.0f, 1282},
        {7, 0.0f, 0.0f, 7},
        {0, 0.2154f, 0.0f, 0},      // just under the threshold 100^(-1/3)
        {0, 0.2155f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdvanceBeatClock(c.clock, c.left, c.right), c.expected) << c.left << ", " << c.right;
    }
}

TEST(BeatClock, NearTheTopOfItsRangeTurnsBackByWholeTurnsInsteadOfOverflowing)
{
    // The plain sum would pass INT_MAX by 182. The result's distance from that sum, taken in long
    // long, must be a multiple of 360, so the clock keeps its phase.
    const int next = AdvanceBeatClock(INT_MAX - 100, 1.0f, 1.0f);
    EXPECT_GE(next, 0);
    EXPECT_EQ((static_cast<long long>(INT_MAX - 100) + 282 - next) % 360, 0);
}

TEST(Compositing, BackgroundGreysAndCreditsColoursAtKnownClocks)
{
    // (A mod 2, B mod 2) = (0,0) -> 48, (0,1) -> 48, (1,0) -> 64, (1,1) -> 32 at beatClock 0.
    // Row 0: A = c + 20, B = A + 1.
    EXPECT_EQ(BackgroundGrey(0, 0, 0), 48);   // A 20, B 21: (0, 1)
    EXPECT_EQ(BackgroundGrey(0, 0, 1), 64);   // A 21, B 22: (1, 0)
    EXPECT_EQ(BackgroundGrey(0, 1, 0), 48);   // A 20, B 22: (0, 0)
    EXPECT_EQ(BackgroundGrey(0, 1, 1), 32);   // A 21, B 23: (1, 1)
    EXPECT_EQ(BackgroundGrey(0, -1, -1), 32); // -1 / 2 = 0: A 19, B 19: (1, 1)
    const int late = BackgroundGrey(INT_MAX, 5, 5);
    EXPECT_GE(late, 32);
    EXPECT_LE(late, 64);

    // The colour setter clamps these to (255, 0, 0) and (127, 0, 255).
    const TRGB at0 = CreditsColor(0);
    EXPECT_EQ(at0.r, 383);
    EXPECT_LE(at0.g, 0);
    EXPECT_LE(at0.b, 0);
    const TRGB at90 = CreditsColor(90);
    EXPECT_EQ(at90.r, 127);
    EXPECT_LE(at90.g, 0);
    EXPECT_GE(at90.b, 255);
}
