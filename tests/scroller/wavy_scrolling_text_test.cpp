/*
 * Pins down how TWavyScrollingText turns its state into text calls and how that state moves from
 * one update to the next. The draw tests set up a scroller with Init, sometimes adjust its fields
 * or run Update, then pass it to DrawAndRecord and compare the recorded Scale and Text calls. The
 * update tests call Update repeatedly and watch offset, the first character shown, foffset, the
 * fraction of a character scrolled past it, and phase, the wave's angle in degrees. Most
 * comparisons of floats are exact, so the order of the arithmetic and its single precision are
 * part of what is fixed here.
 */
#include "scroller/wavy_scrolling_text.h"

#include "support/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vxtest::DrawAndRecord;

// The updates (1-based) on which offset moved, within the first count updates.
std::vector<int> StepUpdates(TWavyScrollingText& scroller, int count)
{
    // A step shows only as a changed offset. Since offset wraps at the text's length, a text of
    // one character would step from 0 to 0 and go uncounted, so the scroller needs at least two.
    std::vector<int> steps;
    for (int n = 1; n <= count; ++n) {
        const int before = scroller.offset;
        scroller.Update();
        if (scroller.offset != before) steps.push_back(n);
    }
    return steps;
}

}  // namespace

TEST(WavyScrollingTextDraw, DrawsOneTextCallPerSlotBetweenScaleAndReset)
{
    struct Case {
        int scale;
        int maxchars;
    };
    // The expected counts fit 800 / (8 * scale), truncated, plus one: 10 + 1 at scale 10, 50 + 1
    // at scale 2, 33 + 1 at scale 3.
    for (const Case& c : {Case{10, 11}, Case{2, 51}, Case{3, 34}}) {
        SCOPED_TRACE(c.scale);
        TWavyScrollingText scroller;
        scroller.Init(u"AB", 0, c.scale);
        EXPECT_EQ(scroller.maxchars, c.maxchars);

        const TRecordingDraw2DDriver recorded = DrawAndRecord(scroller);
        const std::vector<TDrawCall>& calls = recorded.calls;
        // One slot more than maxchars is drawn, since a partly scrolled row starts left of x 0;
        // the other two calls set and reset the scale. At scale 10 that makes 12 + 2 = 14.
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.maxchars + 1 + 2));
        EXPECT_EQ(calls.front().kind, TDrawCall::Scale);
        EXPECT_EQ(calls.front().x, c.scale);
        EXPECT_EQ(calls.front().y, c.scale);
        EXPECT_EQ(calls.back().kind, TDrawCall::Scale);
        EXPECT_EQ(calls.back().x, 1.0f);
        EXPECT_EQ(calls.back().y, 1.0f);
        // Only the scale is touched: colour, alpha, blend and origin stay the caller's.
        EXPECT_EQ(recorded.Only(TDrawCall::Text).size(), calls.size() - 2);
    }
}

TEST(WavyScrollingTextDraw, SlotPositionsTruncateTowardZero)
{
    TWavyScrollingText scroller;
    scroller.Init(u"KYX", 0, 10);
    // A character is 8 * 10 = 80 wide here, so the row shifts left by 0.556 * 80 = 44.48. Slot 0
    // at -44.48 becomes -44 (flooring would give -45) and slot 1 at 35.52 becomes 35.
    scroller.foffset = 0.556f;

    const std::vector<TDrawCall> texts = DrawAndRecord(scroller).Only(TDrawCall::Text);
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0].x, -44.0f);
    EXPECT_EQ(texts[1].x, 35.0f);
    // Starts at slot 2 because truncation toward zero makes the gap across x 0 one short: from -44
    // to 35 is 79. From there on the positions are all positive and lose the same fraction.
    for (std::size_t k = 2; k < texts.size(); ++k) {
        EXPECT_EQ(texts[k].x - texts[k - 1].x, 80.0f) << "slot " << k;
    }
}

TEST(WavyScrollingTextDraw, WaveHeightTruncatesTowardZero)
{
    struct Case {
        double sine;
        int y;
        float v;
    };
    // Flooring would give -4, -1 and 99 instead.
    for (const Case& c : {Case{-0.37, 0, -3.0f}, Case{-0.05, 0, 0.0f}, Case{0.05, 0, 0.0f}, Case{-0.05, 100, 99.0f}}) {
        SCOPED_TRACE(c.sine);
        TWavyScrollingText scroller;
        scroller.Init(u"A", c.y, 10);
        scroller.amp = 10;
        scroller.sfreq = 0.0f;
        // Slot 0 sits at x 0, so its sine is sin(-phase).
        scroller.phase = static_cast<float>(-std::asin(c.sine) * 180.0 / std::numbers::pi);

        const std::vector<TDrawCall> texts = DrawAndRecord(scroller).Only(TDrawCall::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].x, 0.0f);
        EXPECT_EQ(texts[0].y, c.v);
    }
}

TEST(WavyScrollingTextDraw, WaveUsesTheTruncatedSlotX)
{
    TWavyScrollingText scroller;
    scroller.Init(u"A", 300, 10);
    // With no Update the phase is still 0, so each height follows from the slot's recorded x
    // alone.
    scroller.DefineMovement(0.0f, 0.0f, 1.0f, 10);
    scroller.foffset = 0.556f;

    const std::vector<TDrawCall> texts = DrawAndRecord(scroller).Only(TDrawCall::Text);
    for (const TDrawCall& t : texts) {
        const double degrees = static_cast<double>(t.x) * scroller.sfreq;
        const int v = static_cast<int>(300 + 10 * std::sin(degrees * std::numbers::pi / 180.0));
        EXPECT_EQ(t.y, static_cast<float>(v)) << "x " << t.x;
    }
    // sin(-44 * 0.45 degrees) = -0.339 and sin(35 * 0.45 degrees) = 0.271.
    EXPECT_EQ(texts[0].y, 296.0f);
    EXPECT_EQ(texts[1].y, 302.0f);
}

TEST(WavyScrollingTextDraw, CharactersStartAtOffsetAndRepeat)
{
    TWavyScrollingText scroller;
    scroller.Init(u"ABC", 0, 10);
    scroller.offset = 2;

    const std::vector<TDrawCall> texts = DrawAndRecord(scroller).Only(TDrawCall::Text);
    std::string drawn;
    for (const TDrawCall& t : texts) drawn += t.text;
    // Slot k shows character (2 + k) % 3, over the 12 slots of scale 10.
    EXPECT_EQ(drawn, "CABCABCABCAB");
}

TEST(WavyScrollingTextDraw, CodesOutsideTheFontLeaveTheirSlotEmpty)
{
    TWavyScrollingText scroller;
    // The NUL is appended separately because a string built from a literal's pointer would end at
    // it, losing the B as well.
    scroller.Init(std::u16string(u"A\u00e9\u0141\x1f") + u'\0' + u"B", 0, 2);

    const std::vector<TDrawCall> texts = DrawAndRecord(scroller).Only(TDrawCall::Text);
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0].text, "A");
    EXPECT_EQ(texts[1].text, "\xe9");
    ASSERT_EQ(texts[2].text.size(), 1u);
    const unsigned char substitute = static_cast<unsigned char>(texts[2].text[0]);
    EXPECT_TRUE(substitute < 32 || substitute > 127) << int(substitute);
    EXPECT_EQ(texts[3].text, "\x1f");
    EXPECT_EQ(texts[4].text, std::string(1, '\0'));
    EXPECT_EQ(texts[5].text, "B");
    // Undrawable codes still take up their full width, 8 * 2 = 16, so the B keeps its place.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(texts[k].x, 16.0f * k);
}

TEST(WavyScrollingTextDraw, EmptyTextOnlySetsAndResetsTheScale)
{
    TWavyScrollingText scroller;
    scroller.Init(u"", 554, 2);
    scroller.DefineMovement(0.2f, 1.0f, 2.0f, 10);
    // Seven updates at 0.2 add up to more than a whole character, so the step is reached with a
    // length of 0, where taking a remainder by the length would be undefined.
    for (int n = 0; n < 7; ++n) scroller.Update();
    EXPECT_EQ(scroller.offset, 0);
    EXPECT_GT(scroller.foffset, 0.0f);
    EXPECT_GT(scroller.phase, 0.0f);

    const std::vector<TDrawCall> calls = DrawAndRecord(scroller).calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, TDrawCall::Scale);
    EXPECT_EQ(calls[0].x, 2.0f);
    EXPECT_EQ(calls[1].kind, TDrawCall::Scale);
    EXPECT_EQ(calls[1].x, 1.0f);
}

TEST(WavyScrollingTextStepUpdates, SinglePrecisionAccumulationSetsThem)
{
    TWavyScrollingText slow;
    slow.Init(u"KYX#81*CRACKED*", 0, 10);
    slow.DefineMovement(0.02f, 2.0f, 1.0f, 10);
    // Fifty additions of 0.02f end just short of 1, so the first step waits for update 51 and the
    // next comes 50 later. Five additions of 0.2f do reach 1, hence the exact fives below.
    EXPECT_EQ(StepUpdates(slow, 101), (std::vector<int>{51, 101}));

    TWavyScrollingText fast;
    fast.Init(u"CODE BY TARNWELL * ", 554, 2);
    fast.DefineMovement(0.2f, 1.0f, 2.0f, 10);
    std::vector<int> everyFifth;
    for (int n = 5; n <= 200; n += 5) everyFifth.push_back(n);
    EXPECT_EQ(StepUpdates(fast, 200), everyFifth);
}

// One scroller set up by hand, then the state after each of its updates (what a case leaves out
// is not checked at that step).
struct TScrollState {
    std::optional<int> offset;
    std::optional<float> foffset;
    std::optional<float> phase;
};
struct TUpdateCase {
    const char* name;
    float speed, foffset, dtfreq, phase;
    std::vector<TScrollState> after;
};
// Reaching the limit counts as passing it: 0.5 + 0.5 steps and leaves 0, and 300 + 60 degrees
// becomes 0. In large_steps foffset goes 2.5 - 1 = 1.5, then 1.5 + 2.5 - 1 = 3, while offset runs
// 1, 2 and wraps to 0 after the three letters. The values are exact in binary, so they can be
// compared for equality.
const TUpdateCase kUpdateCases[] = {
    {"exactly_one_wraps_to_zero", 0.5f, 0.5f, 60.0f, 300.0f, {{1, 0.0f, 0.0f}}},
    // Steps larger than a character move one character and keep the excess.
    {"large_steps", 2.5f, 0.0f, 500.0f, 0.0f, {{1, 1.5f, 140.0f}, {2, 3.0f, 280.0f}, {0, {}, {}}}},
    {"negative_movement_is_never_wrapped", -0.5f, 0.0f, -10.0f, 0.0f, {{}, {0, -1.0f, -20.0f}}},
};

class WavyScrollingTextUpdate : public ::testing::TestWithParam<TUpdateCase> {};

TEST_P(WavyScrollingTextUpdate, StateAfterEachUpdate)
{
    const TUpdateCase& c = GetParam();
    TWavyScrollingText scroller;
    scroller.Init(u"ABC", 0, 10);
    // Set directly because DefineMovement multiplies its frequency factors, while a case gives
    // dtfreq as the degrees added per update.
    scroller.speed = c.speed;
    scroller.foffset = c.foffset;
    scroller.dtfreq = c.dtfreq;
    scroller.phase = c.phase;
    for (std::size_t step = 0; step < c.after.size(); ++step) {
        scroller.Update();
        const TScrollState& want = c.after[step];
        if (want.offset) {
            EXPECT_EQ(scroller.offset, *want.offset) << "update " << step + 1;
        }
        if (want.foffset) {
            EXPECT_EQ(scroller.foffset, *want.foffset) << "update " << step + 1;
        }
        if (want.phase) {
            EXPECT_EQ(scroller.phase, *want.phase) << "update " << step + 1;
        }
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WavyScrollingTextUpdate, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavyScrollingTextInit, TheDemoConfigurations)
{
    TWavyScrollingText mask;
    EXPECT_EQ(&mask.Init(u"KYX#81*CRACKED*", 0, 10), &mask);
    mask.DefineMovement(0.02f, 2.0f, 1.0f, 10);
    EXPECT_EQ(mask.strlength, 15);
    EXPECT_EQ(mask.maxchars, 11);
    EXPECT_EQ(mask.speed, 0.02f);
    // The product is formed in double and then narrowed, and the expectation repeats that order so
    // that the exact comparison holds.
    EXPECT_EQ(mask.dtfreq, static_cast<float>(2.0 * static_cast<double>(7.2f)));
    EXPECT_EQ(mask.sfreq, static_cast<float>(1.0 * static_cast<double>(0.45f)));
    EXPECT_EQ(mask.amp, 10);
    EXPECT_EQ(mask.foffset, 0.0f);
    EXPECT_EQ(mask.phase, 0.0f);

    TWavyScrollingText credits;
    credits.Init(u"CODE BY TARNWELL * KEEP THE KYXJAM ALIVE! * ", 554, 2);
    credits.DefineMovement(0.2f, 1.0f, 2.0f, 10);
    EXPECT_EQ(credits.y, 554);
    EXPECT_EQ(credits.scale, 2);
    EXPECT_EQ(credits.maxchars, 51);
    EXPECT_EQ(credits.dtfreq, 7.2f);
    EXPECT_EQ(credits.sfreq, static_cast<float>(2.0 * static_cast<double>(0.45f)));
}

TEST(WavyScrollingTextInit, ReinitKeepsOffsetWithinTheNewText)
{
    TWavyScrollingText scroller;
    scroller.Init(u"ABCDEFGHIJ", 0, 10);
    scroller.offset = 7;
    scroller.foffset = 0.25f;
    // The old offset is reduced by the new length, 7 % 3 = 1, so drawing starts inside the new
    // text; the fraction carries over, and an empty text gives 0.
    scroller.Init(u"XYZ", 0, 10);
    EXPECT_EQ(scroller.offset, 1);
    EXPECT_EQ(scroller.foffset, 0.25f);
    scroller.Init(u"", 0, 10);
    EXPECT_EQ(scroller.offset, 0);
}

TEST(WavyScrollingTextInit, RefusesAScaleBelowOne)
{
    TWavyScrollingText scroller;
    EXPECT_THROW(scroller.Init(u"A", 0, 0), std::invalid_argument);
    EXPECT_THROW(scroller.Init(u"A", 0, -2), std::invalid_argument);
}
